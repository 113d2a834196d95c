import { afterEach, describe, expect, it, vi } from 'vitest'
import { createGesturePlayer, pickWeighted, prefersReducedMotion, watchReducedMotion, watchVisibility, type Gesture } from './liveliness'

afterEach(() => {
  vi.useRealTimers()
})

function player(moves: (Gesture | null)[], random = () => 0.5) {
  const played: (string | null)[] = []
  const queue = [...moves]
  const gestures = createGesturePlayer({
    next: () => (queue.length ? queue.shift()! : { name: 'blink', ms: 100 }),
    play: (g) => played.push(g),
    gapMs: [1000, 3000],
    random,
  })
  return { gestures, played }
}

describe('the gesture player', () => {
  it('makes one movement after each still gap and ends it after its length', () => {
    vi.useFakeTimers()
    const { gestures, played } = player([{ name: 'tail', ms: 500 }, { name: 'look', ms: 800 }])
    gestures.start()
    // Gaps are drawn between the bounds: 0.5 gives 2,000 ms.
    vi.advanceTimersByTime(1999)
    expect(played).toEqual([])
    vi.advanceTimersByTime(1)
    expect(played).toEqual(['tail'])
    vi.advanceTimersByTime(500)
    expect(played).toEqual(['tail', null])
    vi.advanceTimersByTime(2000)
    expect(played).toEqual(['tail', null, 'look'])
    expect(vi.getTimerCount()).toBe(1)
  })

  it('keeps still for another gap when there is nothing to do', () => {
    vi.useFakeTimers()
    const { gestures, played } = player([null, { name: 'tail', ms: 500 }])
    gestures.start(10)
    vi.advanceTimersByTime(10)
    expect(played).toEqual([])
    vi.advanceTimersByTime(2000)
    expect(played).toEqual(['tail'])
  })

  it('stopping ends the movement under way and leaves no timer; starting again begins after the first delay', () => {
    vi.useFakeTimers()
    const { gestures, played } = player([{ name: 'tail', ms: 500 }, { name: 'look', ms: 800 }])
    gestures.start(100)
    vi.advanceTimersByTime(100)
    gestures.stop()
    expect(played).toEqual(['tail', null])
    expect(gestures.running).toBe(false)
    expect(vi.getTimerCount()).toBe(0)
    gestures.stop()
    expect(played).toEqual(['tail', null])

    gestures.start(300)
    expect(gestures.running).toBe(true)
    vi.advanceTimersByTime(300)
    expect(played).toEqual(['tail', null, 'look'])
    // A restart during a movement ends it first.
    gestures.start()
    expect(played).toEqual(['tail', null, 'look', null])
    expect(vi.getTimerCount()).toBe(1)
  })

  it.each([
    [0, 'a'],
    [0.24, 'a'],
    [0.25, 'b'],
    [0.99, 'c'],
  ])('picks by weight: %s gives %s', (at, name) => {
    const choices = [
      { name: 'a', weight: 1 },
      { name: 'b', weight: 2 },
      { name: 'c', weight: 1 },
    ]
    expect(pickWeighted(choices, at).name).toBe(name)
  })
})

describe('what the page tells', () => {
  it('reports visibility changes until unsubscribed', () => {
    let state: DocumentVisibilityState = 'visible'
    const doc = new EventTarget() as Document
    Object.defineProperty(doc, 'visibilityState', { get: () => state })
    const seen: boolean[] = []
    const stop = watchVisibility((v) => seen.push(v), doc)
    state = 'hidden'
    doc.dispatchEvent(new Event('visibilitychange'))
    state = 'visible'
    doc.dispatchEvent(new Event('visibilitychange'))
    stop()
    doc.dispatchEvent(new Event('visibilitychange'))
    expect(seen).toEqual([false, true])
  })

  it('reads and follows the reduced-motion preference, and takes a browser without media queries for no preference', () => {
    const query = Object.assign(new EventTarget(), { matches: true })
    const view = { matchMedia: vi.fn(() => query) } as unknown as Window
    expect(prefersReducedMotion(view)).toBe(true)
    expect(view.matchMedia).toHaveBeenCalledWith('(prefers-reduced-motion: reduce)')
    const seen: boolean[] = []
    const stop = watchReducedMotion((r) => seen.push(r), view)
    query.matches = false
    query.dispatchEvent(new Event('change'))
    stop()
    query.dispatchEvent(new Event('change'))
    expect(seen).toEqual([false])

    const bare = {} as Window
    expect(prefersReducedMotion(bare)).toBe(false)
    expect(() => watchReducedMotion(() => {}, bare)()).not.toThrow()
  })
})
