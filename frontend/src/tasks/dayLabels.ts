// The two labels of a month-grid day cell: on the left a festival, a solar
// term or the lunar day; on the right the day number with the rest-day (休)
// or make-up working day (班) mark. Both are pure functions of the date.
import { LunarMonth, Solar } from 'lunar-javascript'
// Only the two date tables are read. The package's "is holiday / is
// workday" helpers fall back to the weekday outside the years it knows,
// which would mark every weekend of such a year as a rest day.
import { holidays, workdays } from 'chinese-days/dist/chinese-days.json'

export type LeftKind = 'festival' | 'term' | 'lunar' | 'none'

export interface LeftLabel {
  text: string
  /** Festivals are drawn red, solar terms green, lunar days grey. */
  kind: LeftKind
}

export type DayMark = '休' | '班' | ''

export interface RightLabel {
  day: number
  mark: DayMark
}

const SOLAR_FESTIVALS: Readonly<Record<string, string>> = {
  '1-1': '元旦节',
  '2-14': '情人节',
  '3-8': '妇女节',
  '3-12': '植树节',
  '4-1': '愚人节',
  '5-1': '劳动节',
  '5-4': '青年节',
  '5-12': '护士节',
  '6-1': '儿童节',
  '7-1': '建党节',
  '8-1': '建军节',
  '9-10': '教师节',
  '10-1': '国庆节',
  '12-24': '平安夜',
  '12-25': '圣诞节',
}

const LUNAR_FESTIVALS: Readonly<Record<string, string>> = {
  '12-30': '除夕',
  '1-1': '春节',
  '1-15': '元宵节',
  '2-2': '龙抬头',
  '5-5': '端午节',
  '7-7': '七夕节',
  '7-15': '中元节',
  '8-15': '中秋节',
  '9-9': '重阳节',
  '10-1': '寒衣节',
  '10-15': '下元节',
  '12-8': '腊八节',
  '12-23': '北方小年',
  '12-24': '南方小年',
}

const REST_DAYS: ReadonlySet<string> = new Set(Object.keys(holidays))
const MAKE_UP_DAYS: ReadonlySet<string> = new Set(Object.keys(workdays))

const EMPTY: LeftLabel = Object.freeze({ text: '', kind: 'none' }) as LeftLabel

const pad = (n: number) => (n < 10 ? `0${n}` : String(n))

function dateKey(date: Date): string {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`
}

/** The converter is exact from the first lunar new year of 1900 through 2100. */
function inLunarRange(date: Date): boolean {
  const year = date.getFullYear()
  if (year > 2100) return false
  if (year > 1900) return true
  return year === 1900 && (date.getMonth() > 0 || date.getDate() >= 31)
}

function lunarFestival(month: number, day: number, year: number): string | undefined {
  // A festival belongs to the ordinary month: the leap month of the same
  // number (a negative month here) repeats the days, not the festival.
  if (month < 0) return undefined
  // New Year's Eve is the last day of the year, also when the twelfth month
  // has only 29 days.
  if (month === 12 && day === 29 && LunarMonth.fromYm(year, 12)?.getDayCount() === 29) return LUNAR_FESTIVALS['12-30']
  return LUNAR_FESTIVALS[`${month}-${day}`]
}

function computeLeft(date: Date): LeftLabel {
  if (!inLunarRange(date)) return EMPTY
  const lunar = Solar.fromYmd(date.getFullYear(), date.getMonth() + 1, date.getDate()).getLunar()
  const festivals: string[] = []
  const solar = SOLAR_FESTIVALS[`${date.getMonth() + 1}-${date.getDate()}`]
  if (solar) festivals.push(solar)
  const lunarName = lunarFestival(lunar.getMonth(), lunar.getDay(), lunar.getYear())
  if (lunarName) festivals.push(lunarName)
  if (festivals.length) return { text: festivals.join(', '), kind: 'festival' }
  const term = lunar.getJieQi()
  if (term) return { text: term, kind: 'term' }
  return { text: lunar.getDayInChinese(), kind: 'lunar' }
}

// A month grid draws 42 cells at every turn of the page and redraws them on
// resize; the conversion is kept per date. Browsing for years stays small.
const MAX_CACHED = 4000
const leftCache = new Map<string, LeftLabel>()

/** The left item: festivals joined by ", ", else a solar term, else the lunar day; empty outside 1900-01-31 to 2100. */
export function leftLabel(date: Date): LeftLabel {
  const key = dateKey(date)
  let label = leftCache.get(key)
  if (!label) {
    if (leftCache.size >= MAX_CACHED) leftCache.clear()
    label = computeLeft(date)
    leftCache.set(key, label)
  }
  return label
}

/** The right item: the day number, with 休 or 班 only for dates the holiday tables list. */
export function rightLabel(date: Date): RightLabel {
  const key = dateKey(date)
  const mark: DayMark = REST_DAYS.has(key) ? '休' : MAKE_UP_DAYS.has(key) ? '班' : ''
  return { day: date.getDate(), mark }
}
