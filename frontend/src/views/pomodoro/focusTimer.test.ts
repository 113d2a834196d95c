import { describe, expect, it } from 'vitest'
import {
  CUSTOM,
  PRESETS,
  cancelCustom,
  choosePreset,
  initialTimer,
  notificationOf,
  openCustom,
  pause,
  saveCustom,
  start,
  switchMode,
  tick,
  type FinishedRun,
  type TimerState,
} from './focusTimer'
import { timeText } from '@/focus/timer'

const preset = (label: string) => PRESETS.find((p) => p.label === label)!
const T0 = 1_000_000

type Action =
  | ['preset', string]
  | ['mode', 'work' | 'rest']
  | ['custom']
  | ['save', number]
  | ['cancel']
  | ['start']
  | ['pause']
  /** Advances the clock by this many seconds in one-second ticks. */
  | ['ticks', number]

/** Runs the actions on a fresh timer with a clock that starts at T0; collects finished runs. */
function run(actions: Action[]) {
  const s = initialTimer()
  let now = T0
  const finished: FinishedRun[] = []
  for (const action of actions) {
    switch (action[0]) {
      case 'preset':
        choosePreset(s, preset(action[1]))
        break
      case 'mode':
        switchMode(s, action[1])
        break
      case 'custom':
        openCustom(s)
        break
      case 'save':
        saveCustom(s, action[1])
        break
      case 'cancel':
        cancelCustom(s)
        break
      case 'start':
        start(s, now)
        break
      case 'pause':
        pause(s, now)
        break
      case 'ticks':
        for (let i = 0; i < action[1]; i++) {
          now += 1000
          const done = tick(s, now)
          if (done) finished.push(done)
        }
        break
    }
  }
  return { s, finished, now }
}

const lit = (s: TimerState) => (s.activePreset === CUSTOM ? '自定义' : PRESETS.find((p) => p.seconds === s.activePreset)?.label)

