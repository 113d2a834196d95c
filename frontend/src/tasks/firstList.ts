// The task list's first requests, sent while the page's own code is still
// loading: at start-up on the list's address, a signed-in window asks for
// the open tasks and the counts at once, and the list takes those replies
// instead of asking again when it mounts.
import { getTasks, getTasksCount } from '@/api'
import { getToken } from '@/utils/storage/authStorage'
import type { GetTasksRequest, Paged, TaskCounts, TaskRecord } from '@/api/records'
import { STATUS } from './taskTables'

/** What the list asks first: its open view, unfiltered. */
export const FIRST_LIST_REQUEST: Readonly<GetTasksRequest> = Object.freeze({ status: STATUS.open, pageNum: 1, pageSize: 100 })

/** Each reply is handed out once, then forgotten. */
interface Prefetched {
  list: Promise<Paged<TaskRecord> | null> | undefined
  counts: Promise<TaskCounts[] | null> | undefined
  /** The list's reply once it has come, so the list can show it in its first render. */
  arrived?: { page: Paged<TaskRecord> | null }
}

let prefetched: Prefetched | null = null

export interface FirstListDeps {
  /** @default the stored session's token */
  getToken?: () => Promise<string | undefined>
  getTasks?: typeof getTasks
  getTasksCount?: typeof getTasksCount
}

/** Addresses that open on the task list. */
export function opensOnTaskList(hash: string): boolean {
  return hash === '' || hash === '#' || hash === '#/' || hash === '#/N0101'
}

/**
 * Sends the first requests when a session is stored; without one the
 * sign-in page opens and nothing is sent (a request would only earn a
 * not-signed-in answer). Failures are left for the list's own request.
 */
export async function prefetchFirstList(deps: FirstListDeps = {}): Promise<void> {
  let token: string | undefined
  try {
    token = await (deps.getToken ?? getToken)()
  } catch {
    return
  }
  if (!token || token === 'undefined') return
  const quiet = <T>(promise: Promise<T>) => {
    promise.catch(() => {})
    return promise
  }
  const sent: Prefetched = {
    list: quiet((deps.getTasks ?? getTasks)({ ...FIRST_LIST_REQUEST })),
    counts: quiet((deps.getTasksCount ?? getTasksCount)({})),
  }
  sent.list?.then((page) => (sent.arrived = { page }), () => {})
  prefetched = sent
}

function sameRequest(request: GetTasksRequest): boolean {
  const keys = Object.keys(request) as (keyof GetTasksRequest)[]
  const first = FIRST_LIST_REQUEST as GetTasksRequest
  return keys.length === Object.keys(first).length && keys.every((key) => request[key] === first[key])
}

/** The prefetched reply to `request`, once; undefined when there is none or it was for another request. */
export function takeFirstList(request: GetTasksRequest): Promise<Paged<TaskRecord> | null> | undefined {
  if (!prefetched || !sameRequest(request)) return undefined
  const { list } = prefetched
  prefetched.list = undefined
  return list
}

/**
 * The prefetched reply to `request` when it has already come and is still to
 * be taken (with takeFirstList, which then hands out the same reply).
 */
export function arrivedFirstList(request: GetTasksRequest): Paged<TaskRecord> | null | undefined {
  if (!prefetched?.list || !prefetched.arrived || !sameRequest(request)) return undefined
  return prefetched.arrived.page
}

/** The prefetched counts, once. */
export function takeFirstCounts(): Promise<TaskCounts[] | null> | undefined {
  if (!prefetched) return undefined
  const { counts } = prefetched
  prefetched.counts = undefined
  return counts
}

/** For tests. */
export function forgetFirstList(): void {
  prefetched = null
}
