// The service client. Endpoint functions hand each call to the window's
// transport: by default `httpTransport`, two axios instances over the task
// service that share the interceptors below and differ only in what a call
// yields (the envelope's `data`, or the whole reply body). A widget window is
// given its own transport at start-up (`widgetTransport.ts`).
import axios, { AxiosError, type AxiosInstance, type InternalAxiosRequestConfig } from 'axios'
import { runtimeConfig } from '@/runtime/config'
import { getToken, deleteAuthData } from '@/utils/storage/authStorage'
import { toast } from '@/utils/toast'
import type { Envelope } from './records'

export type { Envelope } from './records'

export const REQUEST_TIMEOUT_MS = 10_000
export const MAX_RESENDS = 2
export const EXPIRY_DELAY_MS = 800
const NETWORK_MESSAGE = '网络连接失败，请检查网络后重试'

type RetryConfig = InternalAxiosRequestConfig & { __retryCount?: number }

/** What the client needs from the rest of the application; replaced in tests. */
export interface ClientDeps {
  getToken: () => Promise<string | undefined>
  deleteAuthData: (id: string) => Promise<void>
  /**
   * Goes to the sign-in page once a session has expired. The application's
   * start-up registers it (the client sits below the router and cannot reach
   * it); until then an expiry still warns and drops the stored token.
   */
  navigateToLogin?: () => unknown
}

const deps: ClientDeps = {
  getToken: () => getToken(),
  deleteAuthData,
}

export function configureClient(overrides: Partial<ClientDeps>): void {
  Object.assign(deps, overrides)
}

/** Marks a failure to read the stored token, which must not be resent. */
class StorageReadError extends Error {
  constructor(readonly cause: unknown) {
    super('读取登录信息失败')
    this.name = 'StorageReadError'
  }
}

/**
 * A reply of HTTP 2xx whose envelope says the service refused the request:
 * it is a failure, so the caller's promise rejects rather than resolving.
 */
export class ServiceRefusal extends Error {
  constructor(
    readonly code: number,
    message: string,
  ) {
    super(message || `service answered code ${code}`)
    this.name = 'ServiceRefusal'
  }
}

/** The `msg` of an envelope, also when the reply was asked for as a binary object. */
export async function serviceMessage(body: unknown): Promise<string> {
  let envelope = body
  try {
    if (typeof Blob !== 'undefined' && body instanceof Blob) envelope = JSON.parse(await body.text())
    else if (typeof body === 'string') envelope = JSON.parse(body)
  } catch {
    return ''
  }
  const msg = envelope && typeof envelope === 'object' ? (envelope as Partial<Envelope<unknown>>).msg : undefined
  return typeof msg === 'string' ? msg.trim() : ''
}

/** Tells the user why the service refused a request, when it said why. */
async function showRefusal(body: unknown): Promise<void> {
  const message = await serviceMessage(body)
  if (message) toast.error(message)
}

/** Envelope codes that are no refusal: success, and "not signed in" (handled by the expiry step). */
function refusedCode(body: unknown): number | null {
  if (!body || typeof body !== 'object') return null
  const code = (body as Partial<Envelope<unknown>>).code
  return typeof code === 'number' && code >= 400 && code !== 401 ? code : null
}

let expiryPending = false

/** Reacts once to a burst of not-signed-in answers: one warning, one trip to sign-in. */
export function handleExpiry(): void {
  if (expiryPending) return
  expiryPending = true
  toast.warning('登录已过期，请重新登录')
  setTimeout(async () => {
    expiryPending = false
    try {
      await deps.deleteAuthData('token')
    } catch (e) {
      console.error('[auth] 删除过期 token 失败', e)
    }
    if (!deps.navigateToLogin) return
    try {
      await deps.navigateToLogin()
    } catch (e) {
      console.error('[auth] 跳转登录页失败', e)
    }
  }, EXPIRY_DELAY_MS)
}

export function resetExpiryForTests(): void {
  expiryPending = false
}

function isTimeout(error: AxiosError): boolean {
  return error.code === AxiosError.ECONNABORTED || error.code === AxiosError.ETIMEDOUT
}

function wait(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms))
}

