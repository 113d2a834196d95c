// The sort tag's cycle. Each click moves a counter; the state it lands on
// decides the order of the loaded rows: every third click leaves the order
// as it is ("T1"), other even clicks put the newest first ("T2"), other odd
// clicks the oldest first ("").
import { localTime } from './localTime'

export type SortState = 'T1' | 'T2' | ''

export interface SortStep {
  counter: number
  state: SortState
}

export function nextSort(counter: number): SortStep {
  const next = counter + 1
  if (next % 3 === 0) return { counter: next, state: 'T1' }
  return { counter: next, state: next % 2 === 0 ? 'T2' : '' }
}

function createdTime(row: { createdFull?: unknown; createdAt?: unknown }): number {
  const time = localTime(row.createdFull || row.createdAt)
  return Number.isNaN(time) ? 0 : time
}

/** Rows in the order the state asks for; "T1" keeps the order given. A new array either way. */
export function sortRows<T extends { createdFull?: unknown; createdAt?: unknown }>(rows: readonly T[], state: SortState): T[] {
  if (state === 'T1') return [...rows]
  const sign = state === 'T2' ? -1 : 1
  return rows
    .map((row) => ({ row, time: createdTime(row) }))
    .sort((a, b) => sign * (a.time - b.time))
    .map((entry) => entry.row)
}
