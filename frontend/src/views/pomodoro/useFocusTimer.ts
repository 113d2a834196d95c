// The focus timer of the pomodoro page with its one repeating tick. The tick
// runs only while a countdown runs: it stops before every start, preset and
// custom length, when the countdown ends and when the page goes away, so a
// finished session can never be handed over twice.
import { computed, reactive, readonly } from 'vue'
import { captionOf, timeText, type Preset, type TimerMode } from '@/focus/timer'
import { useDeadlineLoop } from '@/focus/useDeadlineLoop'
import {
  cancelCustom,
  choosePreset,
  initialTimer,
  openCustom,
  pause,
  saveCustom,
  start,
  switchMode,
  tick,
  validCustomMinutes,
  type FinishedRun,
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
  const state = reactive(initialTimer())

  function onTick() {
    const finished = tick(state, now())
    if (!state.running) loop.pause()
    if (finished) options.onFinish?.(finished)
  }

  // Hidden, the page wakes only at the deadline: the run still ends, is
  // recorded and notified on time, and nothing is drawn each second.
  const loop = useDeadlineLoop(onTick, {
    tickMs: options.tickMs ?? 1000,
    document: options.document ?? (typeof document === 'undefined' ? undefined : document),
    deadline: () => state.deadline,
    now,
  })

  return {
    state: readonly(state),
    time: computed(() => timeText(state.remaining)),
    caption: computed(() => captionOf(state.mode, state.running)),
    start() {
      if (state.running) return
      start(state, now())
      loop.resume()
    },
    pause() {
      loop.pause()
      pause(state, now())
    },
    choosePreset(preset: Preset) {
      loop.pause()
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
      loop.pause()
      saveCustom(state, minutes)
    },
    switchMode(mode: TimerMode) {
      switchMode(state, mode)
    },
  }
}

export type FocusTimer = ReturnType<typeof useFocusTimer>
