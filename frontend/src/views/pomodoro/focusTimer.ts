// The pomodoro page's focus timer as plain state and the steps that change
// it: its presets, the custom length, the mode switch, start, pause and the
// tick. It is the shared focus countdown (`@/focus/timer`) with what only the
// page has: a duration label, the lit preset pill, the remaining share for the
// ring, the start time of the run it records, and its own end of a run (no
// next period starts; focus returns to 25 minutes).
import {
  FOCUS_LENGTH,
  chooseLength,
  enterMode,
  initialCountdown,
  loadLength,
  secondsLeft,
  setDeadline,
  type Countdown,
  type Preset,
  type TimerMode,
} from '@/focus/timer'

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
export const MIN_CUSTOM_MINUTES = 1
export const MAX_CUSTOM_MINUTES = 999

export interface TimerState extends Countdown {
  running: boolean
  /** Remaining share of the length in percent (100 when full). */
  percentage: number
  /** Length of the lit preset, or CUSTOM. */
  activePreset: number
  /** Duration label of the loaded period, such as "25分钟". */
  label: string
  /** Epoch milliseconds of the last start or resume; 0 while idle. */
  startedAt: number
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
    ...initialCountdown(),
    running: false,
    percentage: 100,
    activePreset: FOCUS_LENGTH,
    label: '25分钟',
    startedAt: 0,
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

/** The seconds left by the deadline, never more than shown before (the clock may go back). */
function readDeadline(s: TimerState, now: number): void {
  s.remaining = Math.max(0, Math.min(s.remaining, secondsLeft(s, now)))
  s.percentage = share(s.remaining, s.length)
}

/** The loaded length is full and labelled. */
function showLoaded(s: TimerState, label: string): void {
  s.percentage = 100
  s.label = label
}

/** A preset pill: stops a running countdown (nothing is recorded) and loads the preset. */
export function choosePreset(s: TimerState, preset: Preset): void {
  stop(s)
  chooseLength(s, preset.seconds)
  showLoaded(s, preset.label)
  s.activePreset = preset.seconds
}

/**
 * The mode's remembered length loaded as if its preset were chosen: the label
 * is that preset's, or stays when no preset has that length.
 */
function loadRemembered(s: TimerState): void {
  stop(s)
  enterMode(s, s.mode)
  showLoaded(s, presetLabel(s.length) ?? s.label)
  s.activePreset = s.length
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
  stop(s)
  loadLength(s, minutes * 60)
  showLoaded(s, `${minutes}分钟`)
  s.activePreset = CUSTOM
  s.beforeCustom = CUSTOM
}

/** The mode pills: only while idle, and only to the other mode; loads that mode's remembered length. */
export function switchMode(s: TimerState, mode: TimerMode): void {
  if (s.running || s.mode === mode) return
  s.mode = mode
  loadRemembered(s)
}

export function start(s: TimerState, now: number): void {
  if (s.running) return
  s.running = true
  s.startedAt = now
  setDeadline(s, now)
}

/** Stops where the deadline says the countdown is; a later start continues from there. */
export function pause(s: TimerState, now: number): void {
  if (!s.running) return
  readDeadline(s, now)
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
    if (s.mode === 'work') s.remembered.work = FOCUS_LENGTH
    loadRemembered(s)
    return finished
  }
  readDeadline(s, now)
  return null
}

/** The end-of-session notification. */
export function notificationOf(run: Pick<FinishedRun, 'mode' | 'label'>): { title: string; body: string } {
  const rest = run.mode === 'rest'
  return {
    title: rest ? '休息完成' : '计时完成',
    body: `您的${rest ? '休息' : '定时任务'}已完成！共${run.label}`,
  }
}
