import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope } from 'vue'
import { usePomodoroWidget } from './usePomodoroWidget'

const START = new Date('2026-03-01T09:00:00').getTime()

class FakeDocument extends EventTarget {
  visibilityState: DocumentVisibilityState = 'visible'
  set(state: DocumentVisibilityState) {
    this.visibilityState = state
    this.dispatchEvent(new Event('visibilitychange'))
  }
}

function setup(doc = new FakeDocument()) {
  const scope = effectScope()
  const timer = scope.run(() => usePomodoroWidget({ document: doc as unknown as Document }))!
  return { timer, scope }
}

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(START)
})
afterEach(() => vi.useRealTimers())

describe('the pomodoro widget countdown', () => {
  it('starts idle in focus mode at 25 minutes', () => {
    const { timer } = setup()
    expect([timer.mode.value, timer.total.value, timer.remaining.value, timer.running.value]).toEqual(['work', 1500, 1500, false])
    expect([timer.caption.value, timer.time.value]).toEqual(['番茄钟', '25:00'])
  })

  // The start is 100 ms off the tick grid, so ticks see fractions of a second left.
  it.each([
    { case: 'pausing at 89.6 s left resumes from 90 s', preset: 120, run: 120_000 - 89_600, pause: true, stall: false, remaining: 90, mode: 'work', running: false },
    { case: '0.6 s left still shows 1 s', preset: 1500, run: 1_499_400, pause: false, stall: false, remaining: 1, mode: 'work', running: true },
    { case: '0.1 s left switches to rest and runs on', preset: 1500, run: 1_499_900, pause: false, stall: false, remaining: 300, mode: 'rest', running: true },
    { case: 'an end missed by a stalled page starts the next period at the next tick', preset: 60, run: 75_000, pause: false, stall: true, remaining: 300, mode: 'rest', running: true },
  ])('$case', async ({ preset, run, pause, stall, remaining, mode, running }) => {
    const { timer } = setup()
    timer.choosePreset(preset)
    await vi.advanceTimersByTimeAsync(100)
    timer.start()
    if (stall) {
      // No tick runs while the page is stalled: the clock jumps past the end.
      vi.setSystemTime(Date.now() + run)
      await vi.advanceTimersByTimeAsync(400)
    } else {
      await vi.advanceTimersByTimeAsync(run)
    }
    if (pause) timer.pause()
    expect(timer.remaining.value).toBe(remaining)
    expect(timer.mode.value).toBe(mode)
    expect(timer.running.value).toBe(running)
  })

  it('continues from the paused second when started again', async () => {
    const { timer } = setup()
    timer.choosePreset(120)
    timer.start()
    await vi.advanceTimersByTimeAsync(120_000 - 89_600)
    timer.pause()
    await vi.advanceTimersByTimeAsync(60_000)
    expect(timer.remaining.value).toBe(90)
    timer.start()
    await vi.advanceTimersByTimeAsync(30_000)
    expect(timer.remaining.value).toBe(60)
  })

  it('follows the wall clock when ticks come late', async () => {
    const { timer } = setup()
    timer.start()
    // The clock jumps ten minutes while no tick ran (a throttled window).
    vi.setSystemTime(START + 600_000)
    await vi.advanceTimersByTimeAsync(500)
    expect(timer.remaining.value).toBe(900)
  })

  it('a preset while running stops, reloads and becomes the mode\'s length', async () => {
    const { timer } = setup()
    timer.switchMode('rest')
    timer.start()
    await vi.advanceTimersByTimeAsync(10_000)
    timer.choosePreset(2700)
    expect([timer.running.value, timer.total.value, timer.remaining.value]).toEqual([false, 2700, 2700])
    timer.switchMode('work')
    timer.switchMode('rest')
    expect(timer.remaining.value).toBe(2700)
    // A focus period that ends now starts the 45-minute rest.
    timer.switchMode('work')
    timer.choosePreset(60)
    timer.start()
    await vi.advanceTimersByTimeAsync(60_000)
    expect([timer.mode.value, timer.remaining.value, timer.caption.value]).toEqual(['rest', 2700, '休息中'])
  })

  it('choosing focus while a focus period runs stops it at the full length', async () => {
    const { timer } = setup()
    timer.start()
    await vi.advanceTimersByTimeAsync(5_000)
    expect(timer.caption.value).toBe('专注中')
    timer.switchMode('work')
    expect([timer.running.value, timer.remaining.value, timer.caption.value]).toEqual([false, 1500, '番茄钟'])
  })

  it('shows the ring filling as the period passes', async () => {
    const { timer } = setup()
    timer.choosePreset(60)
    timer.start()
    await vi.advanceTimersByTimeAsync(15_000)
    expect(timer.progress.value).toBeCloseTo(0.25)
  })

  it('hidden, draws nothing each second yet starts the next period on time', async () => {
    const doc = new FakeDocument()
    const { timer } = setup(doc)
    timer.choosePreset(60)
    timer.start()
    await vi.advanceTimersByTimeAsync(10_000)
    doc.set('hidden')
    await vi.advanceTimersByTimeAsync(49_999)
    expect([timer.mode.value, timer.remaining.value]).toEqual(['work', 50])
    await vi.advanceTimersByTimeAsync(1)
    expect([timer.mode.value, timer.running.value, timer.deadline.value]).toEqual(['rest', true, START + 60_000 + 300_000])
    vi.setSystemTime(START + 60_000 + 120_000)
    doc.set('visible')
    expect(timer.time.value).toBe('03:00')
  })

  it('stops ticking when its scope ends', async () => {
    const { timer, scope } = setup()
    timer.start()
    scope.stop()
    await vi.advanceTimersByTimeAsync(5_000)
    expect(timer.remaining.value).toBe(1500)
  })

  it('writes the minutes with two digits, unlike the page', () => {
    const { timer } = setup()
    timer.switchMode('rest')
    expect(timer.time.value).toBe('05:00')
  })
})
