// The four-quadrant board's model: the boxes and where a task goes, the
// stored box order, the highlighted parts of a task's name, the priority
// tag and the remaining-time tag.
import dayjs, { type Dayjs } from 'dayjs'
import { PRIORITY_VALUES, priorityStyle, splitNames, type TagType, type TaskRecord } from '@/tasks/taskTables'

export type QuadrantLevel = 'l1' | 'l2' | 'l3' | 'l4'

/** A box: its title, its key and the priority value it stands for. */
export interface Quadrant {
  title: string
  level: QuadrantLevel
  text: string
}

export interface BoardTask extends TaskRecord {
  /** The task's tags as a list, for display; `tags` keeps the service's text. */
  tagList: string[]
}

export interface QuadrantBox extends Quadrant {
  children: BoardTask[]
}

const LEVELS: readonly QuadrantLevel[] = ['l1', 'l2', 'l3', 'l4']

/** The boxes in their first order: one per priority value, titled as the priority table says. */
export const DEFAULT_QUADRANTS: readonly Readonly<Quadrant>[] = Object.freeze(
  PRIORITY_VALUES.map((text, i) => Object.freeze({ title: priorityStyle(text).quadrant, level: LEVELS[i], text })),
)

const LEVEL_BY_TITLE: ReadonlyMap<string, QuadrantLevel> = new Map(DEFAULT_QUADRANTS.map((q) => [q.title, q.level]))

/** The box of a priority, as the priority table places it: "" goes to 低, any other text to 急. */
export function levelOf(priority: unknown): QuadrantLevel {
  return LEVEL_BY_TITLE.get(priorityStyle(priority).quadrant) ?? 'l1'
}

/** Each box with the tasks of its priority, in the service's order. */
export function placeTasks(tasks: unknown, order: readonly Quadrant[]): QuadrantBox[] {
  const byLevel = new Map<QuadrantLevel, BoardTask[]>(LEVELS.map((l) => [l, []]))
  if (Array.isArray(tasks)) {
    for (const item of tasks) {
      if (!item || typeof item !== 'object') continue
      const task = item as TaskRecord
      byLevel.get(levelOf(task.priority))!.push({ ...task, tagList: splitNames(task.tags) })
    }
  }
  return order.map((q) => ({ title: q.title, level: q.level, text: q.text, children: byLevel.get(q.level)! }))
}

export const COLUMNS_KEY = 'columns'

/**
 * A stored order is taken only when it names each box exactly once. Titles
 * come from it; the priority a box stands for always comes from the table,
 * so an edited entry cannot make a drop store some other value.
 */
export function parseColumns(text: string | null): Quadrant[] | null {
  if (text === null) return null
  const stored: unknown = JSON.parse(text)
  if (!Array.isArray(stored) || stored.length !== LEVELS.length) throw new TypeError('列配置不是四个象限')
  const seen = new Set<string>()
  const order = stored.map((entry): Quadrant => {
    const level = entry && typeof entry === 'object' ? (entry as Record<string, unknown>).level : undefined
    const known = DEFAULT_QUADRANTS.find((q) => q.level === level)
    if (!known || seen.has(known.level)) throw new TypeError('列配置的象限不完整或重复')
    seen.add(known.level)
    const title = (entry as Record<string, unknown>).title
    return { title: typeof title === 'string' && title.trim() !== '' ? title : known.title, level: known.level, text: known.text }
  })
  return order
}

/** What is stored: each box's title, key and priority value, never its tasks. */
export function columnsText(boxes: readonly Quadrant[]): string {
  return JSON.stringify(boxes.map(({ title, level, text }) => ({ title, level, text })))
}

export interface NamePart {
  text: string
  /** "digits" for a 13-digit number, "person" for a short name at the end. */
  mark?: 'digits' | 'person'
}

const DIGITS = /\d{13}/
// Two or three ideographs ending the name, not part of a longer run, with
// the dashes and blanks just before them. A name that is nothing but such a
// run (such as "买牛奶") names no person and stays plain.
const PERSON = /(?<=.)[-‐‑‒–—―－\s]*(?<![\u4e00-\u9fa5])[\u4e00-\u9fa5]{2,3}$/

/** The name cut into plain and highlighted parts, in order. */
export function nameParts(name: string): NamePart[] {
  const marks: { start: number; end: number; mark: NamePart['mark'] }[] = []
  const digits = DIGITS.exec(name)
  if (digits) marks.push({ start: digits.index, end: digits.index + 13, mark: 'digits' })
  const person = PERSON.exec(name)
  if (person && person[0].trim() !== '') marks.push({ start: person.index, end: name.length, mark: 'person' })
  marks.sort((a, b) => a.start - b.start)
  const parts: NamePart[] = []
  let at = 0
  for (const m of marks) {
    if (m.start < at) continue
    if (m.start > at) parts.push({ text: name.slice(at, m.start) })
    parts.push({ text: name.slice(m.start, m.end), mark: m.mark })
    at = m.end
  }
  if (at < name.length || parts.length === 0) parts.push({ text: name.slice(at) })
  return parts
}

const PHRASE_TYPES: Readonly<Record<string, TagType>> = {
  重要且紧急: 'danger',
  紧急但不重要: 'warning',
  重要且不紧急: 'info',
  不重要不紧急: 'success',
}

/** The board's priority tag type; undefined gives the library's default colour (also for 急, 高, 中, 低). */
export function priorityTagType(priority: string): TagType | undefined {
  return PHRASE_TYPES[priority]
}

export interface BoardTimeTag {
  text: string
  type: TagType
}

function parse(value: unknown): Dayjs | null {
  if (typeof value !== 'string' || value === '') return null
  const parsed = dayjs(value)
  return parsed.isValid() ? parsed : null
}

/**
 * The remaining-time tag, measured to the due time, else the last update or
 * creation (so a task without a due time reads as overdue). Years and months
 * are followed by the months or days left beyond them, so the text reads as
 * the count it looks like.
 */
export function boardTimeTag(task: TaskRecord, now: Dayjs = dayjs()): BoardTimeTag | null {
  const target = parse(task.endTime) ?? parse(task.updatedAt) ?? parse(task.createdAt)
  if (!target) return null
  const sign = (n: number) => (n > 0 ? '剩' : '逾')
  const type = (n: number): TagType => (n > 0 ? 'success' : 'danger')
  const years = target.diff(now, 'year')
  if (Math.abs(years) >= 1) {
    const months = Math.abs(target.diff(now.add(years, 'year'), 'month'))
    return { text: `${sign(years)}${Math.abs(years)}年${months}个月`, type: type(years) }
  }
  const months = target.diff(now, 'month')
  if (Math.abs(months) >= 1) {
    const days = Math.abs(target.diff(now.add(months, 'month'), 'day'))
    return { text: `${sign(months)}${Math.abs(months)}月${days}日`, type: type(months) }
  }
  const days = target.diff(now, 'day')
  const hours = target.diff(now, 'hour')
  if (Math.abs(days) >= 1) return { text: `${sign(days)}${Math.abs(days)}日${Math.abs(hours) % 24}小时`, type: type(days) }
  if (Math.abs(hours) >= 1) return { text: `${sign(hours)}${Math.abs(hours)}小时`, type: 'warning' }
  return null
}
