// One endpoint function per task-service path, named after its last segment.
import { dataClient, dataEndpoint, envelopeEndpoint, type Envelope } from './client'

export interface Paged<T = Record<string, unknown>> {
  data: T[]
  recordCounts: number
  pageSize: number
  pageNum: number
}

export interface Captcha {
  data: string
  text: string
}

// Accounts and sign-in
export const login = dataEndpoint('/web/login')
export const register = dataEndpoint('/web/register')
export const getCaptcha = (): Promise<Captcha> => dataClient.get('/web/getCaptcha') as unknown as Promise<Captcha>
export const insertLoginLogs = dataEndpoint('/web/insertLoginLogs')
export const getLoginLogs = dataEndpoint<Paged>('/web/getLoginLogs')
export const insertSuggestions = dataEndpoint('/web/insertSuggestions')

// Tasks
export const searchTasks = dataEndpoint('/web/searchTasks')
export const getTasks = dataEndpoint('/web/getTasks')
export const insertTasks = dataEndpoint('/web/insertTasks')
export const updateTasks = dataEndpoint('/web/updateTasks')
export const deleteTasks = dataEndpoint('/web/deleteTasks')
export const getTasksCount = dataEndpoint('/web/getTasksCount')
export const batchUpdateTasks = envelopeEndpoint<Envelope>('/web/batchUpdateTasks')
export const exportTasksByExcel = envelopeEndpoint<Blob>('/web/exportTasksByExcel', { responseType: 'blob' })
export const getLast3MonthAbstractTasks = envelopeEndpoint<Envelope>('/web/getLast3MonthAbstractTasks')

// Tags and categories
export const getTags = dataEndpoint('/web/getTags')
export const insertTags = dataEndpoint('/web/insertTags')
export const updateTags = dataEndpoint('/web/updateTags')
export const deleteTags = dataEndpoint('/web/deleteTags')
export const getCategory = dataEndpoint('/web/getCategory')
export const insertCategory = dataEndpoint('/web/insertCategory')
export const updateCategory = dataEndpoint('/web/updateCategory')
export const deleteCategory = dataEndpoint('/web/deleteCategory')

// Statistics
export const getTaskStatistics = dataEndpoint('/web/getTaskStatistics')
export const getTasksType = dataEndpoint('/web/getTasksType')
export const getLast3MonthTasks = dataEndpoint('/web/getLast3MonthTasks')
export const getLast3MonthFinishedTasks = dataEndpoint('/web/getLast3MonthFinishedTasks')

// Focus records and focus items
export const getClocks = dataEndpoint('/web/getClocks')
export const insertClocks = dataEndpoint('/web/insertClocks')
export const getClocksStatistic = dataEndpoint('/web/getClocksStatistic')
export const getHabits = dataEndpoint('/web/getHabits')
export const insertHabits = dataEndpoint('/web/insertHabits')
export const deleteHabits = dataEndpoint('/web/deleteHabits')

// OKRs
export const getOkrs = dataEndpoint('/web/getOkrs')
export const insertOkrs = dataEndpoint('/web/insertOkrs')
export const updateOkrs = dataEndpoint('/web/updateOkrs')
export const deleteOkrs = dataEndpoint('/web/deleteOkrs')

// Memos
export const getSentences = dataEndpoint('/web/getSentences')
export const insertSentences = dataEndpoint('/web/insertSentences')
export const deleteSentences = dataEndpoint('/web/deleteSentences')

export { type Envelope } from './client'
