// One endpoint function per task-service path, named after its last segment.
// Each is typed with what it sends and what the service answers
// (server/README.md); a reply is read from the network, so pages still check
// its shape. Every call goes through the window's transport (see client.ts).
import axios from 'axios'
import { dataEndpoint, envelopeEndpoint, fileEndpoint, getEndpoint } from './client'
import { runtimeConfig } from '@/runtime/config'
import type {
  AccountRecord, BatchUpdateRequest, Captcha, CategoryBody, FocusRecordInsert, FocusRecordQuery, FocusRecord, FocusStatistics,
  DailyCount, Envelope, GetTasksRequest, FocusItemInsert, FocusItemRecord, IdOnly, IdReply, LabelRecord, LoginLogInsert,
  LoginLogRecord, LoginLogRequest, MemoInsert, MemoRecord, NoPayload, OkrInsert, OkrRow, OkrUpdate, PageRequest, Paged,
  PriorityCount, RegisterRequest, SearchHit, SignedInUser, SignInRequest, SuggestionRequest, SummaryEnvelope, TagBody,
  TaskCounts, TaskInsert, TaskRecord, TaskStatistics, TaskUpdate,
} from './records'

export type { Envelope, Paged } from './records'

/** A page of the task service's own site (its front page, pictures): the one place such addresses are made. */
export function siteAddress(path = ''): string {
  return runtimeConfig().serviceUrl + path
}

// Accounts and sign-in
/** Answers null for a wrong password or an unknown account. */
export const login = dataEndpoint<SignInRequest, SignedInUser>('/web/login')
export const register = dataEndpoint<RegisterRequest, AccountRecord>('/web/register')
export const getCaptcha = getEndpoint<Captcha>('/web/getCaptcha')

/** How long sign-out waits for the service to end the session. */
export const LOGOUT_TIMEOUT_MS = 3_000

/**
 * Ends a session on the service, so that its token is refused from then on.
 * Sent once, outside the shared client: sign-out goes on whatever the answer,
 * and a service that cannot be reached must not show the user errors then.
 */
export async function logout(token: string): Promise<void> {
  await axios.post(siteAddress('/web/logout'), {}, {
    headers: { Authorization: token, 'Content-Type': 'application/json' },
    timeout: LOGOUT_TIMEOUT_MS,
  })
}

export const insertLoginLogs = dataEndpoint<LoginLogInsert, null>('/web/insertLoginLogs')
export const getLoginLogs = dataEndpoint<LoginLogRequest, Paged<LoginLogRecord>>('/web/getLoginLogs')
export const insertSuggestions = dataEndpoint<SuggestionRequest, null>('/web/insertSuggestions')

// Tasks
export const searchTasks = dataEndpoint<{ keyword: string; limit: number }, SearchHit[]>('/web/searchTasks')
export const getTasks = dataEndpoint<GetTasksRequest, Paged<TaskRecord>>('/web/getTasks')
export const insertTasks = dataEndpoint<TaskInsert, TaskRecord>('/web/insertTasks')
export const updateTasks = dataEndpoint<TaskUpdate, TaskRecord>('/web/updateTasks')
export const deleteTasks = dataEndpoint<IdOnly, null>('/web/deleteTasks')
export const getTasksCount = dataEndpoint<NoPayload, TaskCounts[]>('/web/getTasksCount')
/** The envelope's `data` is the number of tasks changed. */
export const batchUpdateTasks = envelopeEndpoint<BatchUpdateRequest, Envelope<number>>('/web/batchUpdateTasks')
export const exportTasksByExcel = fileEndpoint<NoPayload>('/web/exportTasksByExcel')
export const getLast3MonthAbstractTasks = envelopeEndpoint<NoPayload, SummaryEnvelope>('/web/getLast3MonthAbstractTasks')

// Tags and categories
export const getTags = dataEndpoint<PageRequest, Paged<LabelRecord>>('/web/getTags')
export const insertTags = dataEndpoint<TagBody, LabelRecord>('/web/insertTags')
export const updateTags = dataEndpoint<TagBody & IdOnly, null>('/web/updateTags')
export const deleteTags = dataEndpoint<IdOnly, null>('/web/deleteTags')
export const getCategory = dataEndpoint<PageRequest, Paged<LabelRecord>>('/web/getCategory')
export const insertCategory = dataEndpoint<CategoryBody, LabelRecord>('/web/insertCategory')
export const updateCategory = dataEndpoint<CategoryBody & IdOnly, null>('/web/updateCategory')
export const deleteCategory = dataEndpoint<IdOnly, null>('/web/deleteCategory')

// Statistics
export const getTaskStatistics = dataEndpoint<NoPayload, TaskStatistics>('/web/getTaskStatistics')
export const getTasksType = dataEndpoint<NoPayload, PriorityCount[]>('/web/getTasksType')
/** Tasks created per day over the last three months, oldest first; days without any are left out. */
export const getLast3MonthTasks = dataEndpoint<NoPayload, DailyCount[]>('/web/getLast3MonthTasks')
/** The same for tasks finished per day. */
export const getLast3MonthFinishedTasks = dataEndpoint<NoPayload, DailyCount[]>('/web/getLast3MonthFinishedTasks')

// Focus records and focus items
export const getClocks = dataEndpoint<FocusRecordQuery, Paged<FocusRecord>>('/web/getClocks')
export const insertClocks = dataEndpoint<FocusRecordInsert, IdReply>('/web/insertClocks')
export const getClocksStatistic = dataEndpoint<NoPayload, FocusStatistics>('/web/getClocksStatistic')
export const getHabits = dataEndpoint<PageRequest, Paged<FocusItemRecord>>('/web/getHabits')
export const insertHabits = dataEndpoint<FocusItemInsert, Pick<FocusItemRecord, 'id' | 'name'>>('/web/insertHabits')
export const deleteHabits = dataEndpoint<IdOnly, null>('/web/deleteHabits')

// OKRs
export const getOkrs = dataEndpoint<PageRequest, Paged<OkrRow>>('/web/getOkrs')
export const insertOkrs = dataEndpoint<OkrInsert, IdReply>('/web/insertOkrs')
export const updateOkrs = dataEndpoint<OkrUpdate, null>('/web/updateOkrs')
export const deleteOkrs = dataEndpoint<IdOnly, null>('/web/deleteOkrs')

// Memos
export const getSentences = dataEndpoint<PageRequest, Paged<MemoRecord>>('/web/getSentences')
export const insertSentences = dataEndpoint<MemoInsert, IdReply>('/web/insertSentences')
export const deleteSentences = dataEndpoint<IdOnly, null>('/web/deleteSentences')
