import { afterEach, describe, expect, it, vi } from 'vitest'
import bindings from './bindings.json'
import { fnv1a32 } from './fnv'
import { AppService, WidgetService, BINDINGS } from './bound'
import { Release, SystemInfo, UpdateInfo, WidgetKind } from './records'
import { deliverHostEvent, onHostEvent, resetHostEvents } from './events'
import { dragRegionOf } from './drag'
import { openableUrl } from './native'
import { onUpdateEvent } from './events'

describe('call identifiers', () => {
  it('are the FNV-1a hash of main.<Service>.<Operation> for every binding', () => {
    expect(bindings.length).toBeGreaterThan(0)
    for (const b of bindings) expect(b.id, `${b.service}.${b.operation}`).toBe(fnv1a32(`main.${b.service}.${b.operation}`))
  })

  it('cover every operation the page functions call', () => {
    const names = new Set(BINDINGS.map((b) => `${b.service}.${b.operation}`))
    for (const op of Object.keys(AppService)) expect(names).toContain(`AppService.${op}`)
    for (const op of Object.keys(WidgetService)) expect(names).toContain(`WidgetService.${op}`)
  })
})

describe('bound calls over the browser-mode transport', () => {
  afterEach(() => {
    vi.unstubAllGlobals()
    delete window.__LUMENO_CONFIG__
  })

  function answer(body: unknown, status = 200) {
    const fetchMock = vi.fn(async (_url: string, _init: RequestInit) => new Response(JSON.stringify(body), { status }))
    vi.stubGlobal('fetch', fetchMock)
    window.__LUMENO_CONFIG__ = { transport: 'http' }
    return fetchMock
  }

  it('posts the wire form and decodes the result into its record class', async () => {
    const fetchMock = answer({ result: [{ kind: 'todo', open: true }] })
    const widgets = await WidgetService.ListWidgets()
    const [url, init] = fetchMock.mock.calls[0]
    expect(url).toBe('/__bound/call')
    expect(JSON.parse(String(init.body))).toEqual({ id: 3600667914, args: [] })
    expect(widgets[0]).toMatchObject({ kind: 'todo', open: true, title: '', pinned: false })
  })

  it.each([
    ['an error answer', { error: 'unknown widget kind' }, 200, 'unknown widget kind'],
    ['a refused call', {}, 403, 'host answered HTTP 403'],
  ])('rejects with the host error text on %s', async (_name, body, status, message) => {
    answer(body, status)
    await expect(WidgetService.OpenWidget('nope')).rejects.toThrow(message)
  })

  it('in a desktop window posts a plain object to the message handler and reads its answer', async () => {
    const postMessage = vi.fn(async (_call: unknown) => ({ result: 0.75 }))
    window.__LUMENO_CONFIG__ = { transport: 'webkit' }
    window.webkit = { messageHandlers: { lumeno: { postMessage } } }
    try {
      await expect(WidgetService.GetWidgetAlpha('memo')).resolves.toBe(0.75)
      expect(postMessage).toHaveBeenCalledWith({ id: 1143722773, args: ['memo'] })
      postMessage.mockResolvedValueOnce({ error: 'unknown widget kind' } as never)
      await expect(WidgetService.GetWidgetAlpha('x')).rejects.toThrow('unknown widget kind')
    } finally {
      delete window.webkit
    }
  })

  it('turns a null list into an empty array', async () => {
    answer({ result: null })
    await expect(WidgetService.ListWidgets()).resolves.toEqual([])
  })

  it('rejects with "host unavailable" without a transport', async () => {
    await expect(AppService.IsAutostartEnabled()).rejects.toThrow('host unavailable')
  })

  it('a cancelled call rejects at once and ignores the late answer', async () => {
    let release!: (r: Response) => void
    vi.stubGlobal('fetch', () => new Promise<Response>((r) => (release = r)))
    window.__LUMENO_CONFIG__ = { transport: 'http' }
    const call = AppService.GetSystemInfo()
    call.cancel()
    release(new Response(JSON.stringify({ result: {} })))
    await expect(call).rejects.toThrow('call cancelled')
  })
})

