// The host bridge script runs as a classic script; each test runs it afresh
// in a window of its own.
import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { Window } from 'happy-dom'

const source = readFileSync(resolve(import.meta.dirname, '../public/js/host-bridge.js'), 'utf8')

type Win = Window & Record<string, any>

function runBridge(setup: (win: Win) => void = () => {}): Win {
  const win = new Window() as Win
  setup(win)
  new Function('window', source)(win)
  return win
}

function withHost(win: Win, appService: Record<string, unknown> = {}) {
  win.bound = { AppService: { GetSystemInfo: async () => ({ appVersion: '', appId: 'other' }), ...appService } }
}

// Every bridge starts a readiness loop on the global timers; a fake clock per
// test, cleared afterwards, keeps one test's loop from firing in the next.
const windows: Win[] = []
beforeEach(() => {
  vi.useFakeTimers()
})
afterEach(async () => {
  vi.clearAllTimers()
  vi.useRealTimers()
  vi.restoreAllMocks()
  for (const w of windows.splice(0)) await w.happyDOM.close()
})

function bridge(setup?: (win: Win) => void) {
  const win = runBridge(setup)
  windows.push(win)
  return win
}

describe('globals and fallbacks without bound services', () => {
  it('publishes the four globals, api and electronAPI being one object', () => {
    const win = bridge()
    expect(win.api).toBe(win.electronAPI)
    expect(typeof win.appAPI.checkUpdate).toBe('function')
    expect(typeof win.notificationAPI.show).toBe('function')
  })

  it.each([
    ['minimizeWindow', [], true],
    ['maximizeWindow', [], true],
    ['toggleWindow', [], false],
    ['toggleWindowTop', [], false],
    ['setAlwaysOnTop', [1], true],
    ['setAlwaysOnTop', [0], false],
    ['isWindowMaximized', [], false],
    ['getSystemInfo', [], null],
    ['openURL', ['https://x'], false],
    ['checkUpdate', [], { ok: false, message: '当前环境不支持' }],
    ['downloadUpdate', [], { ok: false, message: '当前环境不支持' }],
    ['quitAndInstall', [], false],
  ])('%s(%j) resolves its fallback', async (name, args, expected) => {
    const win = bridge()
    await expect(win.api[name](...args)).resolves.toEqual(expected)
  })

  it('minimizeWindow does not look for the native runtime before the services exist', async () => {
    const minimise = vi.fn()
    const win = bridge((w) => (w.runtime = { WindowMinimise: minimise }))
    await expect(win.api.minimizeWindow()).resolves.toBe(true)
    expect(minimise).not.toHaveBeenCalled()
  })

  it('notification functions resolve true', async () => {
    const win = bridge()
    await expect(win.notificationAPI.show({})).resolves.toBe(true)
    await expect(win.notificationAPI.isSupported()).resolves.toBe(true)
  })
})

describe('with bound services', () => {
  it('toggleWindow answers true then false, calling maximise then unmaximise', async () => {
    const calls: string[] = []
    const win = bridge((w) => {
      withHost(w)
      w.runtime = { WindowMaximise: () => calls.push('max'), WindowUnmaximise: () => calls.push('unmax') }
    })
    expect(await win.api.toggleWindow()).toBe(true)
    expect(await win.api.toggleWindow()).toBe(false)
    expect(calls).toEqual(['max', 'unmax'])
  })

  it.each([
    ['the version in the page config', { version: '2.3.4' }, '2.3.4'],
    ['nothing without a page config', undefined, ''],
  ])('getSystemInfo keeps the bridge appId and falls back to %s', async (_, config, version) => {
    const win = bridge((w) => {
      w.__LUMENO_CONFIG__ = config
      withHost(w)
    })
    await expect(win.appAPI.getSystemInfo()).resolves.toMatchObject({ appId: 'cn.orvane.task', appVersion: version })
  })

  it('a failing call is logged and answered with the fallback', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const win = bridge((w) => withHost(w, { DownloadUpdate: async () => Promise.reject(new Error('boom')) }))
    await expect(win.appAPI.downloadUpdate()).resolves.toEqual({ ok: false, message: '当前环境不支持' })
    expect(warn).toHaveBeenCalled()
  })

  it('opens folders as file addresses with forward slashes through the native runtime', async () => {
    const open = vi.fn(async () => undefined)
    const win = bridge((w) => {
      withHost(w)
      w.runtime = { BrowserOpenURL: open }
    })
    await expect(win.appAPI.openFolder('C:\\Users\\me')).resolves.toBe(true)
    expect(open).toHaveBeenCalledWith('file://C:/Users/me')
  })

  it('notifications go to the native runtime with title and body', async () => {
    const notify = vi.fn(async () => true)
    const win = bridge((w) => {
      withHost(w)
      w.runtime = { Notification: notify }
    })
    await win.notificationAPI.showSuccess('完成', '番茄钟结束')
    await win.notificationAPI.show({ title: 'T' })
    expect(notify.mock.calls).toEqual([[{ title: '完成', body: '番茄钟结束' }], [{ title: 'T', body: '' }]])
  })
})

