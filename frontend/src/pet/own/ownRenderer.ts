// Our own pets: the cat drawing, mounted with Vue into the widget's layer.
import { h, reactive, render } from 'vue'
import type { PetEntry } from '../catalogue'
import type { PetRenderer } from '../widget'
import CatFigure, { type CatCoat, type CatMode } from './CatFigure.vue'

export const MOTION_MS = 1900

export function coatOf(key: string): CatCoat {
  return key === 'cat-white' ? 'white' : 'black'
}

export function createOwnRenderer(entry: PetEntry): PetRenderer {
  const state = reactive<{ mode: CatMode }>({ mode: 'idle' })
  let container: HTMLElement | null = null
  let motionTimer: ReturnType<typeof setTimeout> | undefined
  const coat = coatOf(entry.key)

  return {
    async mount(layer) {
      container = layer
      render(h({ render: () => h(CatFigure, { coat, mode: state.mode }) }), layer)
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
    },
    destroy() {
      clearTimeout(motionTimer)
      if (container) render(null, container)
      container = null
    },
  }
}
