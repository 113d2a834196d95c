import { describe, expect, it } from 'vitest'
import { leftLabel, rightLabel } from './dayLabels'

const on = (text: string) => {
  const [y, m, d] = text.split('-').map(Number)
  return new Date(y, m - 1, d)
}

describe('day labels', () => {
  it.each([
    { date: '2020-10-01', text: '国庆节, 中秋节', kind: 'festival', day: 1, mark: '休' },
    { date: '2026-02-14', text: '情人节', kind: 'festival', day: 14, mark: '班' },
    // The twelfth month of that lunar year has 29 days: its last day is 除夕.
    { date: '2026-02-16', text: '除夕', kind: 'festival', day: 16, mark: '休' },
    // A festival wins over the solar term of the same day.
    { date: '2026-03-20', text: '龙抬头', kind: 'festival', day: 20, mark: '' },
    { date: '2026-01-05', text: '小寒', kind: 'term', day: 5, mark: '' },
    { date: '2026-10-01', text: '国庆节', kind: 'festival', day: 1, mark: '休' },
    // Beyond the years the holiday tables know: no mark, nothing guessed.
    { date: '2027-10-01', text: '国庆节', kind: 'festival', day: 1, mark: '' },
    { date: '2027-10-02', text: '初三', kind: 'lunar', day: 2, mark: '' },
    { date: '2026-02-28', text: '十二', kind: 'lunar', day: 28, mark: '班' },
    { date: '2025-02-28', text: '初一', kind: 'lunar', day: 28, mark: '' },
    // Outside the converter's exact range the left item is empty.
    { date: '1900-01-15', text: '', kind: 'none', day: 15, mark: '' },
    { date: '1900-01-31', text: '春节', kind: 'festival', day: 31, mark: '' },
    { date: '2101-01-01', text: '', kind: 'none', day: 1, mark: '' },
    // 2023 has a leap second month: 龙抬头 only in the ordinary one.
    { date: '2023-02-21', text: '龙抬头', kind: 'festival', day: 21, mark: '' },
    { date: '2023-03-23', text: '初二', kind: 'lunar', day: 23, mark: '' },
    // A twelfth month of 30 days: 除夕 on its 30th, not on the 29th.
    { date: '2025-01-28', text: '除夕', kind: 'festival', day: 28, mark: '休' },
    { date: '2025-01-27', text: '廿八', kind: 'lunar', day: 27, mark: '' },
    { date: '2026-02-17', text: '春节', kind: 'festival', day: 17, mark: '休' },
    { date: '2026-12-22', text: '冬至', kind: 'term', day: 22, mark: '' },
    { date: '2026-11-09', text: '寒衣节', kind: 'festival', day: 9, mark: '' },
    { date: '2026-12-18', text: '初十', kind: 'lunar', day: 18, mark: '' },
  ])('$date: $text ($kind) | $day $mark', ({ date, text, kind, day, mark }) => {
    expect(leftLabel(on(date))).toEqual({ text, kind })
    expect(rightLabel(on(date))).toEqual({ day, mark })
  })

  it('marks weekends of a year the tables do not know as nothing', () => {
    // 2027-01-02 and 03 are a Saturday and a Sunday.
    for (const date of ['2027-01-02', '2027-01-03', '2030-05-04']) expect(rightLabel(on(date)).mark).toBe('')
  })

})
