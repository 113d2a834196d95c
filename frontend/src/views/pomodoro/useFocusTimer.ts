// The focus timer of the pomodoro page with its one repeating tick. There is
// never more than one timer handle: it is cleared before every start, preset
// and custom length, when the countdown ends and when the page goes away, so
// a finished session can never be handed over twice.
import { computed, onScopeDispose, reactive, readonly } from 'vue'
import {
  cancelCustom,
  captionOf,
  choosePreset,
  initialTimer,
  openCustom,
  pause,
  saveCustom,
  start,
  switchMode,
  tick,
  timeText,
  validCustomMinutes,
  type FinishedRun,
  type Preset,
  type TimerMode,
} from './focusTimer'

export interface UseFocusTimerOptions {
  /** Receives each countdown that ran to its end. */
  onFinish?: (run: FinishedRun) => void
  /** @default Date.now */
  now?: () => number
  /** Watched for the page becoming visible again. @default document */
  document?: Document
  /** @default 1000 */
  tickMs?: number
}

export function useFocusTimer(options: UseFocusTimerOptions = {}) {
  const now = options.now ?? Date.now
  const doc = options.document ?? (typeof document === 'undefined' ? undefined : document)
  const tickMs = options.tickMs ?? 1000
  const state = reactive(initialTimer())
  let handle: ReturnType<typeof setInterval> | undefined

  function clear() {
    if (handle !== undefined) clearInterval(handle)
    handle = undefined
  }

  function onTick() {
    const finished = tick(state, now())
    if (!state.running) clear()
    if (finished) options.onFinish?.(finished)
  }

  // A hidden page gets its ticks late or not at all; catch up at once when
  // it is shown again rather than at the next tick.
  function onVisibility() {
    if (doc?.visibilityState === 'visible' && state.running) onTick()
  }
  doc?.addEventListener('visibilitychange', onVisibility)

  onScopeDispose(() => {
    clear()
    doc?.removeEventListener('visibilitychange', onVisibility)
  })

  return {
    state: readonly(state),
    time: computed(() => timeText(state.remaining)),
    caption: computed(() => captionOf(state.mode, state.running)),
    start() {
      if (state.running) return
      clear()
      start(state, now())
      handle = setInterval(onTick, tickMs)
    },
    pause() {
      clear()
      pause(state, now())
    },
    choosePreset(preset: Preset) {
      clear()
      choosePreset(state, preset)
    },
    openCustom() {
      openCustom(state)
    },
    cancelCustom() {
      cancelCustom(state)
    },
    saveCustom(minutes: number) {
      if (!validCustomMinutes(minutes)) return
      clear()
      saveCustom(state, minutes)
    },
    switchMode(mode: TimerMode) {
      switchMode(state, mode)
    },
  }
}

export type FocusTimer = ReturnType<typeof useFocusTimer>
