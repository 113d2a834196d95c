import { describe, expect, it, vi } from 'vitest'
import { useQuadrant } from './useQuadrant'
import { COLUMNS_KEY } from './quadrantModel'

vi.mock('@/utils/toast', () => ({ toast: { success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() } }))

const flush = () => new Promise((resolve) => setTimeout(resolve, 0))

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial))
  return {
    data,
    getItem: vi.fn((key: string) => data.get(key) ?? null),
    setItem: vi.fn((key: string, value: string) => void data.set(key, value)),
  }
}

function setup(initial: Record<string, string> = {}, updateTasks = vi.fn(async (_payload: unknown): Promise<unknown> => null)) {
  const tasks = [
    { id: 1, name: '重要的事', priority: '重要且紧急', tags: 'a,b', memo: '备注', createdAt: '2026-01-01 00:00:00', updatedAt: '2026-01-02 00:00:00' },
    { id: 2, name: '随手', priority: '' },
    { id: 3, name: '高的', priority: '高' },
  ]
  const getTasks = vi.fn(async () => ({ data: tasks }))
  const toast = { success: vi.fn() }
  const storage = memoryStorage(initial)
  const board = useQuadrant({ getTasks, updateTasks, toast, storage })
  return { board, getTasks, updateTasks, toast, storage }
}

describe('useQuadrant', () => {
  it('loads up to 300 open tasks into the boxes', async () => {
    const { board, getTasks } = setup()
    await board.load()
    expect(getTasks).toHaveBeenCalledWith({ status: '1', pageNum: 1, pageSize: 300 })
    expect(board.boxes.value.map((b) => [b.title, b.children.map((t) => t.id)])).toEqual([
      ['🔴急', [1]],
      ['🟡高', [3]],
      ['🔵中', []],
      ['🟢低', [2]],
    ])
  })

  it('stores the box order without tasks, and reads it back', async () => {
    const { board, storage } = setup()
    await board.load()
    const [a, b, c, d] = board.boxes.value
    board.boxes.value = [b, a, c, d]
    board.saveOrder()
    const stored = storage.data.get(COLUMNS_KEY)!
    expect(JSON.parse(stored).map((q: { level: string }) => q.level)).toEqual(['l2', 'l1', 'l3', 'l4'])
    expect(stored).not.toContain('备注')
    expect(stored).not.toContain('children')

    const again = setup({ [COLUMNS_KEY]: stored })
    await again.board.load()
    expect(again.board.boxes.value.map((q) => [q.level, q.children.length])).toEqual([['l2', 1], ['l1', 1], ['l3', 0], ['l4', 1]])
  })

  it.each([
    ['unreadable', '{'],
    ['holding whole tasks of one box twice', JSON.stringify([{ level: 'l1', children: [{ memo: 'x' }] }, { level: 'l1' }, { level: 'l3' }, { level: 'l4' }])],
  ])('falls back to the default order when the stored one is %s', (_name, text) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { board } = setup({ [COLUMNS_KEY]: text })
    expect(board.boxes.value.map((q) => q.level)).toEqual(['l1', 'l2', 'l3', 'l4'])
    expect(log.mock.calls[0][0]).toBe('读取列配置失败:')
    log.mockRestore()
  })

  it('logs a failure to store the order', () => {
    const { board, storage } = setup()
    storage.setItem.mockImplementation(() => {
      throw new Error('quota')
    })
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    board.saveOrder()
    expect(log.mock.calls[0][0]).toBe('保存列配置失败:')
    log.mockRestore()
  })

  it('sends a drop into another box with that box’s priority and reloads', async () => {
    const { board, updateTasks, getTasks, toast } = setup()
    await board.load()
    const [urgent, , , low] = board.boxes.value
    const task = low.children[0]
    expect(await board.drop(urgent, task, 'l4')).toBe(true)
    expect(updateTasks).toHaveBeenCalledWith({ id: 2, name: '随手', priority: '急', status: '1' })
    await flush()
    expect(getTasks).toHaveBeenCalledTimes(2)
    expect(toast.success).toHaveBeenCalledWith('操作成功')
  })

  it('sends nothing for a move within the same box, so a typed priority stays', async () => {
    const { board, updateTasks } = setup()
    await board.load()
    const [urgent] = board.boxes.value
    expect(board.drop(urgent, urgent.children[0], 'l1')).toBeUndefined()
    expect(updateTasks).not.toHaveBeenCalled()
  })

  it('reloads the board when a drop is refused, without a success toast', async () => {
    const { board, getTasks, toast } = setup({}, vi.fn(async () => Promise.reject(new Error('400'))))
    await board.load()
    const [urgent, , , low] = board.boxes.value
    // The drag has already put the task into the new box.
    urgent.children.push(low.children.splice(0, 1)[0])
    expect(await board.drop(urgent, urgent.children[1], 'l4')).toBe(false)
    await flush()
    expect(getTasks).toHaveBeenCalledTimes(2)
    expect(toast.success).not.toHaveBeenCalled()
    expect(board.boxes.value[0].children.map((t) => t.id)).toEqual([1])
    expect(board.boxes.value[3].children.map((t) => t.id)).toEqual([2])
  })

  it('completes and deletes with the whole record, tags joined again, times left out', async () => {
    const { board, updateTasks } = setup()
    await board.load()
    const task = board.boxes.value[0].children[0]
    await board.complete(task)
    await board.remove(task)
    expect(updateTasks.mock.calls.map((c) => c[0])).toEqual([
      { id: 1, name: '重要的事', priority: '重要且紧急', memo: '备注', tags: 'a,b', status: '7' },
      { id: 1, name: '重要的事', priority: '重要且紧急', memo: '备注', tags: 'a,b', status: '8' },
    ])
  })
})
