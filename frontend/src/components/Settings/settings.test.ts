import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { effectScope } from 'vue'
import { createPinia, setActivePinia } from 'pinia'

const toasts = vi.hoisted(() => ({ success: vi.fn(), warning: vi.fn(), info: vi.fn(), error: vi.fn() }))
vi.mock('@/utils/toast', () => ({ toast: toasts }))

import { systemInfoRows, useSystemInfo } from './systemInfo'
import { useAutostart } from './useAutostart'
import { useUpdateCheck, type UpdateCheckOptions } from './useUpdateCheck'
import { resetRestartForTests } from '@/components/Versions/restart'
import type { UpdateEventData } from '@/runtime'
import Settings from './Settings.vue'

afterEach(() => {
  vi.useRealTimers()
  vi.clearAllMocks()
  vi.restoreAllMocks()
  resetRestartForTests()
  localStorage.clear()
  document.body.innerHTML = ''
})

const inScope = <T>(make: () => T): T => effectScope().run(make)!

describe('system information rows', () => {
  it('fill from the host, joining the system name and version and showing memory in GB', () => {
    const rows = systemInfoRows({
      appVersion: '1.0.4',
      electronVersion: 'WebKitGTK 2',
      chromeVersion: 'WebKitGTK 2.48',
      appPath: '/usr/lib/lumeno',
      os: { name: 'Debian GNU/Linux', version: '12' },
      memory: { physical: { total: 8 * 1024 ** 3 + 0.26 * 1024 ** 3 } },
      cpu: { model: 'AMD EPYC' },
    })
    expect(rows.map((r) => `${r.name} ${r.value}`)).toEqual([
      '应用名称 Lumeno',
      '应用版本 1.0.4',
      '运行时 WebKitGTK 2',
      '浏览器内核 WebKitGTK 2.48',
      '安装目录 /usr/lib/lumeno',
      '操作系统 Debian GNU/Linux 12',
      '内存 8.3 GB',
      '处理器 AMD EPYC',
    ])
  })

  it.each([
    ['no answer', null, ['-', '-', '-', '-', '-', '-', '-', '-']],
    [
      'empty and zero values',
      { appVersion: '1.0.4', appPath: '', os: { name: 'Windows', version: '' }, memory: { physical: { total: 0 } }, cpu: { model: '' } },
      ['Lumeno', '1.0.4', '-', '-', '-', 'Windows', '-', '-'],
    ],
  ])('%s shows "-" where the host gave nothing', (_name, info, values) => {
    expect(systemInfoRows(info).map((r) => r.value)).toEqual(values)
  })

  it('waits for the bridge, then gives up on an answer that never comes', async () => {
    vi.useFakeTimers()
    const late: { bridge?: { getSystemInfo?: () => Promise<unknown> } } = {}
    const { rows, load } = inScope(() => useSystemInfo({ host: () => late.bridge }))
    const done = load()
    await vi.advanceTimersByTimeAsync(500)
    late.bridge = { getSystemInfo: () => new Promise(() => {}) }
    await vi.advanceTimersByTimeAsync(15_100)
    await done
    expect(rows.value.every((r) => r.value === '-')).toBe(true)
  })

  it('a bridge that never appears leaves the rows at "-" after 2 s', async () => {
    vi.useFakeTimers()
    const { rows, load } = inScope(() => useSystemInfo({ host: () => undefined }))
    const done = load()
    await vi.advanceTimersByTimeAsync(2_100)
    await done
    expect(rows.value[1].value).toBe('-')
  })
})

