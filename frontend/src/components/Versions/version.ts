// Version texts, release notes and release times as the update dialogs show them.
import dayjs from 'dayjs'
import { DATE_TIME } from '@/tasks/taskTables'

function versionParts(version: string): number[] {
  return String(version ?? '')
    .trim()
    .replace(/^[vV]/, '')
    .split(/[.-]/)
    .map((part) => (/^\d+$/.test(part) ? Number(part) : 0))
}

/**
 * Compares two version texts part by part as whole numbers: 1 when `a` is
 * newer, -1 when older, 0 when equal. A missing or non-numeric part counts
 * as 0, so "v1.2" equals "1.2.0" and "1.0.2-beta" equals "1.0.2".
 */
export function compareVersions(a: string, b: string): -1 | 0 | 1 {
  const left = versionParts(a)
  const right = versionParts(b)
  for (let i = 0; i < Math.max(left.length, right.length); i++) {
    const x = left[i] ?? 0
    const y = right[i] ?? 0
    if (x !== y) return x > y ? 1 : -1
  }
  return 0
}

/** Release notes as lines: a list loses its empty entries, a text is split at line ends and trimmed. */
export function splitNotes(notes: unknown): string[] {
  if (Array.isArray(notes)) return notes.filter((line) => line != null && line !== '').map(String)
  if (typeof notes === 'string') {
    return notes
      .split(/\r?\n/)
      .map((line) => line.trim())
      .filter((line) => line !== '')
  }
  return []
}

/**
 * The release time as "YYYY-MM-DD HH:mm:ss", or "" when there is none. The
 * host sends the zero time of year 1 for a manifest without a time; that is
 * no time at all, not a date to show.
 */
export function releaseTime(value: unknown): string {
  if (typeof value !== 'string' || value.trim() === '') return ''
  const time = dayjs(value)
  if (!time.isValid() || time.year() <= 1) return ''
  return time.format(DATE_TIME)
}
