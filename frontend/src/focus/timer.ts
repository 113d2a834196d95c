// The focus countdown shared by the pomodoro page and the pomodoro widget: a
// mode, the loaded length, the seconds left and a wall-clock deadline, with
// the steps both take the same way. What the two do differently (their
// presets, the page's custom length and labels, when a run ends and what
// follows it) each keeps beside itself, built on these steps.
//
// A running countdown is always read off its deadline rather than counted in
// ticks, so a throttled or late tick (a hidden page, a busy machine) never
// makes a period longer.

export type TimerMode = 'work' | 'rest'

export interface Preset {
  label: string
  seconds: number
}

/** The focus length both start with and the page returns to after a focus run. */
export const FOCUS_LENGTH = 1500
export const REST_LENGTH = 300

export interface Countdown {
  mode: TimerMode
  /** Length of the loaded period, in seconds. */
  length: number
  /** Whole seconds left, as shown. */
  remaining: number
  /** Epoch milliseconds at which the running period reaches 0; 0 while idle. */
  deadline: number
  /** The last preset length chosen in each mode. */
  remembered: Record<TimerMode, number>
}

/** Idle in focus mode at 25 minutes, with 5 minutes remembered for rest. */
export function initialCountdown(): Countdown {
  return {
    mode: 'work',
    length: FOCUS_LENGTH,
    remaining: FOCUS_LENGTH,
    deadline: 0,
    remembered: { work: FOCUS_LENGTH, rest: REST_LENGTH },
  }
}

/** Stops the countdown and loads a length; the remembered lengths stay. */
export function loadLength(c: Countdown, seconds: number): void {
  c.deadline = 0
  c.length = seconds
  c.remaining = seconds
}

/** A preset: stops, loads it and remembers it as the current mode's length. */
export function chooseLength(c: Countdown, seconds: number): void {
  loadLength(c, seconds)
  c.remembered[c.mode] = seconds
}

/** Enters a mode (the current one too), stopped, with that mode's remembered length loaded. */
export function enterMode(c: Countdown, mode: TimerMode): void {
  c.mode = mode
  loadLength(c, c.remembered[mode])
}

/** Runs on from the seconds left: the deadline is that many seconds from now. */
export function setDeadline(c: Countdown, now: number): void {
  c.deadline = now + c.remaining * 1000
}

/** Whole seconds from now to the deadline, rounded; 0 or less once it is reached. */
export function secondsLeft(c: Pick<Countdown, 'deadline'>, now: number): number {
  return Math.round((c.deadline - now) / 1000)
}

export function captionOf(mode: TimerMode, running: boolean): string {
  if (mode === 'rest') return running ? '休息中' : '休息'
  return running ? '专注中' : '番茄钟'
}

export interface TimeTextOptions {
  /**
   * Digits the minutes take at least: the page writes 0:09, the widget 00:09.
   * @default 1
   */
  minuteDigits?: number
}

/** Minutes, ":", two-digit seconds; below 0 reads as 0:00. */
export function timeText(seconds: number, options: TimeTextOptions = {}): string {
  const whole = Math.max(0, Math.floor(seconds))
  const minutes = String(Math.floor(whole / 60)).padStart(options.minuteDigits ?? 1, '0')
  return `${minutes}:${String(whole % 60).padStart(2, '0')}`
}
