import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope } from 'vue'
import { useDeadlineLoop, type UseDeadlineLoopOptions } from './useDeadlineLoop'

class FakeDocument extends EventTarget {
  visibilityState: DocumentVisibilityState = 'visible'
  show() {
    this.visibilityState = 'visible'
    this.dispatchEvent(new Event('visibilitychange'))
  }
}

function setup(options: Partial<UseDeadlineLoopOptions> = {}) {
  const tick = vi.fn()
  const scope = effectScope()
  const loop = scope.run(() => useDeadlineLoop(tick, { tickMs: 500, ...options }))!
  return { tick, loop, scope }
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('the deadline loop', () => {
  it.each([
    { immediate: true, ticks: 4 },
    { immediate: false, ticks: 0 },
  ])('with immediate=$immediate ticks $ticks times in two seconds before any resume', ({ immediate, ticks }) => {
    const { tick } = setup({ immediate })
    vi.advanceTimersByTime(2_000)
    expect(tick).toHaveBeenCalledTimes(ticks)
  })

  it('keeps one timer however often it is resumed, and stops on pause', () => {
    const { tick, loop } = setup()
    loop.resume()
    vi.advanceTimersByTime(300)
    loop.resume()
    vi.advanceTimersByTime(500)
    expect(tick).toHaveBeenCalledTimes(1)
    loop.pause()
    vi.advanceTimersByTime(5_000)
    expect(tick).toHaveBeenCalledTimes(1)
  })

  it('catches up at once when the page is shown again, only while it runs', () => {
    const doc = new FakeDocument()
    const { tick, loop } = setup({ document: doc as unknown as Document })
    doc.show()
    expect(tick).not.toHaveBeenCalled()
    loop.resume()
    doc.visibilityState = 'hidden'
    doc.dispatchEvent(new Event('visibilitychange'))
    expect(tick).not.toHaveBeenCalled()
    doc.show()
    expect(tick).toHaveBeenCalledTimes(1)
  })

  it('sleeps while hidden until the deadline, then ticks until the tick ends the run', () => {
    const doc = new FakeDocument()
    let deadline = Date.now() + 10_200
    const tick = vi.fn(() => {
      // The tick that finds the deadline a tick behind ends the run.
      if (Date.now() >= deadline + 500) deadline = 0
    })
    const scope = effectScope()
    const loop = scope.run(() =>
      useDeadlineLoop(tick, { tickMs: 500, document: doc as unknown as Document, deadline: () => deadline }),
    )!
    loop.resume()
    doc.visibilityState = 'hidden'
    doc.dispatchEvent(new Event('visibilitychange'))
    vi.advanceTimersByTime(10_199)
    expect(tick).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(tick).toHaveBeenCalledTimes(1)
    vi.advanceTimersByTime(500)
    expect(tick).toHaveBeenCalledTimes(2)
    // Ended: nothing left to wake for while hidden; shown again, it ticks at once and on.
    expect(vi.getTimerCount()).toBe(0)
    doc.show()
    vi.advanceTimersByTime(1_000)
    expect(tick).toHaveBeenCalledTimes(5)
    scope.stop()
  })

  it('ends with its scope: no ticks and no catching up', () => {
    const doc = new FakeDocument()
    const { tick, loop, scope } = setup({ document: doc as unknown as Document, immediate: true })
    loop.resume()
    scope.stop()
    vi.advanceTimersByTime(5_000)
    doc.show()
    expect(tick).not.toHaveBeenCalled()
  })
})