function install(instance: AxiosInstance, yieldBody: boolean): AxiosInstance {
  instance.interceptors.request.use(async (config: RetryConfig) => {
    let token: string | undefined
    try {
      token = await deps.getToken()
    } catch (e) {
      throw new StorageReadError(e)
    }
    if (token) config.headers.set('Authorization', token)
    else config.headers.delete('Authorization')
    config.__retryCount ??= 0
    return config
  })

  instance.interceptors.response.use(
    async (response) => {
      const body = response.data
      if (body && typeof body === 'object' && (body as Partial<Envelope<unknown>>).code === 401) handleExpiry()
      const refused = refusedCode(body)
      if (refused !== null) {
        await showRefusal(body)
        throw new ServiceRefusal(refused, await serviceMessage(body))
      }
      if (yieldBody) return body
      return body && typeof body === 'object' ? (body as Partial<Envelope<unknown>>).data : undefined
    },
    async (error: unknown) => {
      if (error instanceof StorageReadError) {
        toast.error(NETWORK_MESSAGE)
        throw error
      }
      if (!axios.isAxiosError(error) || axios.isCancel(error)) throw error
      const status = error.response?.status
      if (status === 401 || status === 403) {
        handleExpiry()
        throw error
      }
      const config = error.config as RetryConfig | undefined
      const retryable = !error.response || (status !== undefined && status >= 500) || isTimeout(error)
      if (retryable && config && (config.__retryCount ?? 0) < MAX_RESENDS) {
        config.__retryCount = (config.__retryCount ?? 0) + 1
        await wait(500 * 2 ** config.__retryCount)
        return instance(config)
      }
      // The service's own words for a refusal (a field too long, a name
      // already taken) are the user's only clue: they are shown once, here,
      // for every page.
      if (!error.response) toast.error(NETWORK_MESSAGE)
      else await showRefusal(error.response.data)
      throw error
    },
  )
  return instance
}

function createInstance(yieldBody: boolean): AxiosInstance {
  return install(
    axios.create({
      baseURL: runtimeConfig().serviceUrl,
      timeout: REQUEST_TIMEOUT_MS,
      headers: { 'Content-Type': 'application/json' },
    }),
    yieldBody,
  )
}

/** Yields the envelope's `data`. */
export const dataClient = createInstance(false)
/** Yields the whole reply body. */
export const envelopeClient = createInstance(true)

/** One call of an endpoint function, as a transport carries it. */
export interface ServiceCall {
  method: 'GET' | 'POST'
  /** A path of the task service: "/web/getTasks". */
  path: string
  /** The JSON body of a POST. */
  body?: object
  /** What the call resolves with: the envelope's `data`, the whole envelope, or the reply as a binary object. */
  yields: 'data' | 'envelope' | 'blob'
}

/**
 * How a window reaches the task service: carries one call and resolves with
 * what the call yields, or rejects. What a reply holds is the endpoint
 * functions' to say.
 */
export type Transport = (call: ServiceCall) => Promise<unknown>

/** The main window's transport: the shared interceptors' toasts, resends and expiry handling. */
export const httpTransport: Transport = (call) => {
  const client = call.yields === 'data' ? dataClient : envelopeClient
  if (call.method === 'GET') return client.get(call.path)
  return client.post(call.path, call.body ?? {}, call.yields === 'blob' ? { responseType: 'blob' } : {})
}

let transport: Transport = httpTransport

/** Chooses the window's transport; called once at start-up, and by tests. */
export function setTransport(next: Transport): void {
  transport = next
}

/**
 * One task-service path: sends `Request` and resolves with `Reply`, or null
 * where a not-signed-in envelope carried no data.
 */
export type Endpoint<Request, Reply> = (payload?: Request) => Promise<Reply | null>

function endpoint<Request extends object, Reply>(path: string, yields: ServiceCall['yields']): Endpoint<Request, Reply> {
  return (payload) => transport({ method: 'POST', path, body: payload ?? {}, yields }) as Promise<Reply | null>
}

/** A path whose call resolves with the envelope's `data`. */
export function dataEndpoint<Request extends object, Reply>(path: string): Endpoint<Request, Reply> {
  return endpoint(path, 'data')
}

/** A path whose call resolves with the whole envelope. */
export function envelopeEndpoint<Request extends object, Reply extends Envelope<unknown>>(path: string): Endpoint<Request, Reply> {
  return endpoint(path, 'envelope')
}

/** A path that answers a file, which the call resolves with. */
export function fileEndpoint<Request extends object>(path: string): Endpoint<Request, Blob> {
  return endpoint(path, 'blob')
}

/** A GET path without a body; resolves with the envelope's `data`. */
export function getEndpoint<Reply>(path: string): () => Promise<Reply | null> {
  return () => transport({ method: 'GET', path, yields: 'data' }) as Promise<Reply | null>
}
