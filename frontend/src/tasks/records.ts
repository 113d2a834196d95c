// The records the task service sends and takes, as plain types. Nothing here
// runs: the end-to-end tests import these types too.

/** Assigned by the service; pages compare it for equality and join several with ",". */
export type TaskId = string | number

/** The task record's status codes. */
export type StatusCode = '1' | '11' | '7' | '8' | '6'

export interface TaskRecord {
  id?: TaskId
  name?: string
  /** A status code; kept as text, since an older record may hold one no table knows. */
  status?: string
  /** "急", "高", "中", "低", "" for none, or a text typed in the editor. */
  priority?: string
  /** "YYYY-MM-DD HH:mm:ss", or "YYYY-MM-DD" after a calendar move; empty for none. */
  endTime?: string | null
  optime?: string | null
  memo?: string
  /** Names joined by ","; a page may hold them split. */
  tags?: string | string[]
  types?: string | string[]
  /** "顺延" once postponed. */
  delay?: string
  isRepeat?: string
  repeatType?: string
  createdAt?: string
  updatedAt?: string
}

/** A tag or a category. */
export interface LabelRecord {
  id?: TaskId
  name?: string
}

/** One page of a list the service pages through. */
export interface Paged<T> {
  data: T[]
  recordCounts: number
  pageSize: number
  pageNum: number
}

export interface PageRequest {
  pageNum?: number
  pageSize?: number
}

export interface GetTasksRequest extends PageRequest {
  status: string
  priority?: string
  tags?: string
  types?: string
  name?: string
}

/**
 * What `/web/updateTasks` takes: the id and the fields that change. The id is
 * the one the loaded record carried; the service refuses an update without
 * one, with its message.
 */
export type TaskUpdate = Omit<TaskRecord, 'id' | 'tags' | 'types' | 'createdAt' | 'updatedAt'> & {
  id: TaskId | undefined
  tags?: string
  types?: string
  /** Sent with a completion from the selection bar. */
  isFinished?: number
}

/** What `/web/insertTasks` takes: a record without an id, names joined. */
export type TaskInsert = Omit<TaskRecord, 'id' | 'tags' | 'types' | 'createdAt' | 'updatedAt'> & {
  tags?: string
  types?: string
}

export type BatchKey = 'status' | 'endTime' | 'types' | 'tags' | 'priority'

export interface BatchUpdateRequest {
  key: BatchKey
  value: string
  taskIds: string
}

export interface TaskCounts {
  countStatus1: number
  countStatus7: number
  countStatus8: number
  countStatus11: number
}

export interface SearchHit {
  id: TaskId
  name: string
  status: string
  tags: string
}

export interface TagBody {
  id?: TaskId
  name: string
  status: string
  priority: string
  endTime: string
  memo: string
  tags: string
}

export interface CategoryBody {
  id?: TaskId
  name: string
}
