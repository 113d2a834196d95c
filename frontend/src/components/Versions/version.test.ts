import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { effectScope } from 'vue'

const toasts = vi.hoisted(() => ({ success: vi.fn(), warning: vi.fn(), info: vi.fn(), error: vi.fn() }))
vi.mock('@/utils/toast', () => ({ toast: toasts }))

import { compareVersions, releaseTime, splitNotes } from './version'
import { useVersions, type VersionsHost } from './useVersions'
import { quitAndInstall as hostRestart, resetRestartForTests, restartIntoUpdate } from './restart'

afterEach(() => {
  vi.useRealTimers()
  vi.clearAllMocks()
  vi.restoreAllMocks()
  resetRestartForTests()
})

describe('version comparison', () => {
  it.each([
    ['v1.2', '1.2.0', 0],
    ['V1.2.0', 'v1.2', 0],
    ['1.10.0', '1.9.9', 1],
    ['1.9.9', '1.10.0', -1],
    ['1.0.2-beta', '1.0.2', 0],
    ['1.0.2-3', '1.0.2', 1],
    ['1.0.5', '1.0.4', 1],
    ['1.0.4', '1.0.4', 0],
    ['2', '1.99.99', 1],
    ['', '0.0.0', 0],
    ['1.x.3', '1.0.3', 0],
  ])('%s against %s is %i', (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected)
  })
})

describe('release notes', () => {
  it.each([
    ['a text of two lines with an empty line and blanks between', '  修复闪退  \n\n  新增日历  ', ['修复闪退', '新增日历']],
    ['carriage returns before the line feeds', '一\r\n\r\n  一 \r\n', ['一', '一']],
    ['a list without its empty entries', ['a', '', 'b'], ['a', 'b']],
    ['a blank text', '   \n  ', []],
    ['nothing', undefined, []],
    ['a number', 42, []],
  ])('%s', (_name, notes, lines) => {
    expect(splitNotes(notes)).toEqual(lines)
  })
})

describe('release time', () => {
  it.each([
    ['the zero time of year 1 (a manifest without a time)', '0001-01-01T00:00:00Z', ''],
    ['an unreadable text', 'soon', ''],
    ['nothing', undefined, ''],
    ['a local time', '2026-03-04 05:06:07', '2026-03-04 05:06:07'],
  ])('%s shows %j', (_name, value, shown) => {
    expect(releaseTime(value)).toBe(shown)
  })

  it('a time with a zone is shown in local time', () => {
    const utc = '2026-03-04T05:06:07Z'
    const local = new Date(utc)
    const pad = (n: number) => String(n).padStart(2, '0')
    const expected = `${local.getFullYear()}-${pad(local.getMonth() + 1)}-${pad(local.getDate())} ${pad(local.getHours())}:${pad(local.getMinutes())}:${pad(local.getSeconds())}`
    expect(releaseTime(utc)).toBe(expected)
  })
})

function versions(host: VersionsHost | undefined, extra: Parameters<typeof useVersions>[0] = {}) {
  const scope = effectScope()
  const state = scope.run(() => useVersions({ host: () => host, buildVersion: '1.0.4', ...extra }))!
  return state
}

describe('the version dialog check', () => {
  it('takes the installed version from the host and shows a newer release with its notes', async () => {
    const state = versions({
      getSystemInfo: async () => ({ appVersion: '1.0.3' }),
      checkUpdate: async () => ({
        ok: true,
        message: '发现新版本 1.0.5',
        updateInfo: { version: '1.0.5', notes: '修复\n\n新增', publishedAt: '2026-01-02 03:04:05' },
      }),
    })
    await state.check()
    expect(state.current.value).toBe('1.0.3')
    expect(state.latest.value).toBe('1.0.5')
    expect(state.upToDate.value).toBe(false)
    expect(state.notes.value).toEqual(['修复', '新增'])
    expect(state.publishedAt.value).toBe('2026-01-02 03:04:05')
  })

  it('a release without a time shows no time (the dialog prints "—")', async () => {
    const state = versions({
      checkUpdate: async () => ({ ok: true, updateInfo: { version: '1.0.5', publishedAt: '0001-01-01T00:00:00Z' } }),
    })
    await state.check()
    expect(state.publishedAt.value).toBe('')
  })

  it('a release no newer than the installed one counts as up to date', async () => {
    const state = versions({ checkUpdate: async () => ({ ok: true, updateInfo: { version: 'v1.0.4' } }) })
    await state.check()
    expect(state.upToDate.value).toBe(true)
  })

  it('without a release: the current version, now as time and the host message', async () => {
    const now = new Date(2026, 4, 6, 7, 8, 9)
    const state = versions({ checkUpdate: async () => ({ ok: true, message: '当前已是最新版本' }) }, { now: () => now })
    await state.check()
    expect(state.shownLatest.value).toBe('1.0.4')
    expect(state.publishedAt.value).toBe('2026-05-06 07:08:09')
    expect(state.notes.value).toEqual(['当前已是最新版本'])
    expect(state.upToDate.value).toBe(true)
  })

  it.each([
    ['no bridge at all', undefined, ['当前环境不支持']],
    ['a refused check', { checkUpdate: async () => ({ ok: false, message: '检查更新失败：timeout' }) }, ['检查更新失败：timeout']],
    ['a check that throws', { checkUpdate: async () => Promise.reject(new Error('x')) }, ['检查更新失败，请稍后重试']],
  ])('%s leaves one note line and the build version', async (_name, host, lines) => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const state = versions(host as VersionsHost | undefined)
    await state.check()
    expect(state.notes.value).toEqual(lines)
    expect(state.current.value).toBe('1.0.4')
    expect(state.upToDate.value).toBe(true)
  })
})

