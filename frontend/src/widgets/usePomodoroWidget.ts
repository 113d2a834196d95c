// The pomodoro widget's countdown: focus and rest periods in an endless cycle.
// It counts against a wall-clock deadline rather than counting ticks, so a
// throttled or late tick never stretches a period.
import { computed, onScopeDispose, ref } from 'vue'

export type PomodoroMode = 'work' | 'rest'

export const PRESETS = [
  { label: '1分钟', seconds: 60 },
  { label: '5分钟', seconds: 300 },
  { label: '25分钟', seconds: 1500 },
  { label: '45分钟', seconds: 2700 },
] as const

export const TICK_MS = 500
export const DEFAULT_WORK_SECONDS = 1500
export const DEFAULT_REST_SECONDS = 300

export interface UsePomodoroWidgetOptions {
  /** The wall clock in milliseconds. @default Date.now */
  now?: () => number
  /** @default 500 */
  tickMs?: number
}

const two = (n: number) => String(n).padStart(2, '0')

/** Minutes and seconds, each two digits: 25:00, 04:05. */
export function timeText(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds))
  return `${two(Math.floor(s / 60))}:${two(s % 60)}`
}

export function usePomodoroWidget(options: UsePomodoroWidgetOptions = {}) {
  const now = options.now ?? Date.now
  const mode = ref<PomodoroMode>('work')
  const total = ref(DEFAULT_WORK_SECONDS)
  const remaining = ref(DEFAULT_WORK_SECONDS)
  const deadline = ref(0)
  const lengths = { work: DEFAULT_WORK_SECONDS, rest: DEFAULT_REST_SECONDS }

  const running = computed(() => deadline.value > 0)
  const progress = computed(() => 1 - remaining.value / (total.value || 1))
  const time = computed(() => timeText(remaining.value))
  const caption = computed(() => {
    if (mode.value === 'rest') return running.value ? '休息中' : '休息'
    return running.value ? '专注中' : '番茄钟'
  })

  function choosePreset(seconds: number): void {
    deadline.value = 0
    total.value = seconds
    remaining.value = seconds
    lengths[mode.value] = seconds
  }

  function switchMode(next: PomodoroMode): void {
    mode.value = next
    deadline.value = 0
    total.value = lengths[next]
    remaining.value = lengths[next]
  }

  function start(): void {
    if (total.value === 0) return
    deadline.value = now() + remaining.value * 1000
  }

  function pause(): void {
    if (!running.value) return
    remaining.value = Math.max(0, Math.round((deadline.value - now()) / 1000))
    deadline.value = 0
  }

  function tick(): void {
    if (!running.value) return
    const left = Math.round((deadline.value - now()) / 1000)
    if (left <= 0) {
      switchMode(mode.value === 'work' ? 'rest' : 'work')
      start()
    } else {
      remaining.value = left
    }
  }

  const timer = setInterval(tick, options.tickMs ?? TICK_MS)
  onScopeDispose(() => clearInterval(timer))

  return {
    mode,
    total,
    remaining,
    deadline,
    running,
    progress,
    time,
    caption,
    lengths,
    choosePreset,
    switchMode,
    start,
    pause,
    tick,
  }
}
