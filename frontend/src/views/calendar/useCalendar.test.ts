import { describe, expect, it, vi, type Mock } from 'vitest'
import { useCalendar, type EventChange } from './useCalendar'

vi.mock('@/utils/toast', () => ({ toast: { success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() } }))

const at = (y: number, m: number, d: number, h = 0, mi = 0) => new Date(y, m - 1, d, h, mi)

function setup(updateTasks = vi.fn(async (_payload: unknown): Promise<unknown> => null)) {
  const lists: Record<string, unknown[]> = {
    '1': [{ id: 1, name: '写周报', optime: '2026-03-05 18:00:00', endTime: '2026-03-05 18:00:00' }],
    '7': [{ id: 2, name: '已完成', optime: '2026-03-06 09:00:00', endTime: '2026-03-06 09:00:00' }],
    '11': [{ id: 3, name: '进行中', optime: '2026-03-07 10:00:00', endTime: '2026-03-07 10:00:00' }],
  }
  const getTasks = vi.fn(async (payload: any): Promise<any> => ({ data: lists[payload.status], recordCounts: 1 }))
  const toast = { success: vi.fn(), error: vi.fn() }
  const closePopover = vi.fn()
  const calendar = useCalendar({ mondayFirst: true, getTasks, updateTasks, toast, closePopover })
  return { calendar, getTasks, updateTasks, toast, closePopover, lists }
}

function change(id: string, from: Date, to: Date, toEnd: Date | null = null): EventChange & { revert: Mock<() => void> } {
  return { event: { id, start: to, end: toEnd }, oldEvent: { start: from, end: null }, revert: vi.fn<() => void>() }
}

describe('useCalendar', () => {
  it('loads the three statuses with 100 each and replaces the events', async () => {
    const { calendar, getTasks } = setup()
    await calendar.load()
    expect(getTasks.mock.calls.map((c) => c[0])).toEqual([
      { status: '1', pageNum: 1, pageSize: 100 },
      { status: '7', pageNum: 1, pageSize: 100 },
      { status: '11', pageNum: 1, pageSize: 100 },
    ])
    expect(calendar.events.value.map((e) => [e.id, e.start])).toEqual([
      ['1', '2026-03-05T18:00:00'],
      ['2', '2026-03-06T09:00:00'],
      ['3', '2026-03-07T10:00:00'],
    ])
    expect(calendar.calendarOptions.events).toBe(calendar.events.value)
  })

  it('keeps the events when one of the loads fails', async () => {
    const { calendar, getTasks } = setup()
    await calendar.load()
    const before = calendar.events.value
    getTasks.mockImplementationOnce(async () => ({ data: [] })).mockImplementationOnce(async () => Promise.reject(new Error('x')))
    await calendar.load()
    expect(calendar.events.value).toBe(before)
  })

  it('takes the week start from the setting, and keys the button texts by view', () => {
    const sunday = useCalendar({ mondayFirst: false })
    const monday = useCalendar({ mondayFirst: true })
    expect([sunday.calendarOptions.firstDay, monday.calendarOptions.firstDay]).toEqual([0, 1])
    expect(monday.calendarOptions.buttonText).toEqual({ today: '今天', dayGridMonth: '月', timeGridWeek: '周', timeGridDay: '日' })
    expect((monday.calendarOptions.moreLinkContent as (a: { num: number }) => string)({ num: 3 })).toBe('+3 查看全部')
  })

  it('opens the editor with the clicked task, found by its id as text, and for a selection at 18:00:00', async () => {
    const { calendar, closePopover } = setup()
    await calendar.load()
    calendar.openEvent('2')
    expect(closePopover).toHaveBeenCalled()
    expect(calendar.editor.value).toMatchObject({ open: true, title: '编辑任务', task: { id: 2, name: '已完成' } })
    calendar.editor.value.open = false
    calendar.openEvent('99')
    expect(calendar.editor.value.open).toBe(false)
    calendar.select(at(2026, 3, 10, 10))
    expect(calendar.editor.value).toEqual({ open: true, title: '新增任务', task: { optime: '2026-03-10 18:00:00' } })
  })

  it('moves a task keeping its time of day, without touching the calendar’s list', async () => {
    const { calendar, updateTasks, toast } = setup()
    await calendar.load()
    const listed = calendar.events.value
    const moved = change('1', at(2026, 3, 5, 18), at(2026, 3, 8, 18))
    await calendar.drop(moved)
    expect(updateTasks).toHaveBeenCalledWith({ id: 1, endTime: '2026-03-08 18:00:00' })
    expect(toast.success).toHaveBeenCalledWith('已改期至 2026-03-08 18:00:00')
    expect(moved.revert).not.toHaveBeenCalled()
    expect(calendar.tasks.value.get('1')).toMatchObject({ endTime: '2026-03-08 18:00:00', optime: '2026-03-08 18:00:00' })
    // The list handed to the calendar is the same, unchanged: it would otherwise redraw the event at its old place.
    expect(calendar.events.value).toBe(listed)
    expect(listed[0].start).toBe('2026-03-05T18:00:00')
  })

  it('sends nothing for a move within the day', async () => {
    const { calendar, updateTasks, toast } = setup()
    await calendar.load()
    await calendar.drop(change('1', at(2026, 3, 5, 18), at(2026, 3, 5, 8)))
    expect(updateTasks).not.toHaveBeenCalled()
    expect(toast.success).not.toHaveBeenCalled()
  })

  it('puts a moved or stretched event back when the service refuses', async () => {
    const error = new Error('refused')
    const { calendar, toast } = setup(vi.fn(async () => Promise.reject(error)))
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    await calendar.load()
    const moved = change('1', at(2026, 3, 5, 18), at(2026, 3, 8, 18))
    await calendar.drop(moved)
    expect(moved.revert).toHaveBeenCalledOnce()
    expect(toast.error).toHaveBeenCalledWith('改期失败，已还原')
    expect(log).toHaveBeenCalledWith('拖拽改期失败:', error)
    expect(calendar.tasks.value.get('1')?.endTime).toBe('2026-03-05 18:00:00')

    const stretched = change('3', at(2026, 3, 7, 10), at(2026, 3, 7, 10), at(2026, 3, 8, 2))
    await calendar.resize(stretched)
    expect(stretched.revert).toHaveBeenCalledOnce()
    expect(toast.error).toHaveBeenCalledWith('调整失败，已还原')
    expect(log).toHaveBeenCalledWith('调整时长失败:', error)
    log.mockRestore()
  })

  it('sends a resize only when the end date changes, with no toast', async () => {
    const { calendar, updateTasks, toast } = setup()
    await calendar.load()
    await calendar.resize(change('3', at(2026, 3, 7, 10), at(2026, 3, 7, 10), at(2026, 3, 7, 12)))
    expect(updateTasks).not.toHaveBeenCalled()
    await calendar.resize(change('3', at(2026, 3, 7, 10), at(2026, 3, 7, 10), at(2026, 3, 8, 2)))
    expect(updateTasks).toHaveBeenCalledWith({ id: 3, endTime: '2026-03-08 02:00:00', optime: '2026-03-07 10:00:00' })
    expect(toast.success).not.toHaveBeenCalled()
    expect(calendar.tasks.value.get('3')?.endTime).toBe('2026-03-08 02:00:00')
  })
})
