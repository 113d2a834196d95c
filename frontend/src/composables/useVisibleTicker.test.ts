import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { KeepAlive, defineComponent, effectScope, h, nextTick, ref } from 'vue'
import { useVisibleTicker } from './useVisibleTicker'

class FakeDocument extends EventTarget {
  visibilityState: DocumentVisibilityState = 'visible'
  set(state: DocumentVisibilityState) {
    this.visibilityState = state
    this.dispatchEvent(new Event('visibilitychange'))
  }
}

// 20 s past a whole minute.
const START = new Date('2026-03-01T09:00:20').getTime()

/** The wall-clock times of the ticks, as seconds after 09:00:00. */
function setup() {
  const doc = new FakeDocument()
  const ticks: number[] = []
  const scope = effectScope()
  scope.run(() =>
    useVisibleTicker(() => ticks.push((Date.now() - START + 20_000) / 1000), {
      periodMs: 60_000,
      document: doc as unknown as Document,
    }),
  )
  return { doc, ticks, scope }
}

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(START)
})
afterEach(() => vi.useRealTimers())

describe('the visible ticker', () => {
  it('ticks on whole minutes of the wall clock', () => {
    const { ticks } = setup()
    vi.advanceTimersByTime(150_000)
    expect(ticks).toEqual([60, 120])
  })

  it('sleeps while hidden, ticks at once when shown, then on whole minutes again', () => {
    const { doc, ticks } = setup()
    doc.set('hidden')
    vi.advanceTimersByTime(190_000) // 09:03:30
    expect(ticks).toEqual([])
    expect(vi.getTimerCount()).toBe(0)
    doc.set('visible')
    // A second "visible" (the host may say it twice) does not tick again.
    doc.set('visible')
    vi.advanceTimersByTime(40_000)
    expect(ticks).toEqual([210, 240])
  })

  it('ends with its scope: no ticks and no catching up', () => {
    const { doc, ticks, scope } = setup()
    scope.stop()
    doc.set('hidden')
    doc.set('visible')
    vi.advanceTimersByTime(120_000)
    expect(ticks).toEqual([])
  })

  it('sleeps while a kept-alive page is out of view, and catches up when it comes back', async () => {
    const tick = vi.fn()
    const Page = defineComponent({
      setup() {
        useVisibleTicker(tick, { periodMs: 60_000, document: new FakeDocument() as unknown as Document })
        return () => h('p', 'page')
      },
    })
    const Other = defineComponent({ render: () => h('p', 'other') })
    const pageShown = ref(true)
    mount(defineComponent({ render: () => h(KeepAlive, null, () => h(pageShown.value ? Page : Other)) }))
    await nextTick()
    expect(tick).not.toHaveBeenCalled()
    pageShown.value = false
    await nextTick()
    vi.advanceTimersByTime(120_000)
    expect(tick).not.toHaveBeenCalled()
    pageShown.value = true
    await nextTick()
    expect(tick).toHaveBeenCalledTimes(1)
    vi.advanceTimersByTime(60_000)
    expect(tick).toHaveBeenCalledTimes(2)
  })
})
