import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, watchEffect } from 'vue'

const api = vi.hoisted(() => ({
  getTasks: vi.fn(),
  getTasksCount: vi.fn(),
  insertTasks: vi.fn(),
  updateTasks: vi.fn(),
}))
const confirm = vi.hoisted(() => ({ answer: true, asked: [] as string[] }))

vi.mock('@/api', () => api)
vi.mock('@/utils/toast', () => ({ toast: { success: vi.fn(), warning: vi.fn(), info: vi.fn(), error: vi.fn() } }))
vi.mock('@/tasks/confirm', () => ({
  confirmWarning: async (message: string) => {
    confirm.asked.push(message)
    return confirm.answer
  },
}))

import { useTaskList, VIEWS } from './useTaskList'
import { forgetFirstList, prefetchFirstList } from '@/tasks/firstList'

const pad = (n: number) => String(n).padStart(2, '0')
function localStamp(d: Date) {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`
}

const TASKS = [
  { id: 1, name: 'a', status: '1', tags: '家', createdAt: '2026-03-02 08:00:00', updatedAt: '2026-03-03 08:00:00' },
  { id: 2, name: 'b', status: '1', tags: '', createdAt: '2026-03-01 08:00:00' },
  { id: 3, name: 'c', status: '8', tags: '', createdAt: '2026-03-04 08:00:00' },
]

function setup() {
  const scope = effectScope()
  const list = scope.run(() => useTaskList())!
  return { list, stop: () => scope.stop() }
}

beforeEach(() => {
  localStorage.clear()
  confirm.answer = true
  confirm.asked = []
  api.getTasks.mockResolvedValue({ data: TASKS.map((t) => ({ ...t })), recordCounts: 3 })
  api.getTasksCount.mockResolvedValue([{ countStatus1: 2, countStatus7: 0, countStatus8: 1, countStatus11: 0 }])
  api.updateTasks.mockResolvedValue(null)
  api.insertTasks.mockResolvedValue(null)
})
afterEach(() => {
  vi.clearAllMocks()
  forgetFirstList()
})

describe('the start-up reply', () => {
  const counts = [{ countStatus1: 2, countStatus7: 0, countStatus8: 1, countStatus11: 0 }]
  function prefetch(page: Promise<unknown>) {
    return prefetchFirstList({
      getToken: async () => 't0k',
      getTasks: (() => page) as never,
      getTasksCount: async () => counts,
    })
  }

  it('is drawn in the first render when it has come, and the first load sends nothing', async () => {
    await prefetch(Promise.resolve({ data: TASKS.map((t) => ({ ...t })), recordCounts: 3 }))
    await Promise.resolve()
    const { list, stop } = setup()
    expect(list.rows.value.map((r) => r.id)).toEqual([1, 2, 3])
    const loading: boolean[] = []
    const watcher = effectScope()
    watcher.run(() => watchEffect(() => loading.push(list.loading.value)))
    await list.load()
    expect(api.getTasks).not.toHaveBeenCalled()
    expect(loading).toEqual([false])
    await vi.waitFor(() => expect(list.counts.countStatus8).toBe(1))
    expect(api.getTasksCount).not.toHaveBeenCalled()
    // Later loads ask the service.
    await list.load()
    expect(api.getTasks).toHaveBeenCalledTimes(1)
    watcher.stop()
    stop()
  })

  it.each([
    ['still on its way', () => ({ data: TASKS.map((t) => ({ ...t })), recordCounts: 3 }), [1, 2, 3]],
    ['without a list', () => null, []],
  ])('%s is taken by the first load', async (_name, reply, ids) => {
    let answer: (value: unknown) => void = () => {}
    await prefetch(new Promise((resolve) => (answer = resolve)))
    const { list, stop } = setup()
    expect(list.rows.value).toEqual([])
    const loaded = list.load()
    answer(reply())
    await loaded
    expect(list.rows.value.map((r) => r.id)).toEqual(ids)
    expect(api.getTasks).not.toHaveBeenCalled()
    stop()
  })
})

describe('the task list', () => {
  it('loads the view with its page size and one filter, then the counts', async () => {
    const { list, stop } = setup()
    await list.load({ tags: '家' })
    expect(api.getTasks).toHaveBeenLastCalledWith({ status: '1', pageNum: 1, pageSize: 100, tags: '家' })
    await vi.waitFor(() => expect(list.counts.countStatus8).toBe(1))
    list.switchView(VIEWS[1])
    expect(api.getTasks).toHaveBeenLastCalledWith({ status: '7', pageNum: 1, pageSize: 200 })
    stop()
  })

  it('keeps the rows when the reply has no list', async () => {
    const { list, stop } = setup()
    await list.load()
    api.getTasks.mockResolvedValueOnce(null)
    await list.load()
    expect(list.rows.value).toHaveLength(3)
    stop()
  })

  it('sends the status each action asks for, with the loaded record', async () => {
    const { list, stop } = setup()
    await list.load()
    const [a, , c] = list.rows.value
    await list.check(a)
    expect(api.updateTasks).toHaveBeenLastCalledWith({ id: 1, name: 'a', status: '7', tags: '家' })
    await list.remove(a)
    expect(api.updateTasks).toHaveBeenLastCalledWith(expect.objectContaining({ id: 1, status: '8' }))
    await list.remove(c)
    expect(api.updateTasks).toHaveBeenLastCalledWith(expect.objectContaining({ id: 3, status: '6' }))
    // The delete icon acts at once; only postponing and deleting a selection ask first.
    expect(confirm.asked).toEqual([])
    stop()
  })

  it('postpones only a task due before today', async () => {
    const { list, stop } = setup()
    const earlierToday = new Date()
    earlierToday.setHours(0, 0, 1)
    api.getTasks.mockResolvedValueOnce({
      data: [
        { id: 5, name: 'late', status: '1', endTime: '2020-01-01 08:00:00' },
        { id: 6, name: 'today', status: '1', endTime: localStamp(earlierToday) },
      ],
    })
    await list.load()
    const [late, today] = list.rows.value
    await list.postpone(today)
    expect(api.updateTasks).not.toHaveBeenCalled()
    await list.postpone(late)
    const sent = api.updateTasks.mock.calls[0][0]
    expect(sent).toMatchObject({ id: 5, status: '1', delay: '顺延' })
    expect(sent.endTime).toMatch(/^\d{4}-\d{2}-\d{2} 23:59:59$/)
    stop()
  })

  it('pins the first row shown, or the selection when there is one', async () => {
    const { list, stop } = setup()
    await list.load()
    list.clickPin()
    expect(list.pinned.value).toEqual([1])
    list.clickPin()
    expect(list.pinned.value).toEqual([])
    list.select(list.rows.value[1], { shiftKey: false })
    list.select(list.rows.value[2], { shiftKey: false })
    list.clickPin()
    expect(list.pinned.value).toEqual([2, 3])
    expect(list.displayRows.value.map((r) => r.id)).toEqual([2, 3, 1])
    expect(JSON.parse(localStorage.getItem('orvane_pinned_tasks')!)).toEqual([2, 3])
    stop()
  })

  it('selects a run of rows with Shift and only in the open view', async () => {
    const { list, stop } = setup()
    await list.load()
    const [a, b, c] = list.rows.value
    list.select(a, { shiftKey: false })
    list.select(c, { shiftKey: true })
    expect(list.selected.value).toEqual([1, 2, 3])
    list.select(b, { shiftKey: false })
    expect(list.selected.value).toEqual([1, 3])
    list.switchView(VIEWS[1])
    expect(list.selected.value).toEqual([])
    list.select(a, { shiftKey: false })
    expect(list.selected.value).toEqual([])
    stop()
  })

  it('moves the selection to the bin, one update per task, after confirmation', async () => {
    const { list, stop } = setup()
    await list.load()
    list.select(list.rows.value[0], { shiftKey: false })
    list.select(list.rows.value[1], { shiftKey: false })
    await list.removeSelected()
    expect(confirm.asked).toEqual(['确定删除选中的 2 项任务？删除后可在回收站恢复。'])
    expect(api.updateTasks.mock.calls.map((c) => c[0])).toEqual([{ id: 1, status: '8' }, { id: 2, status: '8' }])
    expect(list.selected.value).toEqual([])
    stop()
  })

  it('reorders the loaded rows through the sort cycle', async () => {
    const { list, stop } = setup()
    await list.load()
    const order = () => list.rows.value.map((r) => r.id)
    list.clickSort()
    expect([list.sort.state, order()]).toEqual(['', [2, 1, 3]])
    list.clickSort()
    expect([list.sort.state, order()]).toEqual(['T2', [3, 1, 2]])
    list.clickSort()
    expect([list.sort.state, order()]).toEqual(['T1', [3, 1, 2]])
    stop()
  })

  it('quick-adds into the current view; empty text adds nothing, blanks are a title', async () => {
    const { list, stop } = setup()
    expect(await list.quickAdd('')).toBe(false)
    expect(await list.quickAdd('买菜')).toBe(true)
    expect(await list.quickAdd('   ')).toBe(true)
    expect(api.insertTasks.mock.calls).toEqual([
      [{ name: '买菜', status: '1', priority: '' }],
      [{ name: '   ', status: '1', priority: '' }],
    ])
    stop()
  })

  it('reports a refused quick add, so that the page keeps the text', async () => {
    const { list, stop } = setup()
    api.insertTasks.mockRejectedValueOnce(new Error('标题过长'))
    expect(await list.quickAdd('x'.repeat(201))).toBe(false)
    expect(api.getTasks).not.toHaveBeenCalled()
    stop()
  })
})
