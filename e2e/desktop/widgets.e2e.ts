// The widget pages in the real GTK host under Xvfb and openbox: the header
// moves the frameless window while its buttons do not, the pin follows the
// host's record, and the memo widget's notes outlive its window.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { tempDir } from '../support/processes'
import { findWindows, geometry, property, startDesktop, type Desktop } from '../support/desktop'
import { calls, Session, startDriver, type Driver } from '../support/webdriver'
import { waitFor, x11 } from '../support/xvfb'

interface Rect { x: number; y: number; width: number; height: number }

describe('desktop widget pages', () => {
  let desktop: Desktop
  let driver: Driver
  let session: Session
  const home = tempDir('widgets-home')

  const pause = (ms: number) => new Promise((r) => setTimeout(r, ms))

  /** Where an element of the current page is on the screen, from its window's place. */
  async function onScreen(windowId: string, selector: string): Promise<{ x: number; y: number }> {
    const place = await geometry(desktop.display, windowId)
    const rect = await session.execute<Rect>(
      `const r = document.querySelector(arguments[0]).getBoundingClientRect();
       return { x: r.x, y: r.y, width: r.width, height: r.height }`,
      selector,
    )
    return { x: Math.round(place.x + rect.x + rect.width / 2), y: Math.round(place.y + rect.y + rect.height / 2) }
  }

  async function openWidget(kind: string, title: string): Promise<string> {
    await session.switchToWindow('main')
    expect(await session.boundCall(calls.OpenWidget, [kind])).toEqual({ result: null })
    const id = await waitFor(async () => (await findWindows(desktop.display, `^${title}$`))[0], `the ${kind} widget`)
    await session.switchToWindow(`widget-${kind}`)
    await waitFor(async () => ((await session.execute('return !!document.querySelector(".widget-header")')) ? true : undefined),
      `the ${kind} page`)
    return id
  }

  async function closeWidget(kind: string, title: string): Promise<void> {
    await session.switchToWindow('main')
    expect(await session.boundCall(calls.CloseWidget, [kind])).toEqual({ result: null })
    await waitFor(async () => ((await findWindows(desktop.display, `^${title}$`)).length === 0 ? true : undefined),
      `the ${kind} widget to close`)
  }

  beforeAll(async () => {
    desktop = await startDesktop()
    driver = await startDriver({
      DISPLAY: desktop.display, HOME: home.path, XDG_CONFIG_HOME: home.path,
      LUMENO_SERVICE_URL: 'http://127.0.0.1:9', ASAN_OPTIONS: 'detect_leaks=0',
    })
    session = await Session.start(driver)
    // The machine may be busy with other builds: the first start gets time.
    await waitFor(async () => (await findWindows(desktop.display, '^Lumeno$'))[0], 'the main window', 45_000)
    await session.switchToWindow('main')
  })
  afterEach((context) => {
    if (context.task.result?.state === 'fail') console.error(driver.output().slice(-4000))
  })
  afterAll(async () => {
    await session?.end()
    await driver?.stop()
    await desktop?.stopAll()
    home.remove()
  })

  it('opens the to-do widget on top with its pin lit', async () => {
    const id = await openWidget('todo', '待办')
    expect(await property(desktop.display, id, '_NET_WM_STATE')).toContain('_NET_WM_STATE_ABOVE')
    await waitFor(async () => ((await session.execute('return document.querySelector("[data-action=pin]").classList.contains("is-active")'))
      ? true : undefined), 'the lit pin')
  })

  it('moves the window when its header is dragged', async () => {
    const id = (await findWindows(desktop.display, '^待办$'))[0]
    const before = await geometry(desktop.display, id)
    const start = await onScreen(id, '.widget-header__title')
    await x11(desktop.display, 'xdotool', ['mousemove', '--sync', String(start.x), String(start.y), 'mousedown', '1'])
    await pause(300)
    for (let step = 1; step <= 5; step++) {
      await x11(desktop.display, 'xdotool', ['mousemove', '--sync', String(start.x - step * 20), String(start.y + step * 12)])
    }
    await x11(desktop.display, 'xdotool', ['mouseup', '1'])
    const after = await waitFor(async () => {
      const now = await geometry(desktop.display, id)
      return now.x !== before.x || now.y !== before.y ? now : undefined
    }, 'the widget to move')
    expect([after.x - before.x, after.y - before.y]).toEqual([-100, 60])
  })

  it('unpins on a click of the pin button, which does not move the window', async () => {
    const id = (await findWindows(desktop.display, '^待办$'))[0]
    const before = await geometry(desktop.display, id)
    const pin = await onScreen(id, '[data-action=pin]')
    await x11(desktop.display, 'xdotool', ['mousemove', '--sync', String(pin.x), String(pin.y)])
    // The press is held and moved as a drag would be: the window must stay
    // put; back over the button, the release completes the click.
    await x11(desktop.display, 'xdotool', ['mousedown', '1'])
    await pause(200)
    for (let step = 1; step <= 3; step++) {
      await x11(desktop.display, 'xdotool', ['mousemove', '--sync', String(pin.x - step * 10), String(pin.y + step * 8)])
    }
    await pause(300)
    expect(await geometry(desktop.display, id)).toEqual(before)
    await x11(desktop.display, 'xdotool', ['mousemove', '--sync', String(pin.x), String(pin.y)])
    await x11(desktop.display, 'xdotool', ['mouseup', '1'])
    await waitFor(async () => ((await property(desktop.display, id, '_NET_WM_STATE')).includes('_NET_WM_STATE_ABOVE') ? undefined : true),
      'keep-above to clear')
    expect(await session.execute('return document.querySelector("[data-action=pin]").classList.contains("is-active")')).toBe(false)
    await pause(300)
    expect(await geometry(desktop.display, id)).toEqual(before)
    const listed = (await session.boundCall(calls.ListWidgets, [])).result as { kind: string; pinned: boolean }[]
    expect(listed.find((w) => w.kind === 'todo')?.pinned).toBe(false)
  })

  it('opens again unpinned, as the host recorded it', async () => {
    await closeWidget('todo', '待办')
    const id = await openWidget('todo', '待办')
    expect(await property(desktop.display, id, '_NET_WM_STATE')).not.toContain('_NET_WM_STATE_ABOVE')
    await pause(500)
    expect(await session.execute('return document.querySelector("[data-action=pin]").classList.contains("is-active")')).toBe(false)
    await closeWidget('todo', '待办')
  })

  it('keeps the memo widget\'s notes when it is closed and opened again', async () => {
    await openWidget('memo', '闪念')
    await session.execute(`
      const area = document.querySelector('.memo-widget textarea')
      area.value = '桌面上的闪念'
      area.dispatchEvent(new Event('input'))`)
    await waitFor(async () => ((await session.execute('return !document.querySelector(".memo-widget__save").disabled')) ? true : undefined),
      'the save button')
    await session.execute('document.querySelector(".memo-widget__save").click()')
    expect(await session.execute('return [...document.querySelectorAll(".memo-note__text")].map((n) => n.textContent)'))
      .toEqual(['桌面上的闪念'])
    await closeWidget('memo', '闪念')

    await openWidget('memo', '闪念')
    const notes = await waitFor(async () => {
      const texts = await session.execute<string[]>('return [...document.querySelectorAll(".memo-note__text")].map((n) => n.textContent)')
      return texts.length ? texts : undefined
    }, 'the kept notes')
    expect(notes).toEqual(['桌面上的闪念'])
  })
})
