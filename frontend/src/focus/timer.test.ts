import { describe, expect, it } from 'vitest'
import { captionOf, timeText, type TimeTextOptions } from './timer'

const WIDGET: TimeTextOptions = { minuteDigits: 2 }

describe('the focus countdown texts', () => {
  // The page writes the minutes as they are (the default), the widget with two digits.
  it.each<{ seconds: number; options?: TimeTextOptions; text: string }>([
    { seconds: 1500, text: '25:00' },
    { seconds: 9, text: '0:09' },
    { seconds: 61, text: '1:01' },
    { seconds: 59940, text: '999:00' },
    { seconds: -3, text: '0:00' },
    { seconds: 1500, options: WIDGET, text: '25:00' },
    { seconds: 300, options: WIDGET, text: '05:00' },
    { seconds: 245, options: WIDGET, text: '04:05' },
    { seconds: 0, options: WIDGET, text: '00:00' },
    { seconds: -3, options: WIDGET, text: '00:00' },
  ])('writes $seconds s as $text', ({ seconds, options, text }) => {
    expect(timeText(seconds, options)).toBe(text)
  })

  it.each([
    { mode: 'work', running: false, caption: '番茄钟' },
    { mode: 'work', running: true, caption: '专注中' },
    { mode: 'rest', running: false, caption: '休息' },
    { mode: 'rest', running: true, caption: '休息中' },
  ] as const)('captions $mode running=$running as $caption', ({ mode, running, caption }) => {
    expect(captionOf(mode, running)).toBe(caption)
  })
})
