import { afterEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { FIRST_SCREEN_GRACE_MS, afterFirstScreen, awaitFirstScreen, firstScreenReady, forgetFirstScreen, useAfterFirstScreen } from './firstScreen'

afterEach(() => forgetFirstScreen())

/** Frames and timers that run only when the test says so. */
function clock() {
  const frames: (() => void)[] = []
  const timers: { callback: () => void; ms: number }[] = []
  return {
    deps: {
      nextFrame: (callback: () => void) => void frames.push(callback),
      setTimeout: (callback: () => void, ms: number) => void timers.push({ callback, ms }),
    },
    frame() {
      for (const callback of frames.splice(0)) callback()
    },
    timers,
  }
}

async function settled(promise: Promise<void>): Promise<boolean> {
  let done = false
  void promise.then(() => (done = true))
  await Promise.resolve()
  await Promise.resolve()
  return done
}

describe('first screen', () => {
  it('a window opening elsewhere than on the list waits for nothing', async () => {
    awaitFirstScreen(false, clock().deps)
    expect(await settled(afterFirstScreen())).toBe(true)
  })

  it('on the list, it is shown two frames after its content is ready, not before', async () => {
    const c = clock()
    awaitFirstScreen(true, c.deps)
    firstScreenReady()
    c.frame()
    expect(await settled(afterFirstScreen())).toBe(false)
    c.frame()
    expect(await settled(afterFirstScreen())).toBe(true)
  })

  it('a first load that never ends holds the rest back for the grace time only', async () => {
    const c = clock()
    awaitFirstScreen(true, c.deps)
    expect(c.timers.map((t) => t.ms)).toEqual([FIRST_SCREEN_GRACE_MS])
    expect(await settled(afterFirstScreen())).toBe(false)
    c.timers[0].callback()
    expect(await settled(afterFirstScreen())).toBe(true)
  })

  it('the flag turns on with the first screen and stays on; one made afterwards starts on', async () => {
    const c = clock()
    awaitFirstScreen(true, c.deps)
    const early = useAfterFirstScreen()
    expect(early.value).toBe(false)
    firstScreenReady()
    c.frame()
    c.frame()
    await nextTick()
    expect(early.value).toBe(true)
    firstScreenReady()
    expect(useAfterFirstScreen().value).toBe(true)
  })
})