describe('record classes', () => {
  it('fill defaults and convert nested members', () => {
    const info = SystemInfo.createFrom(JSON.stringify({ appVersion: '9.8.7', memory: { physical: { total: 8 } } }))
    expect(info.os).toEqual(expect.objectContaining({ name: '', version: '' }))
    expect(info.memory.physical).toEqual(expect.objectContaining({ total: 8, available: 0 }))
    expect(info.cpu.logicalThreads).toBe(0)
  })

  it('convert a release with its verification and keep metadata plain', () => {
    const update = UpdateInfo.createFrom({
      ok: true,
      updateInfo: { version: '1.1.0', verification: { digest: null, signature: 'sig' }, metadata: { a: 1 } },
    })
    expect(update.updateInfo).toBeInstanceOf(Release)
    expect(update.updateInfo!.artifact.filename).toBe('')
    expect(update.updateInfo!.verification).toMatchObject({ digest: '', signature: 'sig' })
    expect(update.updateInfo!.metadata).toEqual({ a: 1 })
    expect(UpdateInfo.createFrom({ ok: true, updateInfo: { verification: null } }).updateInfo!.verification).toBeNull()
  })

  it('WidgetKind is frozen with the three kinds', () => {
    expect(Object.isFrozen(WidgetKind)).toBe(true)
    expect([WidgetKind.WidgetTodo, WidgetKind.WidgetPomodoro, WidgetKind.WidgetMemo]).toEqual(['todo', 'pomodoro', 'memo'])
  })
})

describe('host events', () => {
  afterEach(() => resetHostEvents())

  it('reach the subscribers of their name until they unsubscribe; data defaults to null', () => {
    const seen: unknown[] = []
    const stop = onHostEvent('todo:changed', (e) => seen.push(e))
    onHostEvent('other', () => seen.push('wrong'))
    deliverHostEvent({ name: 'todo:changed' })
    deliverHostEvent(JSON.stringify({ name: 'todo:changed', data: 'todo-widget' }))
    stop()
    deliverHostEvent({ name: 'todo:changed', data: 1 })
    deliverHostEvent('not json')
    expect(seen).toEqual([
      { name: 'todo:changed', data: null },
      { name: 'todo:changed', data: 'todo-widget' },
    ])
  })

  it('the updater events reach their subscribers with typed data', () => {
    const seen: unknown[] = []
    const stops = [
      onUpdateEvent('available', (d) => seen.push(['available', d])),
      onUpdateEvent('progress', (d) => seen.push(['progress', d])),
      onUpdateEvent('downloaded', (d) => seen.push(['downloaded', d])),
    ]
    deliverHostEvent({ name: 'update-available', data: { version: '1.0.5' } })
    deliverHostEvent(JSON.stringify({ name: 'update-download-progress', data: { percent: 42.5 } }))
    deliverHostEvent({ name: 'update-download-progress', data: { percent: 'lots' } })
    deliverHostEvent({ name: 'update-downloaded' })
    stops.forEach((stop) => stop())
    deliverHostEvent({ name: 'update-download-progress', data: { percent: 50 } })
    expect(seen).toEqual([
      ['available', { version: '1.0.5' }],
      ['progress', { percent: 42.5 }],
      ['progress', { percent: 0 }],
      ['downloaded', { version: '' }],
    ])
  })
})

describe('page helpers of the runtime', () => {
  it.each([
    ['<div data-app-region="drag"><span id="t"></span></div>', true],
    ['<div data-app-region="drag"><button data-app-region="no-drag"><span id="t"></span></button></div>', false],
    ['<div><span id="t"></span></div>', false],
  ])('drag region of %s is %s', (html, expected) => {
    document.body.innerHTML = html
    expect(dragRegionOf(document.getElementById('t'))).toBe(expected)
  })

  it.each([
    ['https://example.com/a', 'https://example.com/a'],
    ['file:///home/u/docs', 'file:///home/u/docs'],
    ['javascript:alert(1)', null],
    ['not a url', null],
  ])('openable address %s', (address, expected) => {
    expect(openableUrl(address)).toBe(expected)
  })
})
