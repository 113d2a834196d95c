// The desktop pet left alone: it moves now and then while its page is shown,
// holds still with every animation stopped while the page reports itself
// hidden and moves again once shown, keeps still for a user who asked for
// reduced motion, and runs no repeating timer while its menu is closed.
//
// Hidden is the page's own report: an init script lets the test set
// document.visibilityState and send visibilitychange, as the browser does
// when its window is minimised (headless windows never are). An init script
// also keeps a record of the page's intervals.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { launchBrowser, type TestBrowser } from '../support/browser'
import { startStack, type Stack } from '../support/stack'
import { registerAccount, signIn } from '../support/session'

// The longest still time between two movements, plus the first one's delay.
const LONGEST_STILL_MS = 8000 + 1200
// The built chunks holding the pet's code.
const PET_CHUNK = /\/assets\/(pet|PetHost|PetDialog)-[\w-]+\.js/

declare global {
  interface Window {
    __pageHidden: (hidden: boolean) => void
    __intervals: { live: Map<number, string>; made: number[] }
  }
}

function pageHooks() {
  let hidden = false
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') })
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden })
  window.__pageHidden = (next) => {
    hidden = next
    document.dispatchEvent(new Event('visibilitychange'))
  }
  const record = { live: new Map<number, string>(), made: [] as number[] }
  window.__intervals = record
  const set = window.setInterval.bind(window)
  const clearInterval = window.clearInterval.bind(window)
  const clearTimeout = window.clearTimeout.bind(window)
  window.setInterval = ((handler: TimerHandler, ms?: number, ...rest: unknown[]) => {
    const id = set(handler, ms, ...rest)
    record.live.set(id, new Error().stack ?? '')
    record.made.push(id)
    return id
  }) as typeof window.setInterval
  // Either call clears an interval.
  window.clearInterval = ((id?: number) => {
    if (id !== undefined) record.live.delete(id)
    clearInterval(id)
  }) as typeof window.clearInterval
  window.clearTimeout = ((id?: number) => {
    if (id !== undefined) record.live.delete(id)
    clearTimeout(id)
  }) as typeof window.clearTimeout
}

