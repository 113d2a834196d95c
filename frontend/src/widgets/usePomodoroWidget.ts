// The pomodoro widget's countdown: focus and rest periods in an endless cycle.
// It is the shared focus countdown (`@/focus/timer`) with the widget's own
// presets and rules: a mode switch is allowed at any time, and a period that
// ends starts the other mode's period at once.
import { computed, reactive, toRef } from 'vue'
import {
  captionOf,
  chooseLength,
  enterMode,
  initialCountdown,
  secondsLeft,
  setDeadline,
  timeText,
  type TimerMode,
} from '@/focus/timer'
import { useDeadlineLoop } from '@/focus/useDeadlineLoop'

export const PRESETS = [
  { label: '1分钟', seconds: 60 },
  { label: '5分钟', seconds: 300 },
  { label: '25分钟', seconds: 1500 },
  { label: '45分钟', seconds: 2700 },
] as const

export const TICK_MS = 500
/** Unlike the page, the widget writes the minutes with two digits: 05:00. */
const TIME_TEXT = { minuteDigits: 2 }

export interface UsePomodoroWidgetOptions {
  /** The wall clock in milliseconds. @default Date.now */
  now?: () => number
  /** @default 500 */
  tickMs?: number
  /** Watched for the widget being hidden and shown. @default document */
  document?: Document
}

export function usePomodoroWidget(options: UsePomodoroWidgetOptions = {}) {
  const now = options.now ?? Date.now
  const state = reactive(initialCountdown())

  const running = computed(() => state.deadline > 0)
  const progress = computed(() => 1 - state.remaining / (state.length || 1))
  const time = computed(() => timeText(state.remaining, TIME_TEXT))
  const caption = computed(() => captionOf(state.mode, running.value))

  function choosePreset(seconds: number): void {
    chooseLength(state, seconds)
  }

  function switchMode(next: TimerMode): void {
    enterMode(state, next)
  }

  function start(): void {
    if (state.length === 0) return
    setDeadline(state, now())
  }

  function pause(): void {
    if (!running.value) return
    state.remaining = Math.max(0, secondsLeft(state, now()))
    state.deadline = 0
  }

  function tick(): void {
    if (!running.value) return
    const left = secondsLeft(state, now())
    if (left <= 0) {
      switchMode(state.mode === 'work' ? 'rest' : 'work')
      start()
    } else {
      state.remaining = left
    }
  }

  // The loop runs from the widget's start to its end and does nothing while
  // idle, so its ticks keep one grid however often the user starts and stops.
  // While the widget is hidden it wakes only at the deadline, where the next
  // period starts on time.
  useDeadlineLoop(tick, {
    tickMs: options.tickMs ?? TICK_MS,
    immediate: true,
    document: options.document ?? (typeof document === 'undefined' ? undefined : document),
    deadline: () => state.deadline,
    now,
  })

  return {
    mode: toRef(state, 'mode'),
    total: toRef(state, 'length'),
    remaining: toRef(state, 'remaining'),
    deadline: toRef(state, 'deadline'),
    running,
    progress,
    time,
    caption,
    lengths: state.remembered,
    choosePreset,
    switchMode,
    start,
    pause,
    tick,
  }
}
