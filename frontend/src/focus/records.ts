// Focus records as the service keeps and counts them. The service calls them
// clocks (`/web/insertClocks`, `/web/getClocks`, `/web/getClocksStatistic`);
// the field names are its own, and the records' types live with the API.
import type { FocusStatistics } from '@/api/records'

export function emptyStatistics(): FocusStatistics {
  return { total: 0, totalToday: 0, timeTotal: 0, timeToday: 0 }
}

/** Missing or unreadable numbers count as 0. */
export function readStatistics(reply: unknown): FocusStatistics {
  const source = reply && typeof reply === 'object' ? (reply as Record<string, unknown>) : {}
  const number = (key: keyof FocusStatistics) => {
    const value = Number(source[key] ?? 0)
    return Number.isFinite(value) ? value : 0
  }
  return { total: number('total'), totalToday: number('totalToday'), timeTotal: number('timeTotal'), timeToday: number('timeToday') }
}
