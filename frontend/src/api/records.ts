// The records the task service sends and takes, as plain types: one place for
// every `/web/` path's request and reply (server/README.md gives the members).
// Nothing here runs: the end-to-end tests import these types too.

/**
 * Assigned by the service (a number); pages compare it for equality and join
 * several with ",", and the service also takes it as numeric text.
 */
export type RecordId = string | number

/** A task's id. */
export type TaskId = RecordId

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
  /** Set by the service while the task is done ("7"). */
  finishedAt?: string | null
}

/** A tag or a category. */
export interface LabelRecord {
  id?: TaskId
  name?: string
  createdAt?: string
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
export type TaskUpdate = Omit<TaskRecord, 'id' | 'tags' | 'types' | 'createdAt' | 'updatedAt' | 'finishedAt'> & {
  id: TaskId | undefined
  tags?: string
  types?: string
  /** Sent with a completion from the selection bar. */
  isFinished?: number
}

/** What `/web/insertTasks` takes: a record without an id, names joined. */
export type TaskInsert = Omit<TaskRecord, 'id' | 'tags' | 'types' | 'createdAt' | 'updatedAt' | 'finishedAt'> & {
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

// Every path

/** The reply of every `/web/` path but the spreadsheet export. */
export interface Envelope<Data> {
  /** The HTTP status, mirrored. */
  code: number
  data: Data
  msg?: string
}

/** A request without members: the path takes nothing, or reads only the session. */
export type NoPayload = Record<string, never>

export interface IdOnly {
  id: RecordId
}

/** What an insert that stores a row answers. */
export interface IdReply {
  id: RecordId
}

// Accounts and sign-in

export interface Captcha {
  /** The picture, as SVG markup. */
  data: string
  /** The answer; the page compares it, sign-in does not take it. */
  text: string
}

export interface RegisterRequest {
  nickname: string
  password: string
}

export interface SignInRequest extends RegisterRequest {
  /** Not read by the service. */
  loginType?: string
}

export interface AccountRecord {
  id: RecordId
  nickname: string
  createdAt: string
}

/** A successful sign-in; a wrong password answers null. */
export interface SignedInUser extends AccountRecord {
  token: string
}

export interface LoginLogInsert {
  loginType: string
  /** Not read by the service, which records the signed-in account's name. */
  nickname?: string
}

export interface LoginLogRequest extends PageRequest {
  /** A part of the account name; empty for every sign-in. */
  nickName?: string
}

/** One sign-in of the caller's account. */
export interface LoginLogRecord {
  id: RecordId
  nickName: string
  loginType: string
  createdAt: string
  loginIP: string
}

export interface SuggestionRequest {
  content: string
}

// Tasks

/** One day of the three-month summary. */
export interface SummaryDay {
  /** "YYYY-MM-DD". */
  date: string
  /** JSON text of `[{id, name}]`, in creation order. */
  dataArray: string
}

/** `/web/getLast3MonthAbstractTasks` answers three lists in one envelope. */
export interface SummaryEnvelope extends Envelope<SummaryDay[]> {
  /** Open tasks ("1" and "11") by creation day; `data` holds the done ones by finishing day. */
  data1: SummaryDay[]
  /** Tasks awaiting verification ("8") by the day of their last change. */
  data2: SummaryDay[]
}

// Statistics

export interface TaskStatistics {
  /** Tasks not deleted for good ("6"). */
  alls: number
  /** Open: "1" and "11". */
  todos: number
  finisheds: number
  /** Created today. */
  todays: number
  /** Finished today. */
  todays_finished: number
}

/** The tasks created (or finished) on one day. */
export interface DailyCount {
  /** "YYYY-MM-DD". */
  date: string
  num: number
}

/** Open tasks of one priority; "无" counts the ones without. */
export interface PriorityCount {
  priorityType: string
  count: number
}

// Focus records and focus items

/** One focus session as stored. */
export interface FocusRecord {
  id: RecordId
  title: string
  /** "25分钟", "10秒钟" or a text of the page's own. */
  duration: string
  /** "work" or "rest". */
  mode: string
  /** The focus item's or task's id as text; empty when the session was for none. */
  sid: string
  beginTime: string
  endTime: string
  createdAt: string
}

export interface FocusRecordQuery extends PageRequest {
  /** A part of the title; empty for every record. */
  title?: string
}

export interface FocusRecordInsert {
  /** "YYYY-MM-DD HH:mm:ss", local; the end is not before the beginning. */
  beginTime: string
  endTime: string
  duration: string
  /** @default "work" */
  mode?: string
  title?: string
  /** The focus item's or task's id. */
  sid?: RecordId
}

/** Counts of focus records and their seconds, all and today's (by begin date). */
export interface FocusStatistics {
  total: number
  totalToday: number
  /** Seconds. */
  timeTotal: number
  /** Seconds. */
  timeToday: number
}

/** A focus item (a habit): a name a focus session can be for. */
export interface FocusItemRecord {
  id: RecordId
  name: string
  createdAt: string
}

export interface FocusItemInsert {
  name: string
}

// OKRs

/** An OKR as stored: its lines are JSON text the board parses. */
export interface OkrRow {
  id: RecordId
  okrType: number
  /** JSON text of an array of lines. */
  okrList: string
  createdAt: string
  updatedAt: string
}

export interface OkrInsert {
  /** A whole number 0 to 1000. */
  okrType: number
  /** JSON text of an array; "" is stored as "[]". */
  okrList: string
}

export type OkrUpdate = OkrInsert & IdOnly

// Memos

export interface MemoRecord {
  id: RecordId
  title: string
  author: string
  createdAt: string
}

export interface MemoInsert {
  title: string
  author?: string
}
