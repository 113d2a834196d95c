// The calendar's model: one event per loaded task, and the payloads a move
// or a resize sends back. Kept apart from the page so tests can drive it
// without a calendar.
import dayjs from 'dayjs'
import { localTime } from '@/tasks/localTime'
import { DATE_ONLY, DATE_TIME, statusesShownIn, type TaskId, type TaskRecord } from '@/tasks/taskTables'

/** Event colours by position in the combined list (the third and fifth are the same on purpose). */
export const EVENT_COLORS = ['#409eff', '#67c23a', '#e6a23c', '#f56c6c', '#e6a23c'] as const

/** The statuses the calendar shows, in the order their lists are joined. */
export const CALENDAR_STATUSES = statusesShownIn('calendar').map((s) => s.code)

/** The page's copy of a task: the record with the calendar's own members. */
export interface CalendarTask extends TaskRecord {
  /** The service's id, as it came; the calendar knows the event by its text. */
  id: TaskId
  /** Position in the combined list, from 1. */
  index: number
  /** The event's start, "YYYY-MM-DD HH:mm:ss": the planned time, else the creation time. */
  date: string
  title: string
  color: string
}

/**
 * What the calendar itself is handed. Task members stay out of it: the
 * calendar reads `endTime`, `startTime` and the like as repeat rules, and it
 * must never share objects with the page's copies (it watches its list).
 */
export interface CalendarEventInput {
  id: string
  title: string
  start: string
  color: string
  extendedProps: { index: number }
}

function startOf(task: TaskRecord): string | null {
  for (const value of [task.optime, task.createdAt]) {
    const time = localTime(value)
    if (!Number.isNaN(time)) return dayjs(time).format(DATE_TIME)
  }
  return null
}

/** One copy per task that has a place on the calendar, numbered in the order of the joined lists. */
export function toCalendarTasks(lists: readonly unknown[]): CalendarTask[] {
  const out: CalendarTask[] = []
  for (const list of lists) {
    if (!Array.isArray(list)) continue
    for (const item of list) {
      if (!item || typeof item !== 'object') continue
      const task = item as TaskRecord
      const date = startOf(task)
      if (date === null || task.id === undefined || task.id === null) continue
      const position = out.length
      out.push({
        ...task,
        id: task.id,
        index: position + 1,
        date,
        title: String(task.name ?? ''),
        color: EVENT_COLORS[position % EVENT_COLORS.length],
      })
    }
  }
  return out
}

export function toEventInput(task: CalendarTask): CalendarEventInput {
  return {
    id: String(task.id),
    title: task.title,
    // Local time without a zone, as the calendar reads it.
    start: task.date.replace(' ', 'T'),
    color: task.color,
    extendedProps: { index: task.index },
  }
}

/** Where an event sits before or after a drag: its start, and its end when it has one. */
export interface EventSpan {
  start: Date
  end: Date | null
}

const dateOf = (span: EventSpan) => dayjs(span.end ?? span.start).format(DATE_ONLY)

const TIME_OF_DAY = /^\d{4}-\d{2}-\d{2}[ T](\d{2}:\d{2}(?::\d{2})?)$/

/** The task's due time of day, "HH:mm:ss"; a due date without a time counts as not having one. */
function dueTimeOfDay(task: TaskRecord): string | null {
  const match = typeof task.endTime === 'string' ? TIME_OF_DAY.exec(task.endTime) : null
  if (!match) return null
  return match[1].length === 5 ? `${match[1]}:00` : match[1]
}

/**
 * A move to another day keeps the task's time of day (its due time's, else
 * the event's own) on the new date; a move within the day sends nothing.
 */
export function movePayload(task: TaskRecord, before: EventSpan, after: EventSpan): { id: TaskRecord['id']; endTime: string } | null {
  const from = dateOf(before)
  const to = dateOf(after)
  if (from === to) return null
  const time = dueTimeOfDay(task) ?? dayjs(before.end ?? before.start).format('HH:mm:ss')
  return { id: task.id, endTime: `${to} ${time}` }
}

/**
 * A resize that leaves the end on the same date sends nothing; otherwise the
 * new end becomes the due time. The start is sent as it is, so that the
 * planned time (which the service moves with a lone due time) stays put.
 */
export function resizePayload(
  task: TaskRecord,
  before: EventSpan,
  after: EventSpan,
): { id: TaskRecord['id']; endTime: string; optime: string } | null {
  if (dateOf(before) === dateOf(after)) return null
  return {
    id: task.id,
    endTime: dayjs(after.end ?? after.start).format(DATE_TIME),
    optime: dayjs(after.start).format(DATE_TIME),
  }
}

/** A selection opens the editor on its first day at 18:00:00, whatever time of day was selected. */
export function selectionTask(start: Date): { optime: string } {
  return { optime: `${dayjs(start).format(DATE_ONLY)} 18:00:00` }
}
