// The remaining-time texts: the task list's tag (which also names overdue
// tasks) and the detail drawer's (only times at least an hour ahead).
import dayjs, { type Dayjs } from 'dayjs'
import type { TagType, TaskRecord } from './taskTables'
import { localTime } from './localTime'

export interface TimeTag {
  text: string
  type: TagType
}

function parse(value: unknown): Dayjs | null {
  if (typeof value !== 'string' || value === '') return null
  const parsed = dayjs(value)
  return parsed.isValid() ? parsed : null
}

const MINUTE = 60_000
const HOUR = 60 * MINUTE
const DAY = 24 * HOUR

/** Whole days, hours and minutes from `from` to `to`, cut toward zero; days follow the calendar across clock changes. */
function wholeUnits(from: number, to: number): [number, string][] {
  const zoneShift = (new Date(to).getTimezoneOffset() - new Date(from).getTimezoneOffset()) * MINUTE
  return [
    [Math.trunc((to - from - zoneShift) / DAY), '天'],
    [Math.trunc((to - from) / HOUR), '小时'],
    [Math.trunc((to - from) / MINUTE), '分钟'],
  ]
}

/**
 * The list's tag for a due time; null when the task has none. Counts are
 * cut toward zero. Runs for every row of the list, so it reads the time
 * without building date objects.
 */
export function listTimeTag(endTime: unknown, now: Dayjs | number = Date.now()): TimeTag | null {
  const due = localTime(endTime)
  if (Number.isNaN(due)) return null
  const at = typeof now === 'number' ? now : now.valueOf()
  for (const [count, unit] of wholeUnits(at, due)) if (count > 0) return { text: `剩${count}${unit}`, type: 'success' }
  for (const [count, unit] of wholeUnits(due, at)) if (count > 0) return { text: `逾${count}${unit}`, type: 'danger' }
  return { text: '已过期', type: 'danger' }
}

/**
 * The drawer's tag: measured to the due time, else the update or creation
 * time. Years and months are followed by the months or days left beyond
 * them, so "剩1年2月" reads as the count it looks like.
 */
export function drawerTimeTag(task: TaskRecord, now: Dayjs = dayjs()): TimeTag | null {
  const target = parse(task.endTime) ?? parse(task.updatedAt) ?? parse(task.createdAt)
  if (!target) return null
  const years = target.diff(now, 'year')
  if (years >= 1) return { text: `剩${years}年${target.diff(now.add(years, 'year'), 'month')}月`, type: 'success' }
  const months = target.diff(now, 'month')
  if (months >= 1) return { text: `剩${months}月${target.diff(now.add(months, 'month'), 'day')}日`, type: 'success' }
  const hours = target.diff(now, 'hour')
  const days = target.diff(now, 'day')
  if (days >= 1) return { text: `剩${days}日${hours % 24}小时`, type: 'success' }
  if (hours >= 1) return { text: `剩${hours}小时`, type: 'warning' }
  return null
}

/** Postponing is offered only for a task whose due date is before today's date. */
export function canPostpone(endTime: unknown, now: Dayjs = dayjs()): boolean {
  const due = parse(endTime)
  return !!due && due.isBefore(now.startOf('day'))
}

/** Today's date at the end of the day, the due time a postponed task gets. */
export function endOfToday(now: Dayjs = dayjs()): string {
  return `${now.format('YYYY-MM-DD')} 23:59:59`
}
