import { describe, expect, it } from 'vitest'
import dayjs from 'dayjs'
import { fullTime, localTime, rowTime } from './localTime'

describe('reading local date-times', () => {
  it.each([
    { text: '2026-03-10 09:05:07', row: '03-10 09:05:07', full: '2026-03-10 09:05:07' },
    { text: '2026-03-10', row: '03-10 00:00:00', full: '2026-03-10 00:00:00' },
    { text: '2026-03-10T09:05', row: '03-10 09:05:00', full: '2026-03-10 09:05:00' },
    { text: '2026-02-31 10:00:00', row: '2026-02-31 10:00:00', full: '2026-02-31 10:00:00' },
    { text: 'soon', row: 'soon', full: 'soon' },
    { text: '', row: '', full: '' },
  ])('$text is shown as $row and $full', ({ text, row, full }) => {
    expect(rowTime(text)).toBe(row)
    expect(fullTime(text)).toBe(full)
  })

  it('agrees with Day.js on local time', () => {
    expect(localTime('2026-03-10 09:05:07')).toBe(dayjs('2026-03-10 09:05:07').valueOf())
    expect(localTime(undefined)).toBeNaN()
  })
})