describe('the desktop pet left alone', () => {
  let stack: Stack
  let browser: TestBrowser
  let page: Page
  const pageErrors: string[] = []

  beforeAll(async () => {
    stack = await startStack()
    browser = await launchBrowser()
    page = await browser.newPage()
    await page.addInitScript(pageHooks)
    await page.setViewportSize({ width: 940, height: 700 })
    page.on('pageerror', (e) => pageErrors.push(String(e)))
    await registerAccount(stack.service.url, 'idle-user', 'Idle-pw1')
    await signIn(page, stack, 'idle-user', 'Idle-pw1')
    await page.locator('.lumeno-pet__tip', { hasText: '你好，我是黑猫！' }).waitFor({ state: 'visible', timeout: 5000 })
  })
  afterAll(async () => {
    await browser?.close()
    await stack?.stop()
  })

  const pet = () => page.locator('.lumeno-pet')
  const setHidden = (hidden: boolean) => page.evaluate((h) => window.__pageHidden(h), hidden)

  /** The pet's animations and transitions, with their states. */
  const petAnimations = () =>
    page.evaluate(() =>
      document
        .getAnimations()
        .filter((a) => {
          const target = (a.effect as KeyframeEffect | null)?.target
          return target instanceof Element && !!target.closest('[data-lumeno-pet]')
        })
        .map((a) => a.playState),
    )

  /** Resolves once a frame shows one of the pet's animations running. */
  const runningSoon = (timeout: number) =>
    page.waitForFunction(
      () =>
        document.getAnimations().some((a) => {
          const target = (a.effect as KeyframeEffect | null)?.target
          return a.playState === 'running' && target instanceof Element && !!target.closest('[data-lumeno-pet]')
        }),
      undefined,
      { polling: 'raf', timeout },
    )

  /** Over `ms`, the most of the pet's animations seen running in one frame, and whether its tip ever showed. */
  const watchFrames = (ms: number) =>
    page.evaluate(
      (duration) =>
        new Promise<{ running: number; tipShown: boolean }>((resolve) => {
          const end = performance.now() + duration
          let running = 0
          let tipShown = false
          const frame = () => {
            const now = document.getAnimations().filter((a) => {
              const target = (a.effect as KeyframeEffect | null)?.target
              return a.playState === 'running' && target instanceof Element && !!target.closest('[data-lumeno-pet]')
            })
            running = Math.max(running, now.length)
            tipShown ||= !!document.querySelector('.lumeno-pet__tip--shown')
            if (performance.now() < end) requestAnimationFrame(frame)
            else resolve({ running, tipShown })
          }
          requestAnimationFrame(frame)
        }),
      ms,
    )

  it('moves now and then while shown', async () => {
    await runningSoon(LONGEST_STILL_MS + 3000)
  })

  it('stops every animation while its page is hidden, even in the middle of a motion, and moves again once shown', async () => {
    await pet().hover()
    await page.getByRole('button', { name: '播放动作' }).click()
    await pet().locator('.cat--motion').waitFor()
    expect(await petAnimations()).toContain('running')
    await page.mouse.move(10, 10)

    await setHidden(true)
    expect(await petAnimations()).toEqual([])
    // Longer than the longest still time: no movement and no tip comes.
    expect(await watchFrames(LONGEST_STILL_MS + 1000)).toEqual({ running: 0, tipShown: false })
    expect(await pet().getAttribute('data-paused')).toBe('')

    await setHidden(false)
    // The cat notices it is shown again: a movement within a moment.
    await runningSoon(3000)
    expect(await pet().getAttribute('data-paused')).toBeNull()
    expect(pageErrors).toEqual([])
  })

  it('runs no interval of its own, created with it or after its menu was opened and closed', async () => {
    const live = () => page.evaluate(() => [...window.__intervals.live.keys()])
    // The pet's code comes in chunks of its own: an interval it made names one in its stack.
    const petIntervals = () =>
      page.evaluate((chunk) => [...window.__intervals.live.values()].filter((stack) => new RegExp(chunk).test(stack)), PET_CHUNK.source)
    const chunks = await page.evaluate(() => performance.getEntriesByType('resource').map((e) => e.name))
    expect(chunks.some((url) => PET_CHUNK.test(url))).toBe(true)
    expect(await petIntervals()).toEqual([])
    const withPet = await live()

    await page.evaluate(() => window.dispatchEvent(new CustomEvent('pet-toggle', { detail: { enabled: false } })))
    await expect.poll(() => pet().count()).toBe(0)
    const withoutPet = await live()
    // Removing the pet cleared no interval: it held none.
    expect(withPet.filter((id) => !withoutPet.includes(id))).toEqual([])

    const madeBefore = await page.evaluate(() => window.__intervals.made.length)
    await page.evaluate(() => window.dispatchEvent(new CustomEvent('pet-toggle', { detail: { enabled: true } })))
    await page.locator('.lumeno-pet__tip', { hasText: '你好，我是黑猫！' }).waitFor({ state: 'visible' })
    await pet().hover()
    await page.getByRole('button', { name: '休眠' }).waitFor({ state: 'visible' })
    await page.waitForTimeout(1000)
    await page.mouse.move(10, 10)
    await page.getByRole('button', { name: '休眠' }).waitFor({ state: 'hidden' })
    await page.waitForTimeout(1000)
    expect(await petIntervals()).toEqual([])
    // Nothing else of the page ran meanwhile: no interval was made at all.
    const made = await page.evaluate((from) => window.__intervals.made.slice(from).map((id) => window.__intervals.live.get(id) ?? 'cleared'), madeBefore)
    expect(made).toEqual([])
    expect(await live()).toEqual(withoutPet)
  })

  it('keeps still for a user who asked for reduced motion', async () => {
    await page.emulateMedia({ reducedMotion: 'reduce' })
    // A movement under way when the preference arrived ends with it.
    await page.waitForTimeout(500)
    expect(await watchFrames(LONGEST_STILL_MS + 1000)).toMatchObject({ running: 0 })
    // A motion is a still pose: the paw raised, the hearts shown.
    await pet().hover()
    await page.getByRole('button', { name: '播放动作' }).click()
    await pet().locator('.cat--motion').waitFor()
    expect(await petAnimations()).toEqual([])
    expect(await pet().locator('.cat__hearts').evaluate((e) => getComputedStyle(e).opacity)).toBe('1')
    await page.emulateMedia({ reducedMotion: 'no-preference' })
    await page.mouse.move(10, 10)
    await runningSoon(LONGEST_STILL_MS + 3000)
  })
})
