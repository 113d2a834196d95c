import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope } from 'vue'
import { setTransport } from '@/api/client'
import { NOT_SIGNED_IN, WidgetRequestError } from '@/api/widgetTransport'
import { useTodoWidget } from './useTodoWidget'

type Handler = (path: string, body: Record<string, unknown>) => unknown

function setup(handler: Handler) {
  const request = vi.fn(async (path: string, body: Record<string, unknown>) => handler(path, body))
  // The window's transport, as a widget window's start-up chooses it: every call of the endpoint functions lands here.
  setTransport((call) => request(call.path, call.body as Record<string, unknown>))
  const host = { GetAuthToken: vi.fn(async () => 't'), NotifyDataChanged: vi.fn(async () => undefined) }
  const toast = { error: vi.fn() }
  const scope = effectScope()
  const todo = scope.run(() => useTodoWidget({ host: () => host, toast }))!
  return { todo, request, host, toast, scope }
}

/** A promise settled from outside, to hold a request in flight. */
function deferred<T = unknown>() {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)))
  return { promise, resolve, reject }
}

const tasks = (n: number) => Array.from({ length: n }, (_, i) => ({ id: i + 1, name: `task ${i + 1}` }))

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('loading the list', () => {
  it('asks for the first 50 open tasks and titles untitled ones', async () => {
    const { todo, request } = setup(() => [
      { id: 1, name: '', title: '', content: '' },
      { id: 2, name: '', title: 'from title' },
      { id: 3, content: 'from content' },
      { id: 4, name: 'named', title: 'ignored' },
    ])
    await todo.load()
    expect(request).toHaveBeenCalledWith('/web/getTasks', { status: '1', pageNum: 1, pageSize: 50 })
    expect(todo.rows.value.map((r) => r.title)).toEqual(['(无标题)', 'from title', 'from content', 'named'])
    expect(todo.loading.value).toBe(false)
  })

  it.each([
    { case: 'an object holding data', result: { data: tasks(2) }, count: 2 },
    { case: 'something else', result: 'odd', count: 0 },
    { case: 'null', result: null, count: 0 },
  ])('takes the list from $case', async ({ result, count }) => {
    const { todo } = setup(() => result)
    await todo.load()
    expect(todo.rows.value).toHaveLength(count)
    expect(todo.emptyText.value).toBe('还没有待办')
  })

  it.each([
    { case: 'not signed in', error: new WidgetRequestError(NOT_SIGNED_IN, 401), text: '请先在主窗口登录' },
    { case: 'a long message', error: new Error('x'.repeat(60)), text: '加载失败：' + 'x'.repeat(40) },
    { case: 'a thrown text', error: 'boom', text: '加载失败：boom' },
  ])('shows the failure when $case', async ({ error, text }) => {
    const { todo } = setup(() => {
      throw error
    })
    todo.rows.value = [{ id: 9, title: 'old', done: false, editing: false, draft: '', busy: false }]
    await todo.load()
    expect(todo.rows.value).toEqual([])
    expect(todo.emptyText.value).toBe(text)
    expect(todo.loading.value).toBe(false)
  })

  it('keeps only the latest of two overlapping loads', async () => {
    const first = deferred()
    let calls = 0
    const { todo } = setup(() => (++calls === 1 ? first.promise : [{ id: 2, name: 'second' }]))
    const a = todo.load()
    await todo.load()
    first.resolve([{ id: 1, name: 'first' }])
    await a
    expect(todo.rows.value.map((r) => r.title)).toEqual(['second'])
    expect(todo.loading.value).toBe(false)
  })
})

describe('the change notice', () => {
  it('sends one NotifyDataChanged 200 ms after the last of several quick changes', async () => {
    vi.useFakeTimers()
    const { todo, host } = setup((path) => (path === '/web/getTasks' ? tasks(3) : {}))
    await todo.load()
    const [a, b, c] = todo.rows.value
    await todo.toggleDone(a)
    await vi.advanceTimersByTimeAsync(150)
    await todo.toggleDone(b)
    await vi.advanceTimersByTimeAsync(150)
    await todo.remove(c.id)
    await vi.advanceTimersByTimeAsync(199)
    expect(host.NotifyDataChanged).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(host.NotifyDataChanged).toHaveBeenCalledTimes(1)
    expect(host.NotifyDataChanged).toHaveBeenCalledWith('todo-widget')
  })

  it('is not sent for a failed change, and a pending one is sent when the page goes away', async () => {
    vi.useFakeTimers()
    let fail = true
    const { todo, host, scope } = setup((path) => {
      if (path === '/web/getTasks') return tasks(2)
      if (fail) throw new Error('down')
      return {}
    })
    await todo.load()
    await todo.toggleDone(todo.rows.value[0])
    await vi.advanceTimersByTimeAsync(500)
    expect(host.NotifyDataChanged).not.toHaveBeenCalled()
    fail = false
    await todo.toggleDone(todo.rows.value[0])
    scope.stop()
    expect(host.NotifyDataChanged).toHaveBeenCalledTimes(1)
  })
})

