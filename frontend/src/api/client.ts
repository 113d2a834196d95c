// The service client: two axios instances over the task service that share
// the interceptors below and differ only in what a call yields (the envelope's
// `data`, or the whole reply body).
import axios, { AxiosError, type AxiosInstance, type AxiosRequestConfig, type InternalAxiosRequestConfig } from 'axios'
import { runtimeConfig } from '@/runtime/config'
import { getToken, deleteAuthData } from '@/utils/storage/authStorage'
import { toast } from '@/utils/toast'

export const REQUEST_TIMEOUT_MS = 10_000
export const MAX_RESENDS = 2
export const EXPIRY_DELAY_MS = 800
const NETWORK_MESSAGE = '网络连接失败，请检查网络后重试'

export interface Envelope<T = unknown> {
  code: number
  data: T
  msg?: string
  [key: string]: unknown
}

type RetryConfig = InternalAxiosRequestConfig & { __retryCount?: number }

/** What the client needs from the rest of the application; replaced in tests. */
export interface ClientDeps {
  getToken: () => Promise<string | undefined>
  deleteAuthData: (id: string) => Promise<void>
  navigateToLogin: () => unknown
}

const deps: ClientDeps = {
  getToken: () => getToken(),
  deleteAuthData,
  navigateToLogin: async () => (await import('@/router')).router.push('/login'),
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
    (response) => {
      const body = response.data
      if (body && typeof body === 'object' && (body as Envelope).code === 401) handleExpiry()
      if (yieldBody) return body
      return body && typeof body === 'object' ? (body as Envelope).data : undefined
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
      if (!error.response) toast.error(NETWORK_MESSAGE)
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

export type Endpoint<R = any> = (payload?: unknown) => Promise<R>

export function dataEndpoint<R = any>(path: string, options: AxiosRequestConfig = {}): Endpoint<R> {
  return (payload) => dataClient.post(path, payload ?? {}, options) as unknown as Promise<R>
}

export function envelopeEndpoint<R = Envelope>(path: string, options: AxiosRequestConfig = {}): Endpoint<R> {
  return (payload) => envelopeClient.post(path, payload ?? {}, options) as unknown as Promise<R>
}
