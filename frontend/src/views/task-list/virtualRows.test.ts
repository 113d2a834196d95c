import { describe, expect, it } from 'vitest'
import { rowOffsets, rowWindow } from './virtualRows'

describe('virtual rows', () => {
  const even = Array.from({ length: 1000 }, () => 40)

  it.each([
    { name: 'the top', scrollTop: 0, height: 400, overscan: 0, window: { start: 0, end: 10, before: 0, after: 39_600 } },
    { name: 'the top with overscan', scrollTop: 0, height: 400, overscan: 200, window: { start: 0, end: 15, before: 0, after: 39_400 } },
    { name: 'the middle', scrollTop: 20_000, height: 400, overscan: 80, window: { start: 498, end: 512, before: 19_920, after: 19_520 } },
    { name: 'part of a row at the top', scrollTop: 20_020, height: 400, overscan: 0, window: { start: 500, end: 511, before: 20_000, after: 19_560 } },
    { name: 'the end', scrollTop: 39_600, height: 400, overscan: 200, window: { start: 985, end: 1000, before: 39_400, after: 0 } },
    { name: 'beyond the end', scrollTop: 90_000, height: 400, overscan: 0, window: { start: 999, end: 1000, before: 39_960, after: 0 } },
  ])('draws the rows around $name and keeps the rest as space', ({ scrollTop, height, overscan, window }) => {
    const shown = rowWindow(even, scrollTop, height, overscan)
    expect(shown).toEqual(window)
    // The drawn rows and the space around them always add up to the whole list.
    const drawn = even.slice(shown.start, shown.end).reduce((a, b) => a + b, 0)
    expect(shown.before + drawn + shown.after).toBe(40_000)
  })

  it('places rows of different heights by their own heights', () => {
    const heights = [40, 120, 40, 62, 40]
    expect(rowOffsets(heights)).toEqual({ offsets: [0, 40, 160, 200, 262], total: 302 })
    expect(rowWindow(heights, 150, 60, 0)).toEqual({ start: 1, end: 4, before: 40, after: 40 })
  })

  it('draws nothing for no rows, and one row for a viewport not laid out yet', () => {
    expect(rowWindow([], 0, 400, 100)).toEqual({ start: 0, end: 0, before: 0, after: 0 })
    expect(rowWindow(even, 0, 0, 0)).toEqual({ start: 0, end: 1, before: 0, after: 39_960 })
  })
})
