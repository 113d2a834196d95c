// One endpoint function per task-service path, named after its last segment.
// Each is typed with what it sends and what the pages rely on in its reply;
// a reply is read from the network, so pages still check its shape.
import axios from 'axios'
import { dataClient, dataEndpoint, envelopeEndpoint, type Envelope } from './client'
import { runtimeConfig } from '@/runtime/config'
import type {
  BatchUpdateRequest, CategoryBody, GetTasksRequest, LabelRecord, PageRequest, Paged, SearchHit, TagBody, TaskCounts,
  TaskId, TaskInsert, TaskRecord, TaskUpdate,
} from '@/tasks/records'

export type { Paged } from '@/tasks/records'
export { type Envelope } from './client'

/** A page of the task service's own site (its front page, pictures): the one place such addresses are made. */
export function siteAddress(path = ''): string {
  return runtimeConfig().serviceUrl + path
}

export interface Captcha {
  data: string
  text: string
}

export interface SignInRequest {
  nickname: string
  password: string
  loginType?: string
}

export interface SignedInUser {
  token?: string
  [member: string]: unknown
}

interface IdOnly {
  id: TaskId
}

/** Replies with nothing the pages rely on. */
type Nothing = unknown
/** Requests and replies of the pages still being built: their Parts give the members. */
type Fields = Record<string, unknown>

// Accounts and sign-in
export const login = dataEndpoint<SignInRequest, SignedInUser>('/web/login')
export const register = dataEndpoint<SignInRequest, Nothing>('/web/register')
export const getCaptcha = (): Promise<Captcha> => dataClient.get('/web/getCaptcha') as unknown as Promise<Captcha>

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

export const insertLoginLogs = dataEndpoint<{ loginType: string; nickname: string }, Nothing>('/web/insertLoginLogs')
export const getLoginLogs = dataEndpoint<PageRequest & { nickName?: string }, Paged<Fields>>('/web/getLoginLogs')
export const insertSuggestions = dataEndpoint<Fields, Nothing>('/web/insertSuggestions')

// Tasks
export const searchTasks = dataEndpoint<{ keyword: string; limit: number }, SearchHit[]>('/web/searchTasks')
export const getTasks = dataEndpoint<GetTasksRequest, Paged<TaskRecord>>('/web/getTasks')
export const insertTasks = dataEndpoint<TaskInsert, Nothing>('/web/insertTasks')
export const updateTasks = dataEndpoint<TaskUpdate, Nothing>('/web/updateTasks')
export const deleteTasks = dataEndpoint<IdOnly, Nothing>('/web/deleteTasks')
export const getTasksCount = dataEndpoint<Record<string, never>, TaskCounts[]>('/web/getTasksCount')
export const batchUpdateTasks = envelopeEndpoint<BatchUpdateRequest, Envelope>('/web/batchUpdateTasks')
export const exportTasksByExcel = envelopeEndpoint<Record<string, never>, Blob>('/web/exportTasksByExcel', {
  responseType: 'blob',
})
export const getLast3MonthAbstractTasks = envelopeEndpoint<Record<string, never>, Envelope>(
  '/web/getLast3MonthAbstractTasks',
)

// Tags and categories
export const getTags = dataEndpoint<PageRequest, Paged<LabelRecord>>('/web/getTags')
export const insertTags = dataEndpoint<TagBody, Nothing>('/web/insertTags')
export const updateTags = dataEndpoint<TagBody & IdOnly, Nothing>('/web/updateTags')
export const deleteTags = dataEndpoint<IdOnly, Nothing>('/web/deleteTags')
export const getCategory = dataEndpoint<PageRequest, Paged<LabelRecord>>('/web/getCategory')
export const insertCategory = dataEndpoint<CategoryBody, Nothing>('/web/insertCategory')
export const updateCategory = dataEndpoint<CategoryBody & IdOnly, Nothing>('/web/updateCategory')
export const deleteCategory = dataEndpoint<IdOnly, Nothing>('/web/deleteCategory')

// Statistics
export const getTaskStatistics = dataEndpoint<Fields, unknown>('/web/getTaskStatistics')
export const getTasksType = dataEndpoint<Fields, { priorityType: string; count: number }[]>('/web/getTasksType')
export const getLast3MonthTasks = dataEndpoint<Fields, unknown>('/web/getLast3MonthTasks')
export const getLast3MonthFinishedTasks = dataEndpoint<Fields, unknown>('/web/getLast3MonthFinishedTasks')

// Focus records and focus items
export const getClocks = dataEndpoint<Fields, Paged<Fields>>('/web/getClocks')
export const insertClocks = dataEndpoint<Fields, Nothing>('/web/insertClocks')
export const getClocksStatistic = dataEndpoint<Fields, unknown>('/web/getClocksStatistic')
export const getHabits = dataEndpoint<Fields, unknown>('/web/getHabits')
export const insertHabits = dataEndpoint<Fields, Nothing>('/web/insertHabits')
export const deleteHabits = dataEndpoint<IdOnly, Nothing>('/web/deleteHabits')

// OKRs
export const getOkrs = dataEndpoint<Fields, unknown>('/web/getOkrs')
export const insertOkrs = dataEndpoint<Fields, Nothing>('/web/insertOkrs')
export const updateOkrs = dataEndpoint<Fields, Nothing>('/web/updateOkrs')
export const deleteOkrs = dataEndpoint<IdOnly, Nothing>('/web/deleteOkrs')

// Memos
export const getSentences = dataEndpoint<Fields, unknown>('/web/getSentences')
export const insertSentences = dataEndpoint<Fields, Nothing>('/web/insertSentences')
export const deleteSentences = dataEndpoint<IdOnly, Nothing>('/web/deleteSentences')