describe('start at login', () => {
  it('reads the state; a failing change flips the switch back and says why', async () => {
    const service = {
      IsAutostartEnabled: vi.fn(async () => true),
      SetAutostartEnabled: vi.fn(async () => Promise.reject(new Error('permission denied'))),
    }
    const state = inScope(() => useAutostart({ host: () => service }))
    await state.load()
    expect([state.enabled.value, state.available.value]).toEqual([true, true])
    state.enabled.value = false
    const change = state.change(false)
    expect(state.busy.value).toBe(true)
    await change
    expect(state.enabled.value).toBe(true)
    expect(state.busy.value).toBe(false)
    expect(toasts.error).toHaveBeenCalledWith('设置开机自启动失败：permission denied')
  })

  it.each([
    [true, '已开启开机自启动'],
    [false, '已关闭开机自启动'],
  ])('switching to %s succeeds with %j', async (value, text) => {
    const service = { IsAutostartEnabled: async () => !value, SetAutostartEnabled: vi.fn(async () => {}) }
    const state = inScope(() => useAutostart({ host: () => service }))
    await state.change(value)
    expect(service.SetAutostartEnabled).toHaveBeenCalledWith(value)
    expect(toasts.success).toHaveBeenCalledWith(text)
  })

  it.each([
    ['no service', undefined],
    ['a failing read', { IsAutostartEnabled: async () => Promise.reject(new Error('x')) }],
  ])('%s leaves the switch off and unavailable', async (_name, service) => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const state = inScope(() => useAutostart({ host: () => service }))
    await state.load()
    expect([state.enabled.value, state.available.value]).toEqual([false, false])
  })
})

function fakeEvents() {
  const handlers = new Map<string, (data: never) => void>()
  const onUpdateEvent = (<K extends keyof UpdateEventData>(kind: K, cb: (d: UpdateEventData[K]) => void) => {
    handlers.set(kind, cb as (data: never) => void)
    return () => handlers.delete(kind)
  }) as UpdateCheckOptions['onUpdateEvent']
  const emit = <K extends keyof UpdateEventData>(kind: K, data: UpdateEventData[K]) =>
    (handlers.get(kind) as ((d: UpdateEventData[K]) => void) | undefined)?.(data)
  return { onUpdateEvent, emit, handlers }
}

describe('checking for updates in the settings dialog', () => {
  function setup(host: UpdateCheckOptions['host'], extra: Partial<UpdateCheckOptions> = {}) {
    const events = fakeEvents()
    const close = vi.fn()
    const quitAndInstall = vi.fn(async () => ({ ok: true, message: '' }))
    const scope = effectScope()
    const state = scope.run(() =>
      useUpdateCheck({ host, close, quitAndInstall, onUpdateEvent: events.onUpdateEvent, confirm: async () => {}, ...extra }),
    )!
    return { state, events, close, quitAndInstall, scope }
  }

  it('"稍后" keeps the message under the button and does nothing more', async () => {
    const downloadUpdate = vi.fn()
    const confirm = vi.fn(async () => Promise.reject('cancel'))
    const { state } = setup(
      () => ({ checkUpdate: async () => ({ ok: true, updateInfo: { version: '1.0.5' } }), downloadUpdate }),
      { confirm },
    )
    await state.check()
    expect(confirm).toHaveBeenCalledWith('1.0.5')
    expect(state.message.value).toBe('发现新版本 1.0.5')
    expect(state.hasUpdate.value).toBe(true)
    expect(downloadUpdate).not.toHaveBeenCalled()
    expect(toasts.error).not.toHaveBeenCalled()
    expect(state.checking.value).toBe(false)
  })

  it.each([
    ['no release', { ok: true, updateInfo: null, message: '当前已是最新版本' }, 'success', '当前已是最新版本'],
    ['no release and no message', { ok: true }, 'success', '当前已是最新版本'],
    ['a refused check', { ok: false, message: '检查更新失败：HTTP 500' }, 'error', '检查更新失败：HTTP 500'],
    ['the bridge without a host', { ok: false, message: '当前环境不支持' }, 'error', '当前环境不支持'],
  ])('%s', async (_name, answer, kind, text) => {
    const { state } = setup(() => ({ checkUpdate: async () => answer }))
    await state.check()
    expect(state.message.value).toBe(text)
    expect(toasts[kind as 'success' | 'error']).toHaveBeenCalledWith(text)
  })

  it('a missing bridge is a failed check', async () => {
    const { state } = setup(() => undefined)
    await state.check()
    expect(state.message.value).toBe('检查更新失败：当前环境不支持')
    expect(toasts.error).toHaveBeenCalledWith('检查更新失败：当前环境不支持')
  })

  it('"下载" downloads with progress, then closes and restarts once despite the downloaded event', async () => {
    vi.useFakeTimers()
    let finish!: (v: unknown) => void
    const host = () => ({
      checkUpdate: async () => ({ ok: true, updateInfo: { version: '1.0.5' } }),
      downloadUpdate: () => new Promise((resolve) => (finish = resolve)),
    })
    const { state, events, close, quitAndInstall } = setup(host)
    const done = state.check()
    await vi.advanceTimersByTimeAsync(0)
    expect(state.downloading.value).toBe(true)
    events.emit('progress', { percent: 41.6 })
    expect(state.percent.value).toBe(42)
    events.emit('downloaded', { version: '1.0.5' })
    finish({ ok: true, message: '下载完成' })
    await vi.advanceTimersByTimeAsync(800)
    await done
    expect(state.downloading.value).toBe(false)
    expect(close).toHaveBeenCalled()
    expect(quitAndInstall).toHaveBeenCalledTimes(1)
  })

  it('a failed download sets and shows its message', async () => {
    const { state, quitAndInstall } = setup(() => ({
      checkUpdate: async () => ({ ok: true, updateInfo: { version: '1.0.5' } }),
      downloadUpdate: async () => ({ ok: false, message: '' }),
    }))
    await state.check()
    expect(state.message.value).toBe('下载失败')
    expect(toasts.error).toHaveBeenCalledWith('下载失败')
    expect(quitAndInstall).not.toHaveBeenCalled()
  })

  it('an update announced by the host marks the new version; subscriptions end with the dialog', () => {
    const { state, events, scope } = setup(() => undefined)
    events.emit('available', { version: '2.0.0' })
    expect([state.hasUpdate.value, state.version.value]).toEqual([true, '2.0.0'])
    scope.stop()
    expect(events.handlers.size).toBe(0)
  })
})

