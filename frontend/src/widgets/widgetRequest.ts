// The to-do widget's own small client of the task service. A widget window has
// no session storage of its own, so the token comes from the host's relay on
// every request; there are no retries and no trip to the sign-in page (the
// widget has none): a failure is simply reported to the caller.
import { runtimeConfig } from '@/runtime/config'

export const WIDGET_REQUEST_TIMEOUT_MS = 10_000
/** The error text of a request made while no one is signed in. */
export const NOT_SIGNED_IN = '未登录：请先在主窗口登录'

export class WidgetRequestError extends Error {
  constructor(
    message: string,
    /** The reply's HTTP status, or the envelope's code; 0 when no reply came. */
    readonly status = 0,
  ) {
    super(message)
    this.name = 'WidgetRequestError'
  }
}

export interface WidgetRequestOptions {
  /** The relayed session token; "" when no one is signed in. */
  getToken: () => Promise<string>
  /** The task service's base address. @default runtimeConfig().serviceUrl */
  baseUrl?: () => string
  fetch?: typeof fetch
  /** @default 10000 */
  timeoutMs?: number
}

export type WidgetRequest = <T = unknown>(path: string, body: Record<string, unknown>) => Promise<T>

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null
}

/**
 * The result of a reply body: a body that is not an object is the result
 * itself; otherwise its `data`, and for a page of records (`data` holding its
 * own `data` array) that array.
 */
export function unwrapReply(body: unknown): unknown {
  if (!isObject(body)) return body
  const data = body.data
  if (isObject(data) && Array.isArray(data.data)) return data.data
  return data
}

function envelopeMessage(body: unknown): string {
  return isObject(body) && typeof body.msg === 'string' ? body.msg.trim() : ''
}

function failure(status: number, body: unknown): WidgetRequestError {
  if (status === 401) return new WidgetRequestError(NOT_SIGNED_IN, status)
  return new WidgetRequestError(envelopeMessage(body) || `服务返回 ${status}`, status)
}

export function createWidgetRequest(options: WidgetRequestOptions): WidgetRequest {
  const baseUrl = options.baseUrl ?? (() => runtimeConfig().serviceUrl)
  const timeoutMs = options.timeoutMs ?? WIDGET_REQUEST_TIMEOUT_MS

  async function token(): Promise<string> {
    try {
      const value = await options.getToken()
      return typeof value === 'string' ? value : ''
    } catch (e) {
      console.warn('[widget] 取 token 失败', e)
      return ''
    }
  }

  return async function request<T>(path: string, body: Record<string, unknown>): Promise<T> {
    const auth = await token()
    if (!auth) throw new WidgetRequestError(NOT_SIGNED_IN, 401)
    const send = options.fetch ?? fetch
    const abort = new AbortController()
    const timer = setTimeout(() => abort.abort(), timeoutMs)
    let status: number
    let ok: boolean
    let text: string
    try {
      const res = await send(baseUrl() + path, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', Authorization: auth },
        body: JSON.stringify(body),
        signal: abort.signal,
      })
      status = res.status
      ok = res.ok
      text = await res.text()
    } catch (e) {
      if (abort.signal.aborted) throw new WidgetRequestError('请求超时')
      throw new WidgetRequestError('网络连接失败：' + (e instanceof Error ? e.message : String(e)))
    } finally {
      clearTimeout(timer)
    }
    let reply: unknown = text
    try {
      reply = JSON.parse(text)
    } catch {
      // A body that is not JSON stays text; it is the result when the status says success.
    }
    if (!ok) throw failure(status, reply)
    // The service mirrors its HTTP status in the envelope's code; a code that
    // says failure is a failure even under a 200.
    if (isObject(reply) && typeof reply.code === 'number' && (reply.code < 200 || reply.code > 299)) {
      throw failure(reply.code, reply)
    }
    return unwrapReply(reply) as T
  }
}
