import { afterEach, describe, expect, it, vi } from 'vitest'
import { createWidgetTransport, NOT_SIGNED_IN, pageRows, replyData } from './widgetTransport'

function replying(body: unknown, status = 200) {
  return vi.fn(async (_url: string, _init: RequestInit) =>
    new Response(typeof body === 'string' ? body : JSON.stringify(body), { status }),
  )
}

/** Posts through the widget transport as a data endpoint does. */
function helper(fetchMock: ReturnType<typeof vi.fn>, token: () => Promise<string> = async () => 'tok-1') {
  const transport = createWidgetTransport({ getToken: token, baseUrl: () => 'http://svc.test', fetch: fetchMock as unknown as typeof fetch })
  return (path: string, body: object) => transport({ method: 'POST', path, body, yields: 'data' })
}

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('widget request helper', () => {
  it('posts JSON to the service with the bare token and answers the unwrapped data', async () => {
    const fetchMock = replying({ code: 200, data: { id: 7, name: 'x' }, msg: 'ok' })
    const result = await helper(fetchMock)('/web/insertTasks', { name: 'x', status: '1', priority: '' })
    expect(result).toEqual({ id: 7, name: 'x' })
    const [url, init] = fetchMock.mock.calls[0]
    expect(url).toBe('http://svc.test/web/insertTasks')
    expect(init.method).toBe('POST')
    expect(init.headers).toEqual({ 'Content-Type': 'application/json', Authorization: 'tok-1' })
    expect(JSON.parse(init.body as string)).toEqual({ name: 'x', status: '1', priority: '' })
  })

  it.each([
    { case: 'an empty token', token: async () => '' },
    { case: 'a failing token relay', token: async () => Promise.reject(new Error('WidgetService 不可用')) },
  ])('fails as not signed in without sending anything on $case', async ({ token }) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const fetchMock = replying({ code: 200, data: [] })
    await expect(helper(fetchMock, token)('/web/getTasks', {})).rejects.toThrow(NOT_SIGNED_IN)
    expect(fetchMock).not.toHaveBeenCalled()
    if (warn.mock.calls.length) expect(warn.mock.calls[0][0]).toBe('[widget] 取 token 失败')
  })

  it.each([
    { case: '401 with the service message', status: 401, body: { code: 401, data: null, msg: '请先登录' }, message: NOT_SIGNED_IN },
    { case: '404 with a message', status: 404, body: { code: 404, data: null, msg: '任务不存在' }, message: '任务不存在' },
    { case: '500 without a body', status: 500, body: '', message: '服务返回 500' },
    { case: '400 with text', status: 400, body: 'bad', message: '服务返回 400' },
    { case: 'a failing code under 200', status: 200, body: { code: 400, data: null, msg: 'name 过长' }, message: 'name 过长' },
    { case: 'code 401 under 200', status: 200, body: { code: 401, data: null, msg: '' }, message: NOT_SIGNED_IN },
  ])('rejects $case', async ({ status, body, message }) => {
    await expect(helper(replying(body, status))('/web/updateTasks', { id: 1 })).rejects.toThrow(message)
  })

  it('gives up after 10 s without a reply', async () => {
    vi.useFakeTimers()
    const fetchMock = vi.fn(
      (_url: string, init: RequestInit) =>
        new Promise<Response>((_resolve, reject) => {
          init.signal!.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))
        }),
    )
    const pending = expect(helper(fetchMock)('/web/getTasks', {})).rejects.toThrow('请求超时')
    await vi.advanceTimersByTimeAsync(9_999)
    expect(fetchMock.mock.calls[0][1].signal!.aborted).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    await pending
    expect(fetchMock).toHaveBeenCalledTimes(1)
  })

  it('reports a network failure once, without retrying', async () => {
    const fetchMock = vi.fn(async () => Promise.reject(new TypeError('Failed to fetch')))
    await expect(helper(fetchMock)('/web/getTasks', {})).rejects.toThrow(/网络连接失败/)
    expect(fetchMock).toHaveBeenCalledTimes(1)
  })
})

describe('what a call yields', () => {
  const transport = (fetchMock: ReturnType<typeof vi.fn>) =>
    createWidgetTransport({ getToken: async () => 'tok-1', baseUrl: () => 'http://svc.test', fetch: fetchMock as unknown as typeof fetch })

  it('an envelope call yields the whole body, a data call its data', async () => {
    const body = { code: 200, data: [{ date: '2026-05-01', dataArray: '[]' }], data1: [], data2: [] }
    for (const [yields, result] of [['envelope', body], ['data', body.data]] as const) {
      expect(await transport(replying(body))({ method: 'POST', path: '/web/getLast3MonthAbstractTasks', body: {}, yields })).toEqual(result)
    }
  })

  it('a file call yields the reply as a binary object, and a refused one the service message', async () => {
    const file = vi.fn(async () => new Response(new Blob(['xlsx-bytes'])))
    const answer = await transport(file)({ method: 'POST', path: '/web/exportTasksByExcel', body: {}, yields: 'blob' })
    expect(answer).toBeInstanceOf(Blob)
    expect(await (answer as Blob).text()).toBe('xlsx-bytes')
    const refused = replying({ code: 400, data: null, msg: '导出失败' }, 400)
    await expect(transport(refused)({ method: 'POST', path: '/web/exportTasksByExcel', body: {}, yields: 'blob' })).rejects.toThrow('导出失败')
  })

  it('a GET carries no body', async () => {
    const fetchMock = replying({ code: 200, data: { data: '<svg/>', text: 'AB3K' } })
    expect(await transport(fetchMock)({ method: 'GET', path: '/web/getCaptcha', yields: 'data' })).toEqual({ data: '<svg/>', text: 'AB3K' })
    const [url, init] = fetchMock.mock.calls[0]
    expect(url).toBe('http://svc.test/web/getCaptcha')
    expect(init.method).toBe('GET')
    expect(init.body).toBeUndefined()
  })

  it("takes the token from the host's widget service by default", async () => {
    window.bound = { WidgetService: { GetAuthToken: vi.fn(async () => 'relayed') } } as never
    try {
      const fetchMock = replying({ code: 200, data: null })
      await createWidgetTransport({ baseUrl: () => 'http://svc.test', fetch: fetchMock as unknown as typeof fetch })({
        method: 'POST', path: '/web/getTasks', body: {}, yields: 'data',
      })
      expect(fetchMock.mock.calls[0][1].headers).toMatchObject({ Authorization: 'relayed' })
    } finally {
      delete window.bound
    }
  })
})

describe('reply unwrapping', () => {
  it.each([
    { case: 'a page of records', body: { code: 200, data: { data: [{ id: 1 }], recordCounts: 1 } }, result: [{ id: 1 }] },
    { case: 'a record', body: { code: 200, data: { id: 2, name: 'a' } }, result: { id: 2, name: 'a' } },
    { case: 'data whose data is no array', body: { data: { data: 'x' } }, result: { data: 'x' } },
    { case: 'null data', body: { code: 200, data: null }, result: null },
    { case: 'no data member', body: { code: 200 }, result: undefined },
    { case: 'a text body', body: 'plain', result: 'plain' },
    { case: 'a number body', body: 3, result: 3 },
  ])('$case', ({ body, result }) => {
    expect(pageRows(replyData(body))).toEqual(result)
  })
})