describe('checkUpdate mapping', () => {
  it.each([
    ['no answer', null, { ok: false, updateInfo: null, message: '' }],
    ['ok without a release', { ok: true, message: '当前已是最新版本' }, { ok: true, updateInfo: null, message: '当前已是最新版本' }],
    ['a failure', { ok: false, message: 'x', updateInfo: { version: '2' } }, { ok: false, updateInfo: null, message: 'x' }],
  ])('%s', async (_name, answer, expected) => {
    const win = bridge((w) => withHost(w, { CheckUpdate: async () => answer }))
    await expect(win.appAPI.checkUpdate()).resolves.toEqual(expected)
  })

  it.each([
    ['a text with CRLF and blank lines', 'word\r\n\r\n  word  ', ['word', 'word']],
    ['a list with empty entries', ['a', '', 'b'], ['a', 'b']],
    ['no notes', undefined, []],
  ])('a release with %s', async (_name, notes, expected) => {
    const release = { version: '1.1.0', notes, publishedAt: '2026-01-02' }
    const win = bridge((w) => withHost(w, { CheckUpdate: async () => ({ ok: true, message: '', updateInfo: release }) }))
    await expect(win.appAPI.checkUpdate()).resolves.toEqual({
      ok: true,
      updateInfo: release,
      message: '',
      notes: expected,
      pub_date: '2026-01-02',
      platforms: { 'windows-x86_64': { url: '' } },
    })
  })
})

describe('quick-add key', () => {
  function press(win: Win, init: Record<string, unknown>) {
    const event = new win.KeyboardEvent('keydown', { cancelable: true, ...init })
    win.dispatchEvent(event)
    return event
  }

  it('calls every subscriber in order, and only those still subscribed', () => {
    const win = bridge()
    const calls: string[] = []
    const stopFirst = win.api.onQuickAdd(() => calls.push('first'))
    win.api.onQuickAdd(() => calls.push('second'))
    expect(press(win, { key: 'A', ctrlKey: true, shiftKey: true }).defaultPrevented).toBe(true)
    stopFirst()
    press(win, { key: 'a', ctrlKey: true, shiftKey: true })
    press(win, { key: 'a', ctrlKey: true })
    expect(calls).toEqual(['first', 'second', 'second'])
  })
})

describe('readiness', () => {
  it('becomes ready once the services appear, relays update events and takes the host version', async () => {
    vi.useFakeTimers()
    const listeners: Record<string, (payload: unknown) => void> = {}
    const win = bridge((w) => {
      w.runtime = { EventsOn: (name: string, cb: (p: unknown) => void) => (listeners[name] = cb) }
    })
    const progress: unknown[] = []
    const stop = win.api.onUpdateDownloadProgress((p: unknown) => progress.push(p))
    const versions = ['9.8.7', '']
    win.bound = { AppService: { GetSystemInfo: async () => ({ appVersion: versions.shift() ?? '', appId: 'x' }) } }
    await vi.advanceTimersByTimeAsync(60)
    expect(Object.keys(listeners).sort()).toEqual(
      ['update-available', 'update-download-progress', 'update-downloaded', 'update-error'].sort(),
    )
    listeners['update-download-progress']({ percent: 40 })
    stop()
    listeners['update-download-progress']({ percent: 80 })
    expect(progress).toEqual([{ percent: 40 }])
    // The host's version was kept: a later answer without one falls back to it.
    await expect(win.appAPI.getSystemInfo()).resolves.toMatchObject({ appVersion: '9.8.7', appId: 'cn.orvane.task' })
  })

  it('gives up with a warning after 3 s without services', async () => {
    vi.useFakeTimers()
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    bridge()
    await vi.advanceTimersByTimeAsync(3100)
    expect(warn).toHaveBeenCalledTimes(1)
  })
})
