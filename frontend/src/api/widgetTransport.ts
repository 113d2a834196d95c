// The transport of a widget window. A widget window has no session storage of
// its own, so the token comes from the host's relay on every request; there
// are no retries, no toasts and no trip to the sign-in page (the widget has
// none): a failure is simply reported to the caller, as a WidgetRequestError
// whose message the widget shows.
import { runtimeConfig } from '@/runtime/config'
import { callWidgetService, widgetService } from '@/runtime/host'
import type { ServiceCall, Transport } from './client'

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

export interface WidgetTransportOptions {
  /** The relayed session token; "" when no one is signed in. @default the host's WidgetService.GetAuthToken */
  getToken?: () => Promise<string>
  /** The task service's base address. @default runtimeConfig().serviceUrl */
  baseUrl?: () => string
  fetch?: typeof fetch
  /** @default 10000 */
  timeoutMs?: number
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null
}

/** The envelope's `data`; a body that is not an object is the result itself. */
export function replyData(body: unknown): unknown {
  return isObject(body) ? body.data : body
}

/** The rows of a page of records (`data` holding a `data` array); anything else as it is. */
export function pageRows(data: unknown): unknown {
  return isObject(data) && Array.isArray(data.data) ? data.data : data
}

function envelopeMessage(body: unknown): string {
  return isObject(body) && typeof body.msg === 'string' ? body.msg.trim() : ''
}

function failure(status: number, body: unknown): WidgetRequestError {
  if (status === 401) return new WidgetRequestError(NOT_SIGNED_IN, status)
  return new WidgetRequestError(envelopeMessage(body) || `服务返回 ${status}`, status)
}

export function createWidgetTransport(options: WidgetTransportOptions = {}): Transport {
  const getToken = options.getToken ?? (() => callWidgetService(widgetService(), 'GetAuthToken'))
  const baseUrl = options.baseUrl ?? (() => runtimeConfig().serviceUrl)
  const timeoutMs = options.timeoutMs ?? WIDGET_REQUEST_TIMEOUT_MS

  async function token(): Promise<string> {
    try {
      const value = await getToken()
      return typeof value === 'string' ? value : ''
    } catch (e) {
      console.warn('[widget] 取 token 失败', e)
      return ''
    }
  }

  return async function send(call: ServiceCall): Promise<unknown> {
    const auth = await token()
    if (!auth) throw new WidgetRequestError(NOT_SIGNED_IN, 401)
    const fetchReply = options.fetch ?? fetch
    const abort = new AbortController()
    const timer = setTimeout(() => abort.abort(), timeoutMs)
    let status: number
    let ok: boolean
    let text = ''
    let file: Blob | undefined
    try {
      const res = await fetchReply(baseUrl() + call.path, {
        method: call.method,
        headers: { 'Content-Type': 'application/json', Authorization: auth },
        ...(call.method === 'POST' ? { body: JSON.stringify(call.body ?? {}) } : {}),
        signal: abort.signal,
      })
      status = res.status
      ok = res.ok
      if (ok && call.yields === 'blob') file = await res.blob()
      else text = await res.text()
    } catch (e) {
      if (abort.signal.aborted) throw new WidgetRequestError('请求超时')
      throw new WidgetRequestError('网络连接失败：' + (e instanceof Error ? e.message : String(e)))
    } finally {
      clearTimeout(timer)
    }
    if (file) return file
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
    return call.yields === 'data' ? replyData(reply) : reply
  }
}
