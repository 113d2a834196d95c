import { afterEach, describe, expect, it, vi } from 'vitest'
import { effectScope } from 'vue'

const toasts = vi.hoisted(() => ({ success: vi.fn(), warning: vi.fn(), info: vi.fn(), error: vi.fn() }))
vi.mock('@/utils/toast', () => ({ toast: toasts }))

import { useWidgets } from './useWidgets'
import { pushTokenOnce, useTokenPush } from './useTokenPush'
import { signOut } from './signOut'
import { isPaletteShortcut } from './usePaletteShortcut'
import { WidgetState } from '@/runtime/records'

afterEach(() => {
  vi.useRealTimers()
  vi.clearAllMocks()
  vi.restoreAllMocks()
})

const state = (kind: string, open: boolean) => new WidgetState({ kind, title: kind, open })

describe('widget toggle', () => {
  it('re-opens a widget the host still lists as open after toggling it, and refreshes twice', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const calls: string[] = []
    const host = {
      ListWidgets: vi.fn(async () => (calls.push('list'), [state('todo', true)])),
      ToggleWidget: vi.fn(async (k: string) => void calls.push(`toggle:${k}`)),
      OpenWidget: vi.fn(async (k: string) => void calls.push(`open:${k}`)),
    }
    const { refresh, toggle, widgets } = useWidgets({ host: () => host })
    await refresh()
    calls.length = 0
    await toggle('todo')
    expect(calls).toEqual(['toggle:todo', 'list', 'open:todo', 'list'])
    expect(widgets.value[0].open).toBe(true)
  })

  it('a closed widget is only toggled', async () => {
    const host = {
      ListWidgets: vi.fn(async () => [state('memo', true)]),
      ToggleWidget: vi.fn(async () => {}),
      OpenWidget: vi.fn(async () => {}),
    }
    const { toggle } = useWidgets({ host: () => host })
    await toggle('memo')
    expect(host.OpenWidget).not.toHaveBeenCalled()
    expect(host.ListWidgets).toHaveBeenCalledTimes(1)
  })

  it.each([
    ['no host', undefined, ['warning', '当前环境不支持桌面浮窗']],
    ['a failing host', { ToggleWidget: async () => Promise.reject(new Error('unknown widget kind')) }, ['error', '浮窗操作失败：unknown widget kind']],
  ])('%s is reported with a toast', async (_name, host, [kind, message]) => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const { toggle } = useWidgets({ host: () => host })
    await toggle('todo')
    expect(toasts[kind as 'warning' | 'error']).toHaveBeenCalledWith(message)
  })

  it('a failing list refresh keeps the last list', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    let fail = false
    const host = { ListWidgets: async () => (fail ? Promise.reject(new Error('x')) : [state('todo', false)]) }
    const { refresh, widgets } = useWidgets({ host: () => host })
    await refresh()
    fail = true
    await refresh()
    expect(widgets.value).toHaveLength(1)
  })
})

describe('token push', () => {
  it.each([
    ['a valid token is pushed', 'tok', ['tok']],
    ['the text "undefined" is not pushed', 'undefined', []],
    ['no token is not pushed', undefined, []],
  ])('%s', async (_name, token, pushed) => {
    const SetAuthToken = vi.fn(async () => {})
    await pushTokenOnce({ readToken: async () => token, host: () => ({ SetAuthToken }) })
    expect(SetAuthToken.mock.calls.map((c: unknown[]) => c[0])).toEqual(pushed)
  })

  it('pushes at once and every 300 s, and stops with its scope', async () => {
    vi.useFakeTimers()
    const SetAuthToken = vi.fn(async () => {})
    const options = { readToken: async () => 'tok', host: () => ({ SetAuthToken }) }
    // Two sign-ins after each other: the first layout's timer must be gone.
    for (let i = 0; i < 2; i++) {
      const scope = effectScope()
      scope.run(() => useTokenPush(options))
      await vi.advanceTimersByTimeAsync(0)
      scope.stop()
    }
    const scope = effectScope()
    scope.run(() => useTokenPush(options))
    await vi.advanceTimersByTimeAsync(600_000)
    expect(SetAuthToken).toHaveBeenCalledTimes(2 + 3)
    scope.stop()
    await vi.advanceTimersByTimeAsync(600_000)
    expect(SetAuthToken).toHaveBeenCalledTimes(5)
  })
})

describe('sign-out', () => {
  it('runs every step even when the earlier ones fail', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const push = vi.fn(async () => undefined)
    await signOut({
      router: { push } as never,
      readToken: async () => 'tok',
      endSession: async () => Promise.reject(new Error('offline')),
      clear: async () => Promise.reject(new Error('idb')),
      host: () => ({ SetAuthToken: async () => Promise.reject(new Error('host')) }),
    })
    expect(push).toHaveBeenCalledWith('/login')
    expect(toasts.success).toHaveBeenCalledWith('注销成功')
    expect(console.error).toHaveBeenCalledWith('[logout] clearAuthData 失败', expect.any(Error))
    expect(console.warn).toHaveBeenCalledWith('[widget] 清除 token 失败', expect.any(Error))
    expect(console.warn).toHaveBeenCalledWith('[logout] 服务端会话未能结束', expect.any(Error))
  })

  it('ends the session on the service with the token read before it is cleared, without waiting for it', async () => {
    const events: string[] = []
    let answer = () => {}
    const endSession = vi.fn((token: string) => {
      events.push(`end ${token}`)
      return new Promise<void>((resolve) => (answer = resolve))
    })
    const done = signOut({
      router: { push: async () => void events.push('push') } as never,
      readToken: async () => 'tok-1',
      endSession,
      clear: async () => void events.push('clear'),
      host: () => ({ SetAuthToken: async () => {} }),
    })
    await vi.waitFor(() => expect(toasts.success).toHaveBeenCalledWith('注销成功'))
    expect(events).toEqual(['end tok-1', 'clear', 'push'])
    answer()
    await done
  })

  it('sends nothing to the service when no one is signed in', async () => {
    const endSession = vi.fn(async () => {})
    await signOut({
      router: { push: async () => undefined } as never,
      readToken: async () => undefined,
      endSession,
      clear: async () => {},
    })
    expect(endSession).not.toHaveBeenCalled()
  })

  it('clears the host token with the empty text', async () => {
    const SetAuthToken = vi.fn(async () => {})
    await signOut({
      router: { push: async () => undefined } as never,
      readToken: async () => undefined,
      clear: async () => {},
      host: () => ({ SetAuthToken }),
    })
    expect(SetAuthToken).toHaveBeenCalledWith('')
  })
})

describe('command palette shortcut', () => {
  it.each([
    [{ key: 'k', ctrlKey: true }, true],
    [{ key: 'K', metaKey: true }, true],
    [{ key: 'F', ctrlKey: true, shiftKey: true }, true],
    [{ key: 'f', ctrlKey: true }, false],
    [{ key: 'k' }, false],
  ])('%j opens: %s', (init, expected) => {
    expect(isPaletteShortcut(new KeyboardEvent('keydown', init))).toBe(expected)
  })
})
