// The records panel's numbers and cards, written from the focus records.
import type { FocusStatistics } from '@/api/records'

/** Seconds as hours with two decimals and "h". */
export function hoursText(seconds: number): string {
  return `${(seconds / 3600).toFixed(2)}h`
}

export interface Tile {
  caption: string
  value: string
  icon: 'tomato' | 'target'
}

export function tilesOf(stats: FocusStatistics): Tile[] {
  return [
    { caption: '今日番茄', value: String(stats.totalToday), icon: 'tomato' },
    { caption: '今日专注时长', value: hoursText(stats.timeToday), icon: 'target' },
    { caption: '总番茄', value: String(stats.total), icon: 'tomato' },
    { caption: '总专注时长', value: hoursText(stats.timeTotal), icon: 'target' },
  ]
}

const DATE = /^(\d{4})-(\d{2})-(\d{2})/

/** The day ("DD") and month ("MM月") of a record's begin time; blank when it has none. */
export function cardDate(beginTime: unknown): { day: string; month: string } {
  const m = typeof beginTime === 'string' ? DATE.exec(beginTime) : null
  return m ? { day: m[3], month: `${m[2]}月` } : { day: '--', month: '' }
}
