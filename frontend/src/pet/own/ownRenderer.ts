// Our own pets: the cat drawing, mounted with Vue into the widget's layer.
// While active (its page shown) and unless the user asked for reduced
// motion, the cat makes a short movement now and then; otherwise it keeps
// still and no timer of its own is pending.
import { h, reactive, render } from 'vue'
import type { PetEntry } from '../catalogue'
import { createGesturePlayer, pickWeighted, prefersReducedMotion, watchReducedMotion, type Gesture } from '../liveliness'
import type { PetRenderer } from '../widget'
import CatFigure, { type CatCoat, type CatGesture, type CatMode } from './CatFigure.vue'

export const MOTION_MS = 1900

/** The still time between two movements at rest. */
export const GESTURE_GAP_MS = [3500, 8000] as const
/** How soon the cat moves once its page is shown again: it notices. */
export const NOTICE_MS = [400, 1200] as const

type Choice = Gesture<CatGesture> & { weight: number }

/** The movements at rest in each mode (their lengths cover their CSS animations). */
export const GESTURES: Readonly<Record<'idle' | 'sleep', readonly Choice[]>> = Object.freeze({
  idle: [
    { name: 'blink', ms: 300, weight: 4 },
    { name: 'tail', ms: 1350, weight: 3 },
    { name: 'look', ms: 2450, weight: 2 },
    { name: 'breathe', ms: 2050, weight: 2 },
  ],
  sleep: [
    { name: 'zzz', ms: 3400, weight: 3 },
    { name: 'breathe', ms: 3250, weight: 2 },
    { name: 'tail', ms: 2450, weight: 1 },
  ],
})

export function coatOf(key: string): CatCoat {
  return key === 'cat-white' ? 'white' : 'black'
}

export interface OwnRendererOptions {
  random?: () => number
  view?: Window
}

export function createOwnRenderer(entry: PetEntry, options: OwnRendererOptions = {}): PetRenderer {
  const random = options.random ?? Math.random
  const view = options.view ?? window
  const state = reactive<{ mode: CatMode; gesture: CatGesture | null }>({ mode: 'idle', gesture: null })
  let container: HTMLElement | null = null
  let motionTimer: ReturnType<typeof setTimeout> | undefined
  let active = false
  let reduced = prefersReducedMotion(view)
  let unwatchMotion: (() => void) | null = null
  const coat = coatOf(entry.key)

  const gestures = createGesturePlayer<CatGesture>({
    next: () => (state.mode === 'motion' ? null : pickWeighted(GESTURES[state.mode], random())),
    play: (gesture) => (state.gesture = gesture),
    gapMs: GESTURE_GAP_MS,
    random,
  })

  /** Movements run exactly while the cat is active and motion is welcome. */
  function pace(firstMs?: number) {
    if (active && !reduced) gestures.start(firstMs)
    else gestures.stop()
  }

  function endMotion() {
    clearTimeout(motionTimer)
    motionTimer = undefined
    if (state.mode === 'motion') state.mode = 'idle'
  }

  return {
    async mount(layer) {
      container = layer
      render(h({ render: () => h(CatFigure, { coat, mode: state.mode, gesture: state.gesture }) }), layer)
      unwatchMotion = watchReducedMotion((now) => {
        reduced = now
        pace()
      }, view)
    },
    playMotion() {
      clearTimeout(motionTimer)
      // Restart the animation even when a motion is still playing.
      state.mode = 'idle'
      requestAnimationFrame(() => {
        state.mode = 'motion'
        motionTimer = setTimeout(() => {
          if (state.mode === 'motion') state.mode = 'idle'
        }, MOTION_MS)
      })
      return true
    },
    setAsleep(asleep) {
      clearTimeout(motionTimer)
      state.mode = asleep ? 'sleep' : 'idle'
      // A movement of the other mode ends; the next one comes after a pause.
      if (gestures.running) pace()
    },
    setActive(next) {
      if (next === active) return
      active = next
      if (!next) endMotion()
      pace(NOTICE_MS[0] + (NOTICE_MS[1] - NOTICE_MS[0]) * random())
    },
    destroy() {
      clearTimeout(motionTimer)
      gestures.stop()
      unwatchMotion?.()
      unwatchMotion = null
      if (container) render(null, container)
      container = null
    },
  }
}
