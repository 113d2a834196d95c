import { describe, expect, it } from 'vitest'
import { dialGeometry, dotPosition, pageDialSize, ringAngle, widgetDialSize } from './dialGeometry'

describe('dial sizes', () => {
  it.each([
    { width: 600, height: 800, size: 340 },
    { width: 400, height: 800, size: 229 },
    { width: 600, height: 500, size: 195 },
    { width: 200, height: 300, size: 160 },
    { width: 0, height: 0, size: 160 },
  ])('page box $width × $height gives $size px', ({ width, height, size }) => {
    expect(pageDialSize(width, height)).toBe(size)
  })

  it.each([
    { width: 300, size: 216 },
    { width: 240, size: 216 },
    { width: 200, size: 176 },
  ])('widget window $width px wide gives $size px', ({ width, size }) => {
    expect(widgetDialSize(width)).toBe(size)
  })
})

describe('the ring', () => {
  // The share a countdown of `seconds` shows after each second, as the widget gives it.
  const redraws = (size: number, seconds: number) => {
    const angles = Array.from({ length: seconds + 1 }, (_, s) => ringAngle((s / seconds) * 100, size))
    return angles.filter((a, s) => s > 0 && a !== angles[s - 1]).length
  }

  it.each([
    // 679 px of edge in 1500 s: about every 2.2 s.
    { size: 216, seconds: 1500, count: 679 },
    { size: 120, seconds: 2700, count: 377 },
    // Over 11 px a second: every second, as before.
    { size: 216, seconds: 60, count: 60 },
    { size: 300, seconds: 300, count: 300 },
  ])('a $size px dial over $seconds s is redrawn $count times', ({ size, seconds, count }) => {
    expect(redraws(size, seconds)).toBe(count)
  })

  it('moves in whole pixels of its outer edge, empty and full exact', () => {
    const edge = (angle: number) => (angle / 360) * Math.PI * 216
    expect(edge(ringAngle(50, 216)) % 1).toBeCloseTo(0)
    expect(edge(ringAngle(0.1, 216))).toBe(0)
    expect(ringAngle(0, 216)).toBe(0)
    expect(ringAngle(99.99, 216)).toBeLessThan(360)
    expect(ringAngle(100, 216)).toBe(360)
  })

  it.each([
    { percentage: -5, angle: 0 },
    { percentage: 150, angle: 360 },
    { percentage: Number.NaN, angle: 0 },
  ])('clamps $percentage % to $angle°', ({ percentage, angle }) => {
    expect(ringAngle(percentage, 216)).toBe(angle)
  })
})

describe('dial geometry', () => {
  it('puts the dot at the ring angle, clockwise from the top', () => {
    const at = (angle: number) => dotPosition({ size: 200, angle })
    expect(at(0)).toEqual({ x: 100, y: 100 - 94 })
    expect(at(90).x).toBeCloseTo(194)
    expect(at(90).y).toBeCloseTo(100)
    expect(at(180).y).toBeCloseTo(194)
  })

  it('scales the ring and the time font with the size', () => {
    const g = dialGeometry(300)
    expect(g.ringWidth).toBeCloseTo(21.9)
    expect(g.timeFont).toBeCloseTo(48)
    expect(g.ticks.filter((t) => t.major).map((t) => t.angle)).toEqual([0, 90, 180, 270])
  })
})
