// Measures of the tomato dial, all derived from its size, so that the page's
// large dial and the widget's small one are the same drawing.
import type { TimerMode } from '@/focus/timer'

export const DIAL_COLOURS: Record<TimerMode, { from: string; to: string; track: string; glow: string; glowSoft: string }> = {
  work: { from: '#ff7a6b', to: '#ff5a4d', track: '#fbe3df', glow: 'rgba(255, 90, 77, 0.45)', glowSoft: 'rgba(255, 90, 77, 0.2)' },
  rest: { from: '#4cd964', to: '#12b76a', track: '#dcf5e6', glow: 'rgba(18, 183, 106, 0.45)', glowSoft: 'rgba(18, 183, 106, 0.2)' },
}

/**
 * The ring's drawn angle in degrees for a coloured share of 0..100 (clamped).
 * The arc moves on in whole pixels of the ring's outer edge: a 25-minute
 * period moves a 216 px ring by under half a pixel a second, and redrawing
 * the ring for a change nobody can see is the dial's largest cost while it
 * counts down. Empty and full are exact.
 */
export function ringAngle(percentage: number, size: number): number {
  const clamped = Number.isFinite(percentage) ? Math.min(100, Math.max(0, percentage)) : 0
  const angle = (clamped / 100) * 360
  if (angle === 360 || !(size > 0)) return angle
  const pixel = 360 / (Math.PI * size)
  return Math.floor(angle / pixel) * pixel
}

export interface DialInput {
  size: number
  /** The ring's drawn angle in degrees (see `ringAngle`). */
  angle: number
  dotRadius?: number
}

/** Where the running dot sits: on its circle at the end of the arc. */
export function dotPosition({ size, angle, dotRadius }: DialInput): { x: number; y: number } {
  const radius = dotRadius ?? size * 0.47
  const radians = (angle * Math.PI) / 180
  return { x: size / 2 + radius * Math.sin(radians), y: size / 2 - radius * Math.cos(radians) }
}

/** Every measure of the dial that depends on its size only. */
export function dialGeometry(size: number) {
  const ringWidth = size * 0.073
  const inner = size - 2 * ringWidth
  const ticks = Array.from({ length: 12 }, (_, i) => {
    const major = i % 3 === 0
    const length = inner * (major ? 0.07 : 0.04)
    const top = inner * 0.03
    return { angle: i * 30, major, length, width: Math.max(1, size * (major ? 0.011 : 0.008)), top, origin: inner / 2 - top }
  })
  // The calyx: three leaves drawn in one picture whose lower part lies on
  // the ring, so that only about 0.06 × size rises above the dial.
  const calyx = { width: size * 0.3, height: size * 0.138, rise: size * 0.06 }
  return {
    ringWidth,
    ticks,
    calyx,
    dotSize: Math.max(10, size * 0.07),
    timeFont: size * 0.16,
    captionFont: Math.max(11, size * 0.055),
  }
}

/** The page's dial size for the timer's box: 300 until first measured. */
export function pageDialSize(width: number, height: number): number {
  return Math.round(Math.max(160, Math.min(0.65 * Math.min(width - 48, height - 200), 340)))
}

/** The widget's dial size for its window width. */
export function widgetDialSize(windowWidth: number): number {
  return Math.min(216, windowWidth - 24)
}
