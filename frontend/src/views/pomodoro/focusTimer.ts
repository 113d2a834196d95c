// The pomodoro page's focus timer as plain state and the steps that change
// it: presets, the custom length, the mode switch, start, pause and the tick.
// The remaining time is always read off a wall-clock deadline, so a throttled
// or late tick (a hidden page, a busy machine) never makes a session longer.

export type TimerMode = 'work' | 'rest'

export interface Preset {
  label: string
  seconds: number
}

export const PRESETS: readonly Preset[] = Object.freeze([
  { label: '10秒钟', seconds: 10 },
  { label: '1分钟', seconds: 60 },
  { label: '2分钟', seconds: 120 },
  { label: '5分钟', seconds: 300 },
  { label: '25分钟', seconds: 1500 },
  { label: '45分钟', seconds: 2700 },
  { label: '60分钟', seconds: 3600 },
])

/** The active preset while the custom length is lit. */
export const CUSTOM = 99
export const FOCUS_LENGTH = 1500
export const REST_LENGTH = 300
export const MIN_CUSTOM_MINUTES = 1
export const MAX_CUSTOM_MINUTES = 999

export interface TimerState {
  mode: TimerMode
  /** Length of the loaded period, in seconds. */
  length: number
  /** Whole seconds left, as shown. */
  remaining: number
  running: boolean
  /** Remaining share of the length in percent (100 when full). */
  percentage: number
  /** Length of the lit preset, or CUSTOM. */
  activePreset: number
  /** The last preset chosen in each mode. */
  remembered: Record<TimerMode, number>
  /** Duration label of the loaded period, such as "25分钟". */
  label: string
  /** Epoch milliseconds of the last start or resume; 0 while idle. */
  startedAt: number
  /** Epoch milliseconds at which the running period reaches 0; 0 while idle. */
  deadline: number
  /** The lit preset before the custom pill lit, restored when no custom length is saved. */
  beforeCustom: number
}

/** A countdown that ran to its end. Times are epoch milliseconds. */
export interface FinishedRun {
  mode: TimerMode
  label: string
  startedAt: number
  endedAt: number
}

export function initialTimer(): TimerState {
  return {
    mode: 'work',
    length: FOCUS_LENGTH,
    remaining: FOCUS_LENGTH,
    running: false,
    percentage: 100,
    activePreset: FOCUS_LENGTH,
    remembered: { work: FOCUS_LENGTH, rest: REST_LENGTH },
    label: '25分钟',
    startedAt: 0,
    deadline: 0,
    beforeCustom: FOCUS_LENGTH,
  }
}

export function presetLabel(seconds: number): string | undefined {
  return PRESETS.find((p) => p.seconds === seconds)?.label
}

function share(remaining: number, length: number): number {
  return length > 0 ? Math.round((remaining / length) * 100) : 0
}

function stop(s: TimerState): void {
  s.running = false
  s.startedAt = 0
  s.deadline = 0
}

function load(s: TimerState, seconds: number, label: string): void {
  stop(s)
  s.length = seconds
  s.remaining = seconds
  s.percentage = 100
  s.label = label
}

/** A preset pill: stops a running countdown (nothing is recorded) and loads the preset. */
export function choosePreset(s: TimerState, preset: Preset): void {
  load(s, preset.seconds, preset.label)
  s.activePreset = preset.seconds
  s.remembered[s.mode] = preset.seconds
}

/** The custom pill lights while its dialog is open. */
export function openCustom(s: TimerState): void {
  if (s.activePreset !== CUSTOM) s.beforeCustom = s.activePreset
  s.activePreset = CUSTOM
}

/** The custom dialog closed without a length: the pill that was lit before lights again. */
export function cancelCustom(s: TimerState): void {
  if (s.activePreset === CUSTOM && s.beforeCustom !== CUSTOM) s.activePreset = s.beforeCustom
}

export function validCustomMinutes(minutes: unknown): minutes is number {
  return (
    typeof minutes === 'number' &&
    Number.isInteger(minutes) &&
    minutes >= MIN_CUSTOM_MINUTES &&
    minutes <= MAX_CUSTOM_MINUTES
  )
}

/** A saved custom length; the remembered lengths stay as they were. */
export function saveCustom(s: TimerState, minutes: number): void {
  if (!validCustomMinutes(minutes)) return
  load(s, minutes * 60, `${minutes}分钟`)
  s.activePreset = CUSTOM
  s.beforeCustom = CUSTOM
}

/** The mode pills: only while idle, and only to the other mode; loads that mode's remembered length. */
export function switchMode(s: TimerState, mode: TimerMode): void {
  if (s.running || s.mode === mode) return
  s.mode = mode
  const seconds = s.remembered[mode]
  choosePreset(s, { seconds, label: presetLabel(seconds) ?? s.label })
}

export function start(s: TimerState, now: number): void {
  if (s.running) return
  s.running = true
  s.startedAt = now
  s.deadline = now + s.remaining * 1000
}

/** Stops where the deadline says the countdown is; a later start continues from there. */
export function pause(s: TimerState, now: number): void {
  if (!s.running) return
  s.remaining = Math.max(0, Math.min(s.remaining, Math.round((s.deadline - now) / 1000)))
  s.percentage = share(s.remaining, s.length)
  stop(s)
}

/**
 * One tick of the running countdown, also run when the page becomes visible.
 * The countdown ends at the first tick that finds 0 already shown, or at any
 * tick a full second past the deadline (a tick that was held back); then the
 * finished run is returned and the timer is loaded again: 25 minutes after
 * focus, the remembered rest length after rest. The mode stays.
 */
export function tick(s: TimerState, now: number): FinishedRun | null {
  if (!s.running) return null
  if (s.remaining <= 0 || now >= s.deadline + 1000) {
    const finished: FinishedRun = { mode: s.mode, label: s.label, startedAt: s.startedAt, endedAt: now }
    stop(s)
    if (s.mode === 'work') s.remembered.work = FOCUS_LENGTH
    const seconds = s.remembered[s.mode]
    choosePreset(s, { seconds, label: presetLabel(seconds) ?? s.label })
    return finished
  }
  s.remaining = Math.max(0, Math.min(s.remaining, Math.round((s.deadline - now) / 1000)))
  s.percentage = share(s.remaining, s.length)
  return null
}

/** Minutes without leading zeros, then two-digit seconds: 25:00, 0:09. */
export function timeText(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds))
  const rest = whole % 60
  return `${Math.floor(whole / 60)}:${rest < 10 ? '0' : ''}${rest}`
}

export function captionOf(mode: TimerMode, running: boolean): string {
  if (mode === 'rest') return running ? '休息中' : '休息'
  return running ? '专注中' : '番茄钟'
}

/** The end-of-session notification. */
export function notificationOf(run: Pick<FinishedRun, 'mode' | 'label'>): { title: string; body: string } {
  const rest = run.mode === 'rest'
  return {
    title: rest ? '休息完成' : '计时完成',
    body: `您的${rest ? '休息' : '定时任务'}已完成！共${run.label}`,
  }
}
