import { beforeEach, describe, expect, it, vi } from 'vitest'

const toast = vi.hoisted(() => ({ success: vi.fn(), warning: vi.fn(), info: vi.fn(), error: vi.fn() }))
vi.mock('@/utils/toast', () => ({ toast }))
vi.mock('@/api', () => ({ getOkrs: vi.fn(), updateOkrs: vi.fn(), deleteOkrs: vi.fn() }))
vi.mock('@/tasks/confirm', () => ({ confirmWarning: vi.fn() }))

import { useOkrBoard } from './useOkrBoard'
import type { OkrEntry } from './okrModel'

interface Stored {
  id: number
  okrType: number
  okrList: string
}

function service(initial: Stored[]) {
  let rows = initial
  const refuse = { update: false, remove: false }
  const getOkrs = vi.fn(async () => ({ data: rows.map((r) => ({ ...r })), recordCounts: rows.length }))
  const updateOkrs = vi.fn(async (body: Stored) => {
    if (refuse.update) throw new Error('refused')
    rows = rows.map((r) => (r.id === body.id ? { ...body } : r))
    return null
  })
  const deleteOkrs = vi.fn(async ({ id }: { id: number }) => {
    if (refuse.remove) throw new Error('refused')
    rows = rows.filter((r) => r.id !== id)
    return null
  })
  return { getOkrs, updateOkrs, deleteOkrs, refuse, stored: () => rows }
}

const okr = (id: number, ...steps: (number | undefined)[]): Stored => ({
  id,
  okrType: 1,
  okrList: JSON.stringify(steps.map((process, i) => ({ name: `${id}-${i}`, weight: 50, process, type: '1' }))),
})
const steps = (text: string) => (JSON.parse(text) as OkrEntry[]).map((e) => e.process)

function setup(rows: Stored[], answer = true) {
  const svc = service(rows)
  const asked: string[] = []
  const board = useOkrBoard({
    endpoints: { getOkrs: svc.getOkrs as never, updateOkrs: svc.updateOkrs as never, deleteOkrs: svc.deleteOkrs as never },
    confirm: async (message) => {
      asked.push(message)
      return answer
    },
  })
  return { svc, board, asked }
}

beforeEach(() => vi.clearAllMocks())

describe('the OKR board', () => {
  it('asks for the whole list and shows the stored OKRs', async () => {
    const { svc, board } = setup([okr(1, 0, 0), okr(2, 2, 2)])
    await board.load()
    expect(svc.getOkrs).toHaveBeenCalledWith({ pageSize: 1000, pageNum: 1 })
    expect(board.records.value.map((r) => r.id)).toEqual([1, 2])
  })

  it('moves a line one step per click up to 4, then sends nothing', async () => {
    const { svc, board } = setup([okr(1, undefined, 0)])
    await board.load()
    for (let click = 1; click <= 4; click++) {
      await board.advance(board.records.value[0], 0)
      expect(steps(svc.stored()[0].okrList)).toEqual([click, 0])
    }
    expect(board.records.value[0].entries[0].process).toBe(4)
    await board.advance(board.records.value[0], 0)
    expect(svc.updateOkrs).toHaveBeenCalledTimes(4)
    expect(svc.updateOkrs).toHaveBeenLastCalledWith({ id: 1, okrType: 1, okrList: expect.any(String) })
    expect(toast.success).not.toHaveBeenCalled()
  })

  it('leaves out unnamed lines whenever it stores an OKR itself', async () => {
    const { svc, board } = setup([
      { id: 1, okrType: 2, okrList: JSON.stringify([{ name: 'O' }, { name: '' }, { name: 'KR', extra: 'x' }]) },
    ])
    await board.load()
    await board.complete(board.records.value[0])
    expect(JSON.parse(svc.stored()[0].okrList)).toEqual([
      { name: 'O', weight: 33, process: 2 },
      { name: 'KR', extra: 'x', weight: 33, process: 2 },
    ])
  })

  it.each([
    { action: 'advance', start: [0, 0] },
    { action: 'complete', start: [0, 0] },
    { action: 'reset', start: [2, 2] },
  ] as const)('shows a refused $action nowhere and loads the stored list again', async ({ action, start }) => {
    const { svc, board } = setup([okr(1, ...start)])
    await board.load()
    svc.refuse.update = true
    const before = board.records.value[0].entries.map((e) => e.process)
    const done = action === 'advance' ? board.advance(board.records.value[0], 1) : board[action](board.records.value[0])
    // Nothing changes on screen before the service has answered.
    expect(board.records.value[0].entries.map((e) => e.process)).toEqual(before)
    await done
    expect(board.records.value[0].entries.map((e) => e.process)).toEqual(before)
    expect(svc.getOkrs).toHaveBeenCalledTimes(2)
    expect(toast.success).not.toHaveBeenCalled()
  })

  it('completes without asking and resets after asking, with their toasts', async () => {
    const { svc, board, asked } = setup([okr(1, 0, 1)])
    await board.load()
    await board.complete(board.records.value[0])
    expect(asked).toEqual([])
    expect(steps(svc.stored()[0].okrList)).toEqual([2, 2])
    expect(toast.success).toHaveBeenLastCalledWith('操作成功')
    await board.reset(board.records.value[0])
    expect(asked).toEqual(['确认要重置该条数据吗？'])
    expect(steps(svc.stored()[0].okrList)).toEqual([0, 0])
    expect(toast.success).toHaveBeenLastCalledWith('重置成功')
    expect(board.records.value[0].entries.map((e) => e.process)).toEqual([0, 0])
  })

  it('deletes after asking, and does nothing when the box is dismissed', async () => {
    const kept = setup([okr(1, 0)], false)
    await kept.board.load()
    await kept.board.remove(kept.board.records.value[0])
    await kept.board.reset(kept.board.records.value[0])
    expect(kept.asked).toEqual(['确认删除该条数据吗？', '确认要重置该条数据吗？'])
    expect(kept.svc.deleteOkrs).not.toHaveBeenCalled()
    expect(kept.svc.updateOkrs).not.toHaveBeenCalled()

    const { svc, board } = setup([okr(1, 0), okr(2, 0)])
    await board.load()
    await board.remove(board.records.value[0])
    expect(svc.deleteOkrs).toHaveBeenCalledWith({ id: 1 })
    expect(toast.success).toHaveBeenLastCalledWith('删除成功')
    expect(board.records.value.map((r) => r.id)).toEqual([2])
  })

  it('ignores a second click on an OKR while its change is on the way', async () => {
    const { svc, board } = setup([okr(1, 0, 0)])
    await board.load()
    const record = board.records.value[0]
    const first = board.advance(record, 0)
    const second = board.advance(record, 0)
    await Promise.all([first, second])
    expect(svc.updateOkrs).toHaveBeenCalledTimes(1)
    expect(steps(svc.stored()[0].okrList)).toEqual([1, 0])
  })

  it('keeps the list when loading fails, and shows only the latest of two loads', async () => {
    const { svc, board } = setup([okr(1, 0)])
    await board.load()
    svc.getOkrs.mockRejectedValueOnce(new Error('down'))
    await board.load()
    expect(board.records.value.map((r) => r.id)).toEqual([1])

    let release!: (v: any) => void
    svc.getOkrs.mockImplementationOnce(() => new Promise((r) => (release = r)))
    const slow = board.load()
    await board.load()
    release({ data: [] })
    await slow
    expect(board.records.value.map((r) => r.id)).toEqual([1])
  })
})
