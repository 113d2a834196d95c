// The task record as the pages hold it, and the value tables that give its
// coded fields their texts and colours. Every task page reads these.

export type TaskId = string | number

export interface TaskRecord {
  id?: TaskId
  name?: string
  status?: string
  priority?: string
  endTime?: string | null
  optime?: string | null
  memo?: string
  tags?: string | string[]
  types?: string | string[]
  delay?: string
  isRepeat?: string
  repeatType?: string
  createdAt?: string
  updatedAt?: string
  [member: string]: unknown
}

export type TagType = 'primary' | 'success' | 'info' | 'warning' | 'danger'
export type TagEffect = 'dark' | 'light' | 'plain'

export const DATE_TIME = 'YYYY-MM-DD HH:mm:ss'
export const DATE_ONLY = 'YYYY-MM-DD'
export const ROW_TIME = 'MM-DD HH:mm:ss'
export const FILE_STAMP = 'YYYYMMDD-HHmmss'

export interface StatusInfo {
  code: string
  /** The editor's and command palette's name. */
  name: string
  /** The task list's name (its view's title) and the batch dialog's. */
  listName: string
  color: string
  background: string
}

export const STATUSES: Readonly<Record<string, StatusInfo>> = Object.freeze({
  '1': { code: '1', name: '未完成', listName: '待完成', color: '#e6a23c', background: '#fdf6ec' },
  '11': { code: '11', name: '进行中', listName: '进行中', color: '#409eff', background: '#ecf5ff' },
  '7': { code: '7', name: '已完成', listName: '已完成', color: '#67c23a', background: '#f0f9eb' },
  '8': { code: '8', name: '待验证', listName: '垃圾桶', color: '#f56c6c', background: '#fef0f0' },
})

/** A status no table knows is shown as an open task. */
export function statusInfo(code: unknown): StatusInfo {
  return STATUSES[String(code ?? '')] ?? STATUSES['1']
}

/** The editor's status choices, in their order. */
export const EDITOR_STATUSES = [
  { label: '未完成', value: '1' },
  { label: '已完成', value: '7' },
  { label: '进行中', value: '11' },
  { label: '待验证', value: '8' },
] as const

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
