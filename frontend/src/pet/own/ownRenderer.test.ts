import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { h, nextTick, render } from 'vue'
import { OWN_PETS } from '../catalogue'
import { GESTURE_GAP_MS, MOTION_MS, NOTICE_MS, createOwnRenderer } from './ownRenderer'

beforeAll(() => {
  // Vue's first render sets a timer of its own (the devtools hook): it is
  // set here, before any test counts timers.
  const warm = document.createElement('div')
  render(h('i'), warm)
  render(null, warm)
})

afterEach(() => {
  vi.useRealTimers()
  document.body.replaceChildren()
})

/** A window whose reduced-motion preference the test sets. */
function viewWith(reduced: boolean) {
  const query = Object.assign(new EventTarget(), { matches: reduced })
  const view = { matchMedia: () => query } as unknown as Window
  return {
    view,
    set(next: boolean) {
      query.matches = next
      query.dispatchEvent(new Event('change'))
    },
  }
}

async function mounted(options: { reduced?: boolean; random?: () => number } = {}) {
  vi.useFakeTimers()
  const prefs = viewWith(options.reduced ?? false)
  const renderer = createOwnRenderer(OWN_PETS[0], { view: prefs.view, random: options.random ?? (() => 0) })
  const layer = document.createElement('div')
  document.body.appendChild(layer)
  await renderer.mount(layer)
  const figure = () => layer.querySelector('[data-pet-figure]')!
  const classes = () => [...figure().classList].filter((c) => c.startsWith('cat--'))
  const after = async (ms: number) => {
    await vi.advanceTimersByTimeAsync(ms)
    await nextTick()
  }
  return { renderer, prefs, classes, after }
}

describe('our own cat at rest', () => {
  it('keeps still with no timer until active, then moves now and then', async () => {
    const { renderer, classes, after } = await mounted()
    expect(classes()).toEqual(['cat--idle'])
    expect(vi.getTimerCount()).toBe(0)

    renderer.setActive!(true)
    // It notices being shown: the first movement comes soon (random 0: a blink).
    await after(NOTICE_MS[0])
    expect(classes()).toEqual(['cat--idle', 'cat--blink'])
    await after(300)
    expect(classes()).toEqual(['cat--idle'])
    await after(GESTURE_GAP_MS[0])
    expect(classes()).toEqual(['cat--idle', 'cat--blink'])
    expect(vi.getTimerCount()).toBe(1)

    // Hidden: the movement ends at once and nothing is pending.
    renderer.setActive!(false)
    await nextTick()
    expect(classes()).toEqual(['cat--idle'])
    expect(vi.getTimerCount()).toBe(0)
    renderer.destroy()
  })

  it('asleep, its movements are those of a sleeping cat', async () => {
    const { renderer, classes, after } = await mounted({ random: () => 0.01 })
    renderer.setActive!(true)
    renderer.setAsleep(true)
    await after(GESTURE_GAP_MS[0] + 100)
    expect(classes()).toEqual(['cat--sleep', 'cat--zzz'])
    renderer.destroy()
  })

  it('a motion cut short by hiding the page ends at once', async () => {
    const { renderer, classes, after } = await mounted()
    renderer.setActive!(true)
    renderer.playMotion()
    await after(20)
    expect(classes()).toContain('cat--motion')
    renderer.setActive!(false)
    await nextTick()
    expect(classes()).toEqual(['cat--idle'])
    expect(vi.getTimerCount()).toBe(0)
    await after(MOTION_MS)
    expect(classes()).toEqual(['cat--idle'])
  })

  it('holds still while the user asks for reduced motion, and follows the preference as it changes', async () => {
    const { renderer, prefs, classes, after } = await mounted({ reduced: true })
    renderer.setActive!(true)
    await after(GESTURE_GAP_MS[1] * 3)
    expect(classes()).toEqual(['cat--idle'])
    expect(vi.getTimerCount()).toBe(0)

    prefs.set(false)
    await after(GESTURE_GAP_MS[0])
    expect(classes()).toEqual(['cat--idle', 'cat--blink'])
    prefs.set(true)
    await nextTick()
    expect(classes()).toEqual(['cat--idle'])
    expect(vi.getTimerCount()).toBe(0)

    // Destroyed, it no longer follows the preference.
    renderer.destroy()
    prefs.set(false)
    expect(vi.getTimerCount()).toBe(0)
  })
})
