import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { AxiosError, type AxiosAdapter, type InternalAxiosRequestConfig } from 'axios'

const toasts = vi.hoisted(() => ({ success: vi.fn(), warning: vi.fn(), info: vi.fn(), error: vi.fn() }))
vi.mock('@/utils/toast', () => ({ toast: toasts }))

import { configureClient, dataClient, envelopeClient, httpTransport, resetExpiryForTests, setTransport, type ServiceCall } from './client'
import { exportTasksByExcel, getCaptcha, getTasks, batchUpdateTasks } from './index'

type Reply = { status: number; data?: unknown } | 'no-reply' | 'timeout'

/** A fake transport answering each attempt from a script; records what was sent. */
function script(replies: Reply[]) {
  const sent: { url?: string; method?: string; auth: unknown; at: number; retry: unknown }[] = []
  const adapter: AxiosAdapter = async (config: InternalAxiosRequestConfig) => {
    sent.push({
      url: config.url,
      method: config.method,
      auth: config.headers.get('Authorization'),
      at: Date.now(),
      retry: (config as { __retryCount?: number }).__retryCount,
    })
    const reply = replies.length > 1 ? replies.shift()! : replies[0]
    if (reply === 'no-reply') throw new AxiosError('Network Error', AxiosError.ERR_NETWORK, config)
    if (reply === 'timeout') throw new AxiosError('timeout', AxiosError.ECONNABORTED, config)
    const response = { data: reply.data, status: reply.status, statusText: '', headers: {}, config }
    if (reply.status >= 200 && reply.status < 300) return response
    throw new AxiosError('status ' + reply.status, AxiosError.ERR_BAD_RESPONSE, config, null, response)
  }
  dataClient.defaults.adapter = adapter
  envelopeClient.defaults.adapter = adapter
  return sent
}

let token: string | undefined
const navigateToLogin = vi.fn()
const deleteAuthData = vi.fn(async () => {})

beforeEach(() => {
  vi.useFakeTimers()
  token = undefined
  resetExpiryForTests()
  configureClient({ getToken: async () => token, navigateToLogin, deleteAuthData })
})

afterEach(() => {
  vi.useRealTimers()
  vi.clearAllMocks()
})

/** Settles a call while letting fake time run; returns its outcome. */
async function settle<T>(promise: Promise<T>): Promise<{ value?: T; error?: unknown }> {
  const outcome = promise.then((value) => ({ value }), (error) => ({ error }))
  await vi.runAllTimersAsync()
  return outcome
}

describe('results', () => {
  it('the data endpoints yield data, the envelope endpoints the whole body', async () => {
    script([{ status: 200, data: { code: 200, data: [1, 2], data1: ['x'] } }])
    expect((await settle(getTasks({ status: '1' }))).value).toEqual([1, 2])
    expect((await settle(batchUpdateTasks({ key: 'status', value: '7', taskIds: '1' }))).value).toEqual({ code: 200, data: [1, 2], data1: ['x'] })
  })

  it('getCaptcha is a GET without a body', async () => {
    const sent = script([{ status: 200, data: { code: 200, data: { data: '<svg/>', text: 'ab' } } }])
    expect((await settle(getCaptcha())).value).toEqual({ data: '<svg/>', text: 'ab' })
    expect(sent[0]).toMatchObject({ url: '/web/getCaptcha', method: 'get' })
  })

  it('the spreadsheet export resolves with a binary object', async () => {
    const blob = new Blob(['xlsx'])
    script([{ status: 200, data: blob }])
    expect((await settle(exportTasksByExcel({}))).value).toBeInstanceOf(Blob)
  })
})

describe("the window's transport", () => {
  afterEach(() => setTransport(httpTransport))

  it.each<[string, () => Promise<unknown>, ServiceCall]>([
    ['a data endpoint', () => getTasks({ status: '1' }), { method: 'POST', path: '/web/getTasks', body: { status: '1' }, yields: 'data' }],
    ['an envelope endpoint', () => batchUpdateTasks({ key: 'tags', value: 'a', taskIds: '1,2' }), { method: 'POST', path: '/web/batchUpdateTasks', body: { key: 'tags', value: 'a', taskIds: '1,2' }, yields: 'envelope' }],
    ['the file export, without a payload', () => exportTasksByExcel(), { method: 'POST', path: '/web/exportTasksByExcel', body: {}, yields: 'blob' }],
    ['the captcha', () => getCaptcha(), { method: 'GET', path: '/web/getCaptcha', yields: 'data' }],
  ])('carries every call of %s, and its answer is the result', async (_name, call, expected) => {
    const transport = vi.fn(async () => 'answer')
    setTransport(transport)
    expect(await call()).toBe('answer')
    expect(transport.mock.calls).toEqual([[expected]])
  })
})

describe('token header', () => {
  it('is absent without a token and the bare token after sign-in, also on a resend', async () => {
    const sent = script(['no-reply', { status: 200, data: { code: 200, data: null } }])
    const call = getTasks({ status: '1' }).catch(() => {})
    await vi.advanceTimersByTimeAsync(0)
    token = 'fresh-token'
    await settle(call)
    expect(sent.map((s) => s.auth)).toEqual([undefined, 'fresh-token'])
  })

  it('a failure to read the stored token stops the request with the network toast', async () => {
    const sent = script([{ status: 200, data: { code: 200 } }])
    configureClient({ getToken: async () => Promise.reject(new Error('idb broken')) })
    const { error } = await settle(getTasks({ status: '1' }))
    expect(error).toBeTruthy()
    expect(sent).toHaveLength(0)
    expect(toasts.error).toHaveBeenCalledWith('网络连接失败，请检查网络后重试')
  })
})

