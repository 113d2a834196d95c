import { afterEach, describe, expect, it, vi } from 'vitest'
import { configureClient, handleExpiry, resetExpiryForTests, setTransport, EXPIRY_DELAY_MS } from '@/api/client'
import { getTasks } from '@/api'
import { connectService } from './bootstrap'

vi.mock('@/utils/toast', () => ({ toast: { success: vi.fn(), warning: vi.fn(), info: vi.fn(), error: vi.fn() } }))

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
  delete window.bound
})

describe('connecting a window to the task service', () => {
  it('a widget window sends its calls with the token the host relays', async () => {
    window.bound = { WidgetService: { GetAuthToken: vi.fn(async () => 'relayed') } } as never
    const fetchMock = vi.fn(async () => new Response(JSON.stringify({ code: 200, data: { data: [], recordCounts: 0 } })))
    vi.stubGlobal('fetch', fetchMock)
    connectService('#/widget/todo', vi.fn())
    expect(await getTasks({ status: '1' })).toEqual({ data: [], recordCounts: 0 })
    expect(fetchMock).toHaveBeenCalledTimes(1)
    expect((fetchMock.mock.calls[0] as unknown[])[1]).toMatchObject({ headers: { Authorization: 'relayed' } })
  })

  it('another window keeps its transport and goes to sign-in through the handler it gave', async () => {
    vi.useFakeTimers()
    const kept = vi.fn(async () => null)
    setTransport(kept)
    const toSignIn = vi.fn()
    connectService('#/N0101', toSignIn)
    await getTasks({ status: '1' })
    expect(kept).toHaveBeenCalledTimes(1)
    configureClient({ deleteAuthData: vi.fn(async () => {}) })
    resetExpiryForTests()
    handleExpiry()
    await vi.advanceTimersByTimeAsync(EXPIRY_DELAY_MS)
    expect(toSignIn).toHaveBeenCalledTimes(1)
  })
})