describe('installing an update', () => {
  it('downloads, tells the user and restarts after 800 ms', async () => {
    vi.useFakeTimers()
    const quitAndInstall = vi.fn(async () => ({ ok: true, message: '正在重启' }))
    const close = vi.fn()
    const state = versions({ downloadUpdate: async () => ({ ok: true, message: '下载完成' }) }, { quitAndInstall })
    const done = state.install(close)
    await vi.advanceTimersByTimeAsync(799)
    expect(close).toHaveBeenCalled()
    expect(toasts.success).toHaveBeenCalledWith('新版本已就绪，正在重启…')
    expect(quitAndInstall).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    await done
    expect(quitAndInstall).toHaveBeenCalledTimes(1)
    expect(toasts.error).not.toHaveBeenCalled()
    expect(state.installing.value).toBe(false)
  })

  it('a restart the host refuses is reported with its reason, not left waiting', async () => {
    vi.useFakeTimers()
    const quitAndInstall = vi.fn(async () => ({ ok: false, message: '重启失败：nothing staged' }))
    const state = versions({ downloadUpdate: async () => ({ ok: true }) }, { quitAndInstall })
    const done = state.install(() => {})
    await vi.advanceTimersByTimeAsync(800)
    await done
    expect(toasts.error).toHaveBeenCalledWith('重启失败：nothing staged')
  })

  it.each([
    ['a refused download', async () => ({ ok: false, message: '下载失败：digest mismatch' }), '下载失败：digest mismatch'],
    ['a refusal without message', async () => ({ ok: false }), '下载安装失败'],
    ['a thrown error', async () => Promise.reject(new Error('boom')), '下载安装失败，请稍后重试'],
  ])('%s closes the dialog and shows %j', async (_name, downloadUpdate, text) => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const close = vi.fn()
    const quitAndInstall = vi.fn()
    const state = versions({ downloadUpdate }, { quitAndInstall })
    await state.install(close)
    expect(close).toHaveBeenCalled()
    expect(toasts.error).toHaveBeenCalledWith(text)
    expect(quitAndInstall).not.toHaveBeenCalled()
  })

  it('two paths to the restart (download answer and downloaded event) restart once', async () => {
    vi.useFakeTimers()
    const quitAndInstall = vi.fn(async () => ({ ok: true, message: '' }))
    const first = restartIntoUpdate({ quitAndInstall })
    const second = restartIntoUpdate({ quitAndInstall })
    await vi.advanceTimersByTimeAsync(800)
    await Promise.all([first, second])
    expect(quitAndInstall).toHaveBeenCalledTimes(1)
    expect(toasts.success).toHaveBeenCalledTimes(1)
  })

  it('after a refused restart a later attempt asks again', async () => {
    vi.useFakeTimers()
    const quitAndInstall = vi.fn(async () => ({ ok: false, message: '重启失败：x' }))
    const first = restartIntoUpdate({ quitAndInstall })
    await vi.advanceTimersByTimeAsync(800)
    await first
    const second = restartIntoUpdate({ quitAndInstall })
    await vi.advanceTimersByTimeAsync(800)
    await second
    await flushPromises()
    expect(quitAndInstall).toHaveBeenCalledTimes(2)
  })
})

describe('the host\'s answer to a restart', () => {
  afterEach(() => {
    vi.unstubAllGlobals()
    delete window.__LUMENO_CONFIG__
    delete window.bound
  })

  it.each([
    ['the host accepts', { result: { ok: true, message: '正在重启' } }, { ok: true, message: '正在重启' }],
    ['the host refuses', { result: { ok: false, message: '重启失败：nothing staged' } }, { ok: false, message: '重启失败：nothing staged' }],
    ['the call fails', { error: 'boom' }, { ok: false, message: 'boom' }],
  ])('keeps the host answer when %s', async (_name, body, expected) => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response(JSON.stringify(body))))
    window.__LUMENO_CONFIG__ = { transport: 'http' }
    window.bound = (await import('@/runtime/bound')).bound
    await expect(hostRestart()).resolves.toEqual(expected)
  })

  it('without bound services answers that the environment cannot', async () => {
    await expect(hostRestart()).resolves.toEqual({ ok: false, message: '当前环境不支持' })
  })
})