describe('retries', () => {
  it.each<[string, Reply, boolean]>([
    ['no connection', 'no-reply', true],
    ['a time-out', 'timeout', true],
    ['HTTP 503', { status: 503 }, false],
  ])('%s: three attempts 1 s and 2 s apart, then a rejection', async (_name, reply, networkToast) => {
    const sent = script([reply])
    const { error } = await settle(getTasks({ status: '1' }))
    expect(error).toBeTruthy()
    expect(sent).toHaveLength(3)
    expect(sent[1].at - sent[0].at).toBe(1000)
    expect(sent[2].at - sent[1].at).toBe(2000)
    expect(sent.map((s) => s.retry)).toEqual([0, 1, 2])
    expect(toasts.error).toHaveBeenCalledTimes(networkToast ? 1 : 0)
  })

  it('HTTP 404 is rejected at once, without resend or toast', async () => {
    const sent = script([{ status: 404 }])
    const { error } = await settle(getTasks({ status: '1' }))
    expect(error).toBeTruthy()
    expect(sent).toHaveLength(1)
    expect(toasts.error).not.toHaveBeenCalled()
  })

  it('a resend that succeeds gives the caller the data', async () => {
    script([{ status: 500 }, { status: 200, data: { code: 200, data: 'ok' } }])
    expect((await settle(getTasks({ status: '1' }))).value).toBe('ok')
  })
})

describe('expiry', () => {
  it('three 401 replies within 800 ms give one warning, drop the token and one trip to sign-in', async () => {
    const sent = script([{ status: 401 }])
    const calls = [getTasks({ status: '1' }), getTasks({ status: '1' }), getTasks({ status: '1' })].map((p) => p.catch((e) => e))
    await vi.advanceTimersByTimeAsync(100)
    expect(navigateToLogin).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(800)
    await Promise.all(calls)
    expect(sent).toHaveLength(3)
    expect(toasts.warning).toHaveBeenCalledTimes(1)
    expect(toasts.warning).toHaveBeenCalledWith('登录已过期，请重新登录')
    expect(deleteAuthData).toHaveBeenCalledWith('token')
    expect(deleteAuthData.mock.invocationCallOrder[0]).toBeLessThan(navigateToLogin.mock.invocationCallOrder[0])
    expect(navigateToLogin).toHaveBeenCalledTimes(1)
  })

  it('a 200 reply with code 401 runs the handler and still yields its data', async () => {
    script([{ status: 200, data: { code: 401, data: null } }])
    expect((await settle(getTasks({ status: '1' }))).value).toBeNull()
    expect(toasts.warning).toHaveBeenCalledTimes(1)
    expect(navigateToLogin).toHaveBeenCalledTimes(1)
  })

  it('with no sign-in handler registered, still warns once and drops the token', async () => {
    configureClient({ navigateToLogin: undefined })
    const logged = vi.spyOn(console, 'error')
    script([{ status: 401 }])
    await settle(getTasks({ status: '1' }))
    expect(toasts.warning).toHaveBeenCalledTimes(1)
    expect(deleteAuthData).toHaveBeenCalledWith('token')
    expect(logged).not.toHaveBeenCalled()
  })

  it('403 is treated as not signed in, without resend', async () => {
    const sent = script([{ status: 403 }])
    await settle(getTasks({ status: '1' }))
    expect(sent).toHaveLength(1)
    expect(navigateToLogin).toHaveBeenCalledTimes(1)
  })
})

describe('refusals', () => {
  // Every page relies on this one place to say why the service refused.
  it.each([
    { name: 'a 400 with a message', reply: { status: 400, data: { code: 400, data: null, msg: '任务标题不能超过 200 个字符' } }, shown: '任务标题不能超过 200 个字符' },
    { name: 'a 409 with a message', reply: { status: 409, data: { code: 409, data: null, msg: '标签已存在' } }, shown: '标签已存在' },
    { name: 'a 2xx reply whose envelope refuses', reply: { status: 200, data: { code: 400, data: null, msg: '分类名称不能为空' } }, shown: '分类名称不能为空' },
    { name: 'a 404 without a body', reply: { status: 404 }, shown: null },
    { name: 'a 400 with a blank message', reply: { status: 400, data: { code: 400, msg: '  ' } }, shown: null },
  ])('$name rejects once and shows $shown', async ({ reply, shown }) => {
    const sent = script([reply])
    const { error } = await settle(getTasks({ status: '1' }))
    expect(error).toBeTruthy()
    expect(sent).toHaveLength(1)
    expect(toasts.error.mock.calls).toEqual(shown ? [[shown]] : [])
  })

  it('a 5xx is resent, and its message shown once when the last attempt fails', async () => {
    const sent = script([{ status: 503, data: { code: 503, msg: '服务繁忙' } }])
    await settle(getTasks({ status: '1' }))
    expect(sent).toHaveLength(3)
    expect(toasts.error.mock.calls).toEqual([['服务繁忙']])
  })

  it('reads the message of a refused binary request', async () => {
    script([{ status: 400, data: new Blob([JSON.stringify({ code: 400, msg: '导出失败' })], { type: 'application/json' }) }])
    await settle(exportTasksByExcel({}))
    expect(toasts.error).toHaveBeenCalledWith('导出失败')
  })

  it('a not-signed-in answer shows only the expiry warning', async () => {
    script([{ status: 401, data: { code: 401, msg: '请先登录' } }])
    await settle(getTasks({ status: '1' }))
    expect(toasts.error).not.toHaveBeenCalled()
    expect(toasts.warning).toHaveBeenCalledTimes(1)
  })
})