describe('the settings dialog', () => {
  beforeEach(() => setActivePinia(createPinia()))

  function mountSettings() {
    const setReminderEnabled = vi.fn(async () => true)
    const wrapper = mount(Settings, {
      props: {
        modelValue: true,
        options: {
          systemInfo: { host: () => undefined, waitMs: 0 },
          autostart: { host: () => undefined },
          update: { host: () => undefined, onUpdateEvent: fakeEvents().onUpdateEvent },
          reminderHost: () => ({ setReminderEnabled }),
        },
      },
      attachTo: document.body,
    })
    return { wrapper, setReminderEnabled }
  }

  async function showSection(key: string) {
    ;(document.querySelector(`.settings__section[data-section="${key}"]`) as HTMLElement).click()
    await flushPromises()
  }

  async function flip(name: string) {
    ;(document.querySelector(`[data-switch="${name}"] .el-switch`) as HTMLElement).click()
    await flushPromises()
  }

  it('a page switch turned off is saved at once', async () => {
    const { wrapper } = mountSettings()
    await flushPromises()
    await showSection('pages')
    await flip('key2')
    expect(JSON.parse(localStorage.getItem('userConfig')!)).toMatchObject({ key2: false, key1: true })
    wrapper.unmount()
  })

  it('the pet switch saves and sends pet-toggle; the reminder switch tells the bridge', async () => {
    const { wrapper, setReminderEnabled } = mountSettings()
    const seen: unknown[] = []
    const listener = (e: Event) => seen.push((e as CustomEvent).detail)
    window.addEventListener('pet-toggle', listener)
    await flushPromises()
    await showSection('personal')
    await flip('pet')
    expect(seen).toEqual([{ enabled: false }])
    expect(JSON.parse(localStorage.getItem('userConfig')!).pet).toBe(false)
    await flip('reminder')
    await flip('reminder')
    expect(setReminderEnabled.mock.calls).toEqual([[false], [true]])
    expect(toasts.success).toHaveBeenCalledWith('已开启任务到期提醒')
    window.removeEventListener('pet-toggle', listener)
    wrapper.unmount()
  })
})