describe('adding', () => {
  it('saves once however often Enter or blur comes while the first save is in flight', async () => {
    const insert = deferred()
    const { todo, request } = setup((path) => (path === '/web/insertTasks' ? insert.promise : []))
    todo.startAdd()
    todo.addText.value = '  buy milk  '
    const first = todo.saveAdd()
    void todo.saveAdd()
    void todo.blurAdd()
    insert.resolve({ id: 1 })
    await first
    const inserts = request.mock.calls.filter(([path]) => path === '/web/insertTasks')
    expect(inserts).toEqual([['/web/insertTasks', { name: 'buy milk', status: '1', priority: '' }]])
    expect(todo.adding.value).toBe(false)
    expect(todo.addText.value).toBe('')
    expect(request).toHaveBeenLastCalledWith('/web/getTasks', expect.anything())
  })

  it('keeps the add row and its text when the service refuses', async () => {
    const { todo, toast } = setup((path) => {
      if (path === '/web/insertTasks') throw new Error('name 超过 200 个字符'.padEnd(50, '!'))
      return []
    })
    todo.startAdd()
    todo.addText.value = 'too long'
    await todo.saveAdd()
    expect(todo.adding.value).toBe(true)
    expect(todo.addText.value).toBe('too long')
    expect(toast.error).toHaveBeenCalledWith('新增失败：' + 'name 超过 200 个字符'.padEnd(50, '!').slice(0, 30))
  })

  it.each([
    { case: 'blank text on blur closes the row', text: '   ', adding: false },
    { case: 'text on blur saves', text: 'x', adding: false },
  ])('$case', async ({ text, adding }) => {
    const { todo, request } = setup(() => [])
    todo.startAdd()
    todo.addText.value = text
    await todo.blurAdd()
    expect(todo.adding.value).toBe(adding)
    expect(request.mock.calls.some(([p]) => p === '/web/insertTasks')).toBe(text.trim() !== '')
  })
})

describe('renaming', () => {
  it.each([
    { case: 'the same text', draft: ' task 1 ' },
    { case: 'blank text', draft: '   ' },
  ])('sends nothing for $case', async ({ draft }) => {
    const { todo, request } = setup(() => tasks(1))
    await todo.load()
    const row = todo.rows.value[0]
    todo.startRename(row)
    row.draft = draft
    await todo.saveRename(row)
    expect(request).toHaveBeenCalledTimes(1)
    expect(row.editing).toBe(false)
  })

  it('renames once when Enter is followed by blur, and stays in editing on failure', async () => {
    const update = deferred()
    const { todo, request, toast } = setup((path) => (path === '/web/updateTasks' ? update.promise : tasks(1)))
    await todo.load()
    const row = todo.rows.value[0]
    todo.startRename(row)
    row.draft = 'renamed'
    const saving = todo.saveRename(row)
    void todo.blurRename(row)
    update.reject(new Error('down'))
    await saving
    expect(request.mock.calls.filter(([p]) => p === '/web/updateTasks')).toEqual([
      ['/web/updateTasks', { id: 1, name: 'renamed' }],
    ])
    expect(row.editing).toBe(true)
    expect(row.title).toBe('task 1')
    expect(toast.error).toHaveBeenCalledWith('修改失败')
  })
})

describe('completing', () => {
  it('removes the row only after the service accepted', async () => {
    const update = deferred()
    const { todo, request } = setup((path) => (path === '/web/updateTasks' ? update.promise : tasks(2)))
    await todo.load()
    const row = todo.rows.value[0]
    const done = todo.toggleDone(row)
    expect(row.done).toBe(true)
    expect(todo.rows.value).toHaveLength(2)
    update.resolve({})
    await done
    expect(request).toHaveBeenLastCalledWith('/web/updateTasks', { id: 1, status: '7' })
    expect(todo.rows.value.map((r) => r.id)).toEqual([2])
  })

  it('ignores clicks on a row whose request is in flight, and unticks on failure', async () => {
    const update = deferred()
    const { todo, request, toast } = setup((path) => (path === '/web/updateTasks' ? update.promise : tasks(1)))
    await todo.load()
    const row = todo.rows.value[0]
    const first = todo.toggleDone(row)
    await todo.toggleDone(row)
    await todo.remove(row.id)
    expect(request.mock.calls.filter(([p]) => p === '/web/updateTasks')).toHaveLength(1)
    update.reject(new Error('down'))
    await first
    expect(row.done).toBe(false)
    expect(todo.rows.value).toHaveLength(1)
    expect(toast.error).toHaveBeenCalledWith('操作失败')
  })
})

describe('deleting', () => {
  it('moves the task to the bin at once, not out of the database', async () => {
    const { todo, request } = setup(() => tasks(3))
    await todo.load()
    await todo.remove(2)
    expect(request).toHaveBeenLastCalledWith('/web/updateTasks', { id: 2, status: '8' })
    expect(request.mock.calls.some(([p]) => p === '/web/deleteTasks')).toBe(false)
    expect(todo.rows.value.map((r) => r.id)).toEqual([1, 3])
  })

  it('puts the row back at its place when the service refuses', async () => {
    const update = deferred()
    const { todo, toast } = setup((path) => (path === '/web/updateTasks' ? update.promise : tasks(3)))
    await todo.load()
    const removing = todo.remove(2)
    expect(todo.rows.value.map((r) => r.id)).toEqual([1, 3])
    update.reject(new Error('down'))
    await removing
    expect(todo.rows.value.map((r) => r.id)).toEqual([1, 2, 3])
    expect(toast.error).toHaveBeenCalledWith('删除失败')
  })

  it('does nothing for a row no longer listed', async () => {
    const { todo, request } = setup(() => tasks(1))
    await todo.load()
    await todo.remove(42)
    expect(request).toHaveBeenCalledTimes(1)
  })
})