describe('the focus timer', () => {
  it.each<{ name: string; actions: Action[]; remaining: number; mode: string; lit: string | undefined; label: string; running?: boolean }>([
    { name: 'starts at 25 minutes of focus', actions: [], remaining: 1500, mode: 'work', lit: '25分钟', label: '25分钟' },
    { name: 'a preset loads its length', actions: [['preset', '45分钟']], remaining: 2700, mode: 'work', lit: '45分钟', label: '45分钟' },
    { name: 'rest loads 5 minutes by default', actions: [['mode', 'rest']], remaining: 300, mode: 'rest', lit: '5分钟', label: '5分钟' },
    {
      name: 'each mode remembers its last preset',
      actions: [['preset', '45分钟'], ['mode', 'rest'], ['preset', '10秒钟'], ['mode', 'work']],
      remaining: 2700,
      mode: 'work',
      lit: '45分钟',
      label: '45分钟',
    },
    {
      name: 'the rest preset is remembered too',
      actions: [['mode', 'rest'], ['preset', '1分钟'], ['mode', 'work'], ['mode', 'rest']],
      remaining: 60,
      mode: 'rest',
      lit: '1分钟',
      label: '1分钟',
    },
    { name: 'switching to the current mode changes nothing', actions: [['preset', '2分钟'], ['ticks', 0], ['mode', 'work']], remaining: 120, mode: 'work', lit: '2分钟', label: '2分钟' },
    { name: 'a custom length of 7 minutes', actions: [['custom'], ['save', 7]], remaining: 420, mode: 'work', lit: '自定义', label: '7分钟' },
    {
      name: 'a custom length is not remembered by the mode',
      actions: [['custom'], ['save', 7], ['mode', 'rest'], ['mode', 'work']],
      remaining: 1500,
      mode: 'work',
      lit: '25分钟',
      label: '25分钟',
    },
    {
      name: 'after a custom length, switching mode restores the other mode’s preset',
      actions: [['mode', 'rest'], ['preset', '2分钟'], ['mode', 'work'], ['custom'], ['save', 7], ['mode', 'rest']],
      remaining: 120,
      mode: 'rest',
      lit: '2分钟',
      label: '2分钟',
    },
    { name: 'the custom pill lights while its dialog is open', actions: [['preset', '5分钟'], ['custom']], remaining: 300, mode: 'work', lit: '自定义', label: '5分钟' },
    { name: 'closing the dialog without a length lights the preset again', actions: [['preset', '5分钟'], ['custom'], ['cancel']], remaining: 300, mode: 'work', lit: '5分钟', label: '5分钟' },
    { name: 'a custom length stays lit when its dialog is closed again', actions: [['custom'], ['save', 3], ['custom'], ['cancel']], remaining: 180, mode: 'work', lit: '自定义', label: '3分钟' },
    { name: 'a length outside 1..999 minutes is ignored', actions: [['custom'], ['save', 0], ['save', 1000], ['save', 2.5]], remaining: 1500, mode: 'work', lit: '自定义', label: '25分钟' },
    { name: 'ticking counts down', actions: [['start'], ['ticks', 3]], remaining: 1497, mode: 'work', lit: '25分钟', label: '25分钟', running: true },
    { name: 'pausing keeps the remaining time', actions: [['start'], ['ticks', 3], ['pause'], ['ticks', 5]], remaining: 1497, mode: 'work', lit: '25分钟', label: '25分钟', running: false },
    { name: 'a preset while running stops and reloads', actions: [['start'], ['ticks', 3], ['preset', '1分钟']], remaining: 60, mode: 'work', lit: '1分钟', label: '1分钟', running: false },
    { name: 'a custom length while running stops and reloads', actions: [['start'], ['ticks', 3], ['custom'], ['save', 2]], remaining: 120, mode: 'work', lit: '自定义', label: '2分钟', running: false },
    { name: 'the mode cannot change while running', actions: [['start'], ['ticks', 1], ['mode', 'rest']], remaining: 1499, mode: 'work', lit: '25分钟', label: '25分钟', running: true },
    {
      name: 'a finished 45-minute focus leaves 25 minutes lit',
      actions: [['preset', '45分钟'], ['start'], ['ticks', 2701]],
      remaining: 1500,
      mode: 'work',
      lit: '25分钟',
      label: '25分钟',
      running: false,
    },
    {
      name: 'after a finished 45-minute focus, rest and back gives 25 minutes',
      actions: [['preset', '45分钟'], ['start'], ['ticks', 2701], ['mode', 'rest'], ['mode', 'work']],
      remaining: 1500,
      mode: 'work',
      lit: '25分钟',
      label: '25分钟',
    },
    {
      name: 'a finished rest returns to the remembered rest length',
      actions: [['mode', 'rest'], ['preset', '10秒钟'], ['start'], ['ticks', 11]],
      remaining: 10,
      mode: 'rest',
      lit: '10秒钟',
      label: '10秒钟',
      running: false,
    },
    {
      name: 'a finished custom rest returns to the remembered rest length',
      actions: [['mode', 'rest'], ['custom'], ['save', 1], ['start'], ['ticks', 61]],
      remaining: 300,
      mode: 'rest',
      lit: '5分钟',
      label: '5分钟',
    },
  ])('$name', ({ actions, remaining, mode, lit: expectedLit, label, running }) => {
    const { s } = run(actions)
    expect(s.remaining).toBe(remaining)
    expect(s.mode).toBe(mode)
    expect(lit(s)).toBe(expectedLit)
    expect(s.label).toBe(label)
    if (running !== undefined) expect(s.running).toBe(running)
  })

  it('ends "10秒钟" on the eleventh tick, after showing 0:00', () => {
    const s = initialTimer()
    choosePreset(s, preset('10秒钟'))
    start(s, T0)
    for (let i = 1; i <= 10; i++) expect(tick(s, T0 + i * 1000)).toBeNull()
    expect(s.remaining).toBe(0)
    expect(s.percentage).toBe(0)
    expect(timeText(s.remaining)).toBe('0:00')
    expect(tick(s, T0 + 11_000)).toEqual({ mode: 'work', label: '10秒钟', startedAt: T0, endedAt: T0 + 11_000 })
    expect(s.running).toBe(false)
    expect(tick(s, T0 + 12_000)).toBeNull()
  })

  it('keeps to the wall clock when ticks come late or not at all', () => {
    const s = initialTimer()
    start(s, T0)
    // A hidden page: one tick after four minutes.
    expect(tick(s, T0 + 240_400)).toBeNull()
    expect(s.remaining).toBe(1260)
    expect(s.percentage).toBe(84)
    // Asleep past the deadline: the next tick ends the run at once.
    expect(tick(s, T0 + 1_600_000)).toMatchObject({ label: '25分钟', endedAt: T0 + 1_600_000 })
  })

  it('pauses where the deadline says, and a resume takes a new start time', () => {
    const s = initialTimer()
    choosePreset(s, preset('1分钟'))
    start(s, T0)
    tick(s, T0 + 1000)
    pause(s, T0 + 20_300)
    expect(s.remaining).toBe(40)
    expect(s.startedAt).toBe(0)
    start(s, T0 + 90_000)
    const ends = Array.from({ length: 41 }, (_, i) => tick(s, T0 + 90_000 + (i + 1) * 1000)).filter(Boolean)
    expect(ends).toEqual([{ mode: 'work', label: '1分钟', startedAt: T0 + 90_000, endedAt: T0 + 131_000 }])
  })

  it('never counts up when the clock goes back', () => {
    const s = initialTimer()
    start(s, T0)
    tick(s, T0 + 10_000)
    tick(s, T0 - 3_600_000)
    expect(s.remaining).toBe(1490)
  })

  it.each([
    { mode: 'work', label: '25分钟', title: '计时完成', body: '您的定时任务已完成！共25分钟' },
    { mode: 'rest', label: '5分钟', title: '休息完成', body: '您的休息已完成！共5分钟' },
  ] as const)('notifies the end of a $mode run', ({ mode, label, title, body }) => {
    expect(notificationOf({ mode, label })).toEqual({ title, body })
  })

  it('names the label of the run that ended in its notification, not the one loaded after it', () => {
    const { finished } = run([['preset', '45分钟'], ['start'], ['ticks', 2701]])
    expect(finished).toHaveLength(1)
    expect(notificationOf(finished[0]).body).toBe('您的定时任务已完成！共45分钟')
  })
})
