// The task record as the pages hold it, and the value tables that give its
// coded fields their texts and colours. Every task page reads these.

export type { TaskId, TaskRecord, StatusCode } from '@/api/records'
import type { StatusCode, TaskCounts } from '@/api/records'

/** Longest texts the service stores; inputs stop there. */
export const LIMITS = Object.freeze({ title: 200, notes: 10_000, labelName: 50 })

export type TagType = 'primary' | 'success' | 'info' | 'warning' | 'danger'
export type TagEffect = 'dark' | 'light' | 'plain'

export const DATE_TIME = 'YYYY-MM-DD HH:mm:ss'
export const DATE_ONLY = 'YYYY-MM-DD'
export const ROW_TIME = 'MM-DD HH:mm:ss'
export const FILE_STAMP = 'YYYYMMDD-HHmmss'

/** The status codes by meaning; compare with these, never with bare codes. */
export const STATUS = Object.freeze({
  open: '1',
  inProgress: '11',
  done: '7',
  /** Awaiting verification; also where a deleted task goes first. */
  verify: '8',
  /** Deleted from the bin: no page lists it. */
  removed: '6',
} as const satisfies Record<string, StatusCode>)

export interface StatusInfo {
  code: StatusCode
  /** The editor's and command palette's name. */
  name: string
  /** The task list's name (its view's title), the batch dialog's and the query page's. */
  listName: string
  /** The summary's name. */
  summaryName: string
  color: string
  background: string
  /** Where the status is offered or listed. */
  shownIn: { editor: boolean; list: boolean; query: boolean; calendar: boolean }
  /** The member of `/web/getTasksCount` that counts it. */
  countKey?: keyof TaskCounts
}

/** Every status, in the order pages list them. */
export const STATUS_TABLE: readonly StatusInfo[] = Object.freeze([
  {
    code: STATUS.open, name: '未完成', listName: '待完成', summaryName: '待完成',
    color: '#e6a23c', background: '#fdf6ec', shownIn: { editor: true, list: true, query: true, calendar: true }, countKey: 'countStatus1',
  },
  {
    code: STATUS.done, name: '已完成', listName: '已完成', summaryName: '已完成',
    color: '#67c23a', background: '#f0f9eb', shownIn: { editor: true, list: true, query: true, calendar: true }, countKey: 'countStatus7',
  },
  {
    code: STATUS.inProgress, name: '进行中', listName: '进行中', summaryName: '进行中',
    color: '#409eff', background: '#ecf5ff', shownIn: { editor: true, list: true, query: true, calendar: true }, countKey: 'countStatus11',
  },
  {
    code: STATUS.verify, name: '待验证', listName: '垃圾桶', summaryName: '待验证',
    color: '#f56c6c', background: '#fef0f0', shownIn: { editor: true, list: true, query: false, calendar: false }, countKey: 'countStatus8',
  },
  {
    code: STATUS.removed, name: '', listName: '', summaryName: '',
    color: '', background: '', shownIn: { editor: false, list: false, query: false, calendar: false },
  },
] satisfies StatusInfo[])

const BY_CODE: ReadonlyMap<string, StatusInfo> = new Map(STATUS_TABLE.map((s) => [s.code, s]))
const OPEN_INFO = BY_CODE.get(STATUS.open)!

/** A status no table knows (and one no page shows) is shown as an open task. */
export function statusInfo(code: unknown): StatusInfo {
  const info = BY_CODE.get(String(code ?? ''))
  return info && info.name ? info : OPEN_INFO
}

/** Whether a text is one of the status codes. */
export function isStatusCode(code: unknown): code is StatusCode {
  return typeof code === 'string' && BY_CODE.has(code)
}

/** The statuses one place offers or lists, in table order. */
export function statusesShownIn(place: keyof StatusInfo['shownIn']): StatusInfo[] {
  return STATUS_TABLE.filter((s) => s.shownIn[place])
}

/** The editor's status choices, in their order. */
export const EDITOR_STATUSES = statusesShownIn('editor').map((s) => ({ label: s.name, value: s.code }))

/** The `isRepeat` flag's two texts. */
export const REPEAT_FLAG = Object.freeze({ on: '1', off: '0' } as const)

export const REPEAT_TYPES = [
  { label: '每天', value: 'daily' },
  { label: '每周', value: 'weekly' },
  { label: '每月', value: 'monthly' },
] as const

export const PRIORITY_VALUES = ['急', '高', '中', '低'] as const

export interface PriorityStyle {
  /** The editor's dot and text colour; "" for none. */
  color: string
  /** The tag in list rows and the drawer; null means no tag. */
  tag: { type: TagType; effect: TagEffect } | null
  /** The list row's background; "" for none. */
  background: string
  /** The tag in the batch dialog's and query page's tables. */
  table: { type: TagType; effect: TagEffect }
  /** The four-quadrant board's quadrant. */
  quadrant: string
}

const KNOWN_PRIORITIES: Readonly<Record<string, PriorityStyle>> = {
  急: { color: '#f56c6c', tag: { type: 'danger', effect: 'dark' }, background: '#ffcdd8', table: { type: 'danger', effect: 'dark' }, quadrant: '🔴急' },
  高: { color: '#e6a23c', tag: { type: 'warning', effect: 'dark' }, background: '#ffeca8', table: { type: 'warning', effect: 'dark' }, quadrant: '🟡高' },
  中: { color: '#409eff', tag: { type: 'info', effect: 'plain' }, background: '#ffddc4', table: { type: 'primary', effect: 'light' }, quadrant: '🔵中' },
  低: { color: '#67c23a', tag: { type: 'success', effect: 'plain' }, background: '', table: { type: 'success', effect: 'light' }, quadrant: '🟢低' },
}

const NO_PRIORITY: PriorityStyle = {
  color: '',
  tag: null,
  background: '',
  table: { type: 'danger', effect: 'dark' },
  quadrant: '🟢低',
}

/** How a priority value is shown everywhere; free texts typed in the editor included. */
export function priorityStyle(value: unknown): PriorityStyle {
  const text = value == null ? '' : String(value)
  if (text === '') return NO_PRIORITY
  const known = KNOWN_PRIORITIES[text]
  if (known) return known
  const urgent = text.includes('急') || text.includes('高')
  const calm = text.includes('中') || text.includes('低')
  return {
    color: '',
    tag: { type: 'warning', effect: calm && !urgent ? 'plain' : 'dark' },
    background: '',
    table: { type: 'danger', effect: 'dark' },
    quadrant: '🔴急',
  }
}

const TAG_TYPES: readonly TagType[] = ['info', 'danger', 'warning', 'info']

/** A tag name's colour: its length in UTF-16 units modulo 4; an empty name counts as one. */
export function tagType(name: string): TagType {
  const length = name.length || 1
  return TAG_TYPES[length % 4]
}

/** Comma-joined names as a list; a list is taken as it is. Blank entries are dropped. */
export function splitNames(value: unknown): string[] {
  if (Array.isArray(value)) return value.map(String).filter((n) => n !== '')
  if (typeof value !== 'string' || value === '') return []
  return value.split(',').filter((n) => n !== '')
}

/** Names as the service stores them: joined by "," with no blanks. */
export function joinNames(value: unknown): string {
  return splitNames(value).join(',')
}
