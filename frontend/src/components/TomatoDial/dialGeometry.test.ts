import { describe, expect, it } from 'vitest'
import { dialGeometry, pageDialSize, widgetDialSize } from './dialGeometry'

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

describe('dial geometry', () => {
  it('puts the dot at the progress angle, clockwise from the top', () => {
    const at = (percentage: number) => dialGeometry({ size: 200, percentage, mode: 'work' }).dot
    expect(at(0)).toEqual({ x: 100, y: 100 - 94 })
    expect(at(25).x).toBeCloseTo(194)
    expect(at(25).y).toBeCloseTo(100)
    expect(at(50).y).toBeCloseTo(194)
  })

  it.each([
    { percentage: -5, angle: 0 },
    { percentage: 150, angle: 360 },
    { percentage: Number.NaN, angle: 0 },
  ])('clamps $percentage % to $angle°', ({ percentage, angle }) => {
    expect(dialGeometry({ size: 216, percentage, mode: 'rest' }).angle).toBe(angle)
  })

  it('scales the ring and the time font with the size', () => {
    const g = dialGeometry({ size: 300, percentage: 0, mode: 'work' })
    expect(g.ringWidth).toBeCloseTo(21.9)
    expect(g.timeFont).toBeCloseTo(48)
    expect(g.ticks.filter((t) => t.major).map((t) => t.angle)).toEqual([0, 90, 180, 270])
  })
})
