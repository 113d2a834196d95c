import { describe, expect, it } from 'vitest'
import { movePayload, resizePayload, selectionTask, toCalendarTasks, toEventInput } from './calendarEvents'

const at = (text: string) => {
  const [date, time = '00:00:00'] = text.split(' ')
  const [y, m, d] = date.split('-').map(Number)
  const [h, mi, s] = time.split(':').map(Number)
  return new Date(y, m - 1, d, h, mi, s)
}

describe('task to event', () => {
  it('joins the lists in order, numbers them and colours them by position', () => {
    const open = [
      { id: 1, name: 'a', optime: '2026-03-05 18:00:00', endTime: '2026-03-09 09:00:00', createdAt: '2026-01-01 08:00:00' },
      { id: 2, name: 'b', optime: '', createdAt: '2026-01-02 08:30:00' },
    ]
    const done = [
      { id: 3, name: 'c', optime: '2026-03-06', createdAt: '2026-01-01 08:00:00' },
      { id: 4, name: 'd', optime: '2026-03-07T07:05:00' },
      { id: 5, name: 'e', optime: '2026-03-08 10:00:00' },
    ]
    const doing = [{ id: 6, name: 'f', optime: '2026-03-09 10:00:00' }]
    const tasks = toCalendarTasks([open, done, doing])
    expect(tasks.map((t) => [t.id, t.index, t.date, t.color])).toEqual([
      [1, 1, '2026-03-05 18:00:00', '#409eff'],
      // No planned time: the creation time.
      [2, 2, '2026-01-02 08:30:00', '#67c23a'],
      [3, 3, '2026-03-06 00:00:00', '#e6a23c'],
      [4, 4, '2026-03-07 07:05:00', '#f56c6c'],
      [5, 5, '2026-03-08 10:00:00', '#e6a23c'],
      [6, 6, '2026-03-09 10:00:00', '#409eff'],
    ])
    // Placed by the planned time, never by the due time; the record is kept whole.
    expect(tasks[0]).toMatchObject({ title: 'a', endTime: '2026-03-09 09:00:00', name: 'a' })
  })

  it('leaves out what cannot be placed and a failed list', () => {
    const tasks = toCalendarTasks([[{ id: 1, name: 'nowhere' }, null, { name: 'no id', optime: '2026-03-05 18:00:00' }], undefined, [{ id: 9, name: 'ok', createdAt: '2026-03-01 09:00:00' }]])
    expect(tasks.map((t) => [t.id, t.index, t.color])).toEqual([[9, 1, '#409eff']])
  })

  it('hands the calendar a timed event without the task members it would read as repeat rules', () => {
    const [task] = toCalendarTasks([[{ id: 7, name: 'x', optime: '2026-03-05 18:00:00', endTime: '2026-03-05 18:00:00', status: '1' }]])
    const input = toEventInput(task)
    expect(input).toEqual({ id: '7', title: 'x', start: '2026-03-05T18:00:00', color: '#409eff', extendedProps: { index: 1 } })
    expect(input).not.toHaveProperty('endTime')
    expect(input).not.toHaveProperty('allDay')
  })
})

describe('moving an event', () => {
  const task = { id: 7, endTime: '2026-03-05 18:00:00' }
  it.each([
    {
      name: 'to another day keeps the due time of day',
      task,
      before: { start: at('2026-03-05 18:00:00'), end: null },
      after: { start: at('2026-03-08 18:00:00'), end: null },
      sent: { id: 7, endTime: '2026-03-08 18:00:00' },
    },
    {
      name: 'to another day and slot still keeps the due time of day',
      task,
      before: { start: at('2026-03-05 18:00:00'), end: null },
      after: { start: at('2026-03-07 09:30:00'), end: null },
      sent: { id: 7, endTime: '2026-03-07 18:00:00' },
    },
    {
      name: 'within the same day sends nothing',
      task,
      before: { start: at('2026-03-05 18:00:00'), end: null },
      after: { start: at('2026-03-05 08:00:00'), end: null },
      sent: null,
    },
    {
      name: 'with a due date alone takes the event’s time of day',
      task: { id: 8, endTime: '2026-03-05' },
      before: { start: at('2026-03-05 09:15:00'), end: null },
      after: { start: at('2026-03-02 09:15:00'), end: null },
      sent: { id: 8, endTime: '2026-03-02 09:15:00' },
    },
    {
      name: 'without a due time takes the event’s time of day',
      task: { id: 9, endTime: '' },
      before: { start: at('2026-03-05 07:00:00'), end: null },
      after: { start: at('2026-04-01 07:00:00'), end: null },
      sent: { id: 9, endTime: '2026-04-01 07:00:00' },
    },
    {
      name: 'compares the end dates when the event has an end',
      task: { id: 10, endTime: '2026-03-06 10:00:00' },
      before: { start: at('2026-03-05 22:00:00'), end: at('2026-03-06 10:00:00') },
      after: { start: at('2026-03-06 22:00:00'), end: at('2026-03-07 10:00:00') },
      sent: { id: 10, endTime: '2026-03-07 10:00:00' },
    },
  ])('$name', ({ task, before, after, sent }) => {
    expect(movePayload(task, before, after)).toEqual(sent)
  })
})

describe('resizing an event', () => {
  const task = { id: 7, endTime: '2026-03-05 18:00:00' }
  it.each([
    {
      name: 'with the end on the same date sends nothing',
      before: { start: at('2026-03-05 18:00:00'), end: null },
      after: { start: at('2026-03-05 18:00:00'), end: at('2026-03-05 21:30:00') },
      sent: null,
    },
    {
      name: 'into another date sends the new end, date and time, and the start unchanged',
      before: { start: at('2026-03-05 18:00:00'), end: null },
      after: { start: at('2026-03-05 18:00:00'), end: at('2026-03-06 01:30:00') },
      sent: { id: 7, endTime: '2026-03-06 01:30:00', optime: '2026-03-05 18:00:00' },
    },
    {
      name: 'back to the start date sends the new end',
      before: { start: at('2026-03-05 18:00:00'), end: at('2026-03-06 01:00:00') },
      after: { start: at('2026-03-05 18:00:00'), end: at('2026-03-05 23:00:00') },
      sent: { id: 7, endTime: '2026-03-05 23:00:00', optime: '2026-03-05 18:00:00' },
    },
  ])('$name', ({ before, after, sent }) => {
    expect(resizePayload(task, before, after)).toEqual(sent)
  })
})

describe('selecting', () => {
  it.each([
    [at('2026-03-05 00:00:00'), '2026-03-05 18:00:00'],
    [at('2026-03-05 10:00:00'), '2026-03-05 18:00:00'],
    [at('2026-12-31 23:30:00'), '2026-12-31 18:00:00'],
  ])('a selection starting %s opens the editor at %s', (start, optime) => {
    expect(selectionTask(start)).toEqual({ optime })
  })
})
