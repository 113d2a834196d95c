// The real GTK host under Xvfb and openbox, driven through WebKitWebDriver:
// the main window, a widget window, bound calls and host events between the
// pages and the host, the widget state file, and storage kept across runs.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { execFile } from 'node:child_process'
import { existsSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { promisify } from 'node:util'
import { tempDir } from '../support/processes'
import { findWindows, geometry, property, startDesktop, workArea, type Desktop } from '../support/desktop'
import { calls, Session, startDriver, type Driver } from '../support/webdriver'
import { startService, type Service } from '../support/stack'
import { waitFor, x11 } from '../support/xvfb'

const run = promisify(execFile)

function hostEnv(desktop: Desktop, home: string, serviceUrl = 'http://127.0.0.1:9'): NodeJS.ProcessEnv {
  return {
    DISPLAY: desktop.display, HOME: home, XDG_CONFIG_HOME: home,
    LUMENO_SERVICE_URL: serviceUrl, ASAN_OPTIONS: 'detect_leaks=0',
  }
}

describe('desktop host', () => {
  let desktop: Desktop
  let driver: Driver
  let session: Session
  let service: Service
  let mainId: string
  const home = tempDir('desktop-home')

  beforeAll(async () => {
    desktop = await startDesktop()
    service = await startService()
    driver = await startDriver(hostEnv(desktop, home.path, service.url))
    session = await Session.start(driver)
    // The machine may be busy with other builds: the first start gets time.
    mainId = await waitFor(async () => (await findWindows(desktop.display, '^Lumeno$'))[0], 'the main window', 45_000)
    await session.switchToWindow('main')
  })
  afterEach((context) => {
    if (context.task.result?.state === 'fail') console.error(driver.output().slice(-4000))
  })
  afterAll(async () => {
    await session?.end()
    await driver?.stop()
    await service?.stop()
    await desktop?.stopAll()
    home.remove()
  })

  it('opens the main window "Lumeno" at 940 × 700, not to be made smaller than 920 × 680', async () => {
    const size = await geometry(desktop.display, mainId)
    expect([size.width, size.height]).toEqual([940, 700])
    expect(await property(desktop.display, mainId, 'WM_NORMAL_HINTS')).toContain('minimum size: 920 by 680')

    await x11(desktop.display, 'xdotool', ['windowsize', '--sync', mainId, '400', '300']).catch(() => '')
    await new Promise((r) => setTimeout(r, 500))
    const shrunk = await geometry(desktop.display, mainId)
    expect(shrunk.width).toBeGreaterThanOrEqual(920)
    expect(shrunk.height).toBeGreaterThanOrEqual(680)
    await x11(desktop.display, 'xdotool', ['windowsize', mainId, '940', '700'])
  })

  it('gives the main window the application icon', async () => {
    const icon = await waitFor(async () => {
      const out = await property(desktop.display, mainId, '_NET_WM_ICON')
      return out.includes('=') ? out : undefined
    }, 'the window icon')
    expect(icon).toContain('_NET_WM_ICON(CARDINAL)')
  })

  it('shows the web application in the main window', async () => {
    // The driver's own window opens over the main window; bring that up.
    await x11(desktop.display, 'xdotool', ['windowraise', mainId])
    const shot = join(home.path, 'main.png')
    await waitFor(async () => {
      await x11(desktop.display, 'import', ['-window', mainId, shot])
      const { stdout } = await run('convert', [shot, '-format', '%[fx:standard_deviation]', 'info:'])
      return Number(stdout) > 0.05 ? true : undefined
    }, 'a screenshot with content', 30_000)
    expect(await session.execute('return document.querySelector("#app").children.length')).toBeGreaterThan(0)
  })

  it('lets the page reach the task service from its lumeno://app origin', async () => {
    const answer = await session.executeAsync(`
      const config = window.__LUMENO_CONFIG__
      const res = await fetch(config.serviceUrl + '/healthz')
      return { status: res.status, origin: location.origin, serviceUrl: config.serviceUrl }`)
    expect(answer).toEqual({ status: 200, origin: 'lumeno://app', serviceUrl: service.url })
  })

  it('answers bound calls from the page, errors included', async () => {
    const listed = await session.boundCall(calls.ListWidgets, [])
    expect((listed.result as any[]).map((w) => w.kind)).toEqual(['todo', 'pomodoro', 'memo'])
    expect(await session.boundCall(calls.OpenWidget, ['clock'])).toEqual({ error: 'unknown widget kind' })
    expect(await session.boundCall(12345, [])).toEqual({ error: 'unknown call id 12345' })
  })

  it('opens a widget frameless, above the others, out of the taskbar, at the top right of the work area', async () => {
    expect(await session.boundCall(calls.OpenWidget, ['todo'])).toEqual({ result: null })
    const id = await waitFor(async () => (await findWindows(desktop.display, '^待办$'))[0], 'the todo widget')
    const state = await property(desktop.display, id, '_NET_WM_STATE')
    expect(state).toContain('_NET_WM_STATE_ABOVE')
    expect(state).toContain('_NET_WM_STATE_SKIP_TASKBAR')
    expect(state).toContain('_NET_WM_STATE_SKIP_PAGER')
    expect(await property(desktop.display, id, '_NET_WM_WINDOW_TYPE')).toContain('_NET_WM_WINDOW_TYPE_UTILITY')
    // Motif hints: flags 0x2 (decorations given), decorations 0 (none).
    expect(await property(desktop.display, id, '_MOTIF_WM_HINTS')).toMatch(/= 0x2, 0x0, 0x0/)
    const [ax, ay, aw] = await workArea(desktop.display)
    const place = await geometry(desktop.display, id)
    expect(place).toEqual({ x: ax + aw - 300 - 40, y: ay + 40, width: 300, height: 420 })
  })

  it('applies a widget\'s opacity to its window', async () => {
    const id = (await findWindows(desktop.display, '^待办$'))[0]
    expect(await session.boundCall(calls.SetWidgetAlpha, ['todo', 0.5])).toEqual({ result: null })
    const opacity = await waitFor(async () => {
      const m = (await property(desktop.display, id, '_NET_WM_WINDOW_OPACITY')).match(/= (\d+)/)
      return m ? Number(m[1]) / 0xffffffff : undefined
    }, 'the opacity property')
    expect(opacity).toBeCloseTo(127 / 255, 2)
  })

  it('moves a frameless widget when its page asks on a press', async () => {
    const id = (await findWindows(desktop.display, '^待办$'))[0]
    await session.switchToWindow('widget-todo')
    await session.execute(`document.addEventListener('mousedown', (e) => {
      if (e.button === 0) window.webkit.messageHandlers.lumenoDrag.postMessage({})
    })`)
    const before = await geometry(desktop.display, id)
    const x = before.x + 150, y = before.y + 200
    await x11(desktop.display, 'xdotool', ['mousemove', '--sync', String(x), String(y), 'mousedown', '1'])
    await new Promise((r) => setTimeout(r, 300))
    for (let step = 1; step <= 5; step++) {
      await x11(desktop.display, 'xdotool', ['mousemove', '--sync', String(x - step * 20), String(y + step * 10)])
    }
    await x11(desktop.display, 'xdotool', ['mouseup', '1'])
    const after = await waitFor(async () => {
      const now = await geometry(desktop.display, id)
      return now.x !== before.x ? now : undefined
    }, 'the widget to move')
    expect([after.x - before.x, after.y - before.y]).toEqual([-100, 50])
    await session.switchToWindow('main')
  })

  it('sends NotifyDataChanged to every open window', async () => {
    const record = `window.__seen = [];
      const deliver = window.__lumenoHostEvent;
      window.__lumenoHostEvent = (e) => { window.__seen.push(e); if (deliver) deliver(e) }`
    const windows = ['main', 'widget-todo']
    for (const name of windows) {
      await session.switchToWindow(name)
      await session.execute(record)
    }
    expect(await session.boundCall(calls.NotifyDataChanged, ['todo-widget'])).toEqual({ result: null })
    for (const name of windows) {
      await session.switchToWindow(name)
      const seen = await waitFor(async () => {
        const events = await session.execute<unknown[]>('return window.__seen')
        return events.length ? events : undefined
      }, `the event in ${name}`)
      expect(seen).toEqual([{ name: 'todo:changed', data: null }])
    }
  })

  it('records where a widget was when it closes', async () => {
    const id = (await findWindows(desktop.display, '^待办$'))[0]
    await x11(desktop.display, 'xdotool', ['windowmove', '--sync', id, '200', '150'])
    await session.switchToWindow('main')
    expect(await session.boundCall(calls.CloseWidget, ['todo'])).toEqual({ result: null })
    const file = join(home.path, 'Lumeno', 'widgets.json')
    const todo = await waitFor(async () => {
      const states = existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : {}
      return states.todo && !states.todo.open ? states.todo : undefined
    }, 'the closed widget in widgets.json')
    expect(todo).toMatchObject({ open: false, x: 200, y: 150, width: 300, height: 420, pinned: true, hasPos: true })
    expect(await findWindows(desktop.display, '^待办$')).toEqual([])
  })

  it('keeps a widget that is minimised, restored or left on another workspace', async () => {
    await session.switchToWindow('main')
    expect(await session.boundCall(calls.OpenWidget, ['memo'])).toEqual({ result: null })
    const id = await waitFor(async () => (await findWindows(desktop.display, '^闪念$'))[0], 'the memo widget')
    expect(await session.boundCall(calls.SetWidgetPinned, ['memo', false])).toEqual({ result: null })
    await waitFor(async () => (!(await property(desktop.display, id, '_NET_WM_STATE')).includes('_NET_WM_STATE_ABOVE') ? true : undefined),
      'the memo widget unpinned')

    // Minimise and restore through the window manager, then away to another
    // workspace and back: every one of these unmaps the window for a while.
    await x11(desktop.display, 'xdotool', ['windowminimize', '--sync', id])
    await x11(desktop.display, 'xdotool', ['windowactivate', '--sync', id])
    await x11(desktop.display, 'xdotool', ['set_desktop', '--', '1']).catch(() => '')
    await x11(desktop.display, 'xdotool', ['set_desktop', '--', '0']).catch(() => '')
    await waitFor(async () => ((await findWindows(desktop.display, '^闪念$')).includes(id) ? true : undefined),
      'the memo widget back on screen')
    await new Promise((r) => setTimeout(r, 300))

    const listed = (await session.boundCall(calls.ListWidgets, [])).result as { kind: string; open: boolean }[]
    expect(listed.find((w) => w.kind === 'memo')?.open).toBe(true)
    // Pinning still reaches the window, and opening again shows the same one.
    expect(await session.boundCall(calls.SetWidgetPinned, ['memo', true])).toEqual({ result: null })
    expect(await session.boundCall(calls.OpenWidget, ['memo'])).toEqual({ result: null })
    await waitFor(async () => ((await property(desktop.display, id, '_NET_WM_STATE')).includes('_NET_WM_STATE_ABOVE') ? true : undefined),
      'the memo widget pinned')
    await new Promise((r) => setTimeout(r, 500))
    expect(await findWindows(desktop.display, '^闪念$')).toEqual([id])
    const file = join(home.path, 'Lumeno', 'widgets.json')
    expect(JSON.parse(readFileSync(file, 'utf8')).memo).toMatchObject({ open: true, pinned: true })
  })

  it('keeps running when the main window is closed', async () => {
    const pid = Number((await x11(desktop.display, 'xdotool', ['getwindowpid', mainId])).trim())
    // Closed as with its close box: the window manager's close (Alt+F4).
    await x11(desktop.display, 'xdotool', ['windowactivate', '--sync', mainId])
    await x11(desktop.display, 'xdotool', ['key', '--clearmodifiers', 'alt+F4'])
    await waitFor(async () => ((await findWindows(desktop.display, '^Lumeno$')).length === 0 ? true : undefined),
      'the main window to close')
    await new Promise((r) => setTimeout(r, 500))
    expect(() => process.kill(pid, 0)).not.toThrow()
    // The process still answers bound calls, here in the driver's own window
    // (the one still empty).
    let blank: string | undefined
    for (const handle of await session.handles()) {
      await session.switchTo(handle)
      if (!(await session.windowName())) blank = handle
    }
    await session.switchTo(blank!)
    await session.navigate('lumeno://app/')
    expect((await session.boundCall(calls.ListWidgets, [])).result).toHaveLength(3)
  })
})

describe('desktop storage', () => {
  let desktop: Desktop
  let driver: Driver
  const home = tempDir('desktop-storage')

  beforeAll(async () => {
    desktop = await startDesktop()
    driver = await startDriver(hostEnv(desktop, home.path))
  })
  afterAll(async () => {
    await driver?.stop()
    await desktop?.stopAll()
    home.remove()
  })

  it('keeps the pages\' local storage from one run to the next', async () => {
    const first = await Session.start(driver)
    await first.switchToWindow('main')
    await first.execute('localStorage.setItem("e2e-kept", "from the first run")')
    await first.end()
    await waitFor(async () => ((await findWindows(desktop.display, '^Lumeno$')).length === 0 ? true : undefined),
      'the first run to end')

    const second = await Session.start(driver)
    try {
      await second.switchToWindow('main')
      expect(await second.execute('return localStorage.getItem("e2e-kept")')).toBe('from the first run')
    } finally {
      await second.end()
    }
  })
})
