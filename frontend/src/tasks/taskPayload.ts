// What goes back to the service: a loaded task with its changes (only the
// record's own fields, names joined again), the editor's whole form, and the
// display members the list adds to what it loaded.
import dayjs from 'dayjs'
import { fullTime, rowTime } from './localTime'
import { DATE_TIME, STATUS, joinNames, splitNames, type TaskId, type TaskRecord } from './taskTables'
import type { TaskInsert, TaskUpdate } from '@/api/records'

const SENT_FIELDS = [
  'id', 'name', 'status', 'priority', 'endTime', 'optime', 'memo', 'tags', 'types', 'delay', 'isRepeat', 'repeatType',
] as const

/** A loaded task with the changed fields set; times the service keeps and display members stay out. */
export function updatePayload(task: TaskRecord, changes: Partial<TaskRecord> = {}): TaskUpdate {
  const merged: TaskRecord = { ...task, ...changes }
  const payload: Record<string, unknown> = {}
  for (const field of SENT_FIELDS) {
    if (merged[field] === undefined) continue
    payload[field] = field === 'tags' || field === 'types' ? joinNames(merged[field]) : merged[field]
  }
  return { ...payload, id: task.id } as TaskUpdate
}

/** The editor's payload: a new task, or with the id of the task being edited. */
export type EditorPayload = TaskInsert & { id?: TaskId }

export interface EditorForm {
  name: string
  priority: string
  status: string
  endTime: string | null
  memo: string
  tags: string[]
  types: string[]
  isRepeat: string
  repeatType: string
  optime: string | null | undefined
}

export function formatDateTime(value: unknown): string | null {
  if (value === null || value === undefined || value === '') return null
  const parsed = dayjs(value as string | Date)
  return parsed.isValid() ? parsed.format(DATE_TIME) : null
}

/**
 * The editor's payload. With no priority chosen the payload carries no
 * `priority`, unless the task being edited had one: then "" is sent, so
 * that clearing the choice really clears it.
 */
export function editorPayload(form: EditorForm, original: TaskRecord = {}): EditorPayload {
  const payload: EditorPayload = {
    name: form.name,
    status: form.status || STATUS.open,
    memo: form.memo,
    isRepeat: form.isRepeat,
    repeatType: form.repeatType,
    endTime: null,
    optime: form.optime ?? null,
    tags: joinNames(form.tags),
    types: joinNames(form.types),
  }
  const priority = form.priority ?? ''
  if (priority !== '') payload.priority = priority
  else if (original.id !== undefined && original.priority) payload.priority = ''
  const endTime = formatDateTime(form.endTime)
  if (endTime) {
    payload.endTime = endTime
    payload.optime = endTime
  }
  if (original.id !== undefined) payload.id = original.id
  return payload
}

/** A loaded task with the list's display members. */
export interface TaskRow extends TaskRecord {
  id: TaskId
  /** Running number from 1, in load order. */
  index: number
  tagList: string[]
  /** The full creation time, for the detail drawer and the sort. */
  createdFull: string
  createdShort: string
  updatedShort: string
}


export function toRows(tasks: unknown): TaskRow[] {
  if (!Array.isArray(tasks)) return []
  return tasks
    .filter((t): t is TaskRecord => !!t && typeof t === 'object')
    .map((task, i) => ({
      ...task,
      id: task.id as TaskId,
      index: i + 1,
      tagList: splitNames(task.tags),
      createdFull: fullTime(task.createdAt),
      createdShort: rowTime(task.createdAt),
      updatedShort: rowTime(task.updatedAt),
    }))
}
