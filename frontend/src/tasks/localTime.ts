// Fast reading of the service's local date-times ("YYYY-MM-DD HH:mm:ss" or
// "YYYY-MM-DD"), used where a list of a thousand rows reads several times
// per row; anything else is left to Day.js.
import dayjs from 'dayjs'

const LOCAL = /^(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2})(?::(\d{2}))?)?$/

/** Milliseconds since the epoch, or NaN when the text is not a date. */
export function localTime(value: unknown): number {
  if (typeof value !== 'string' || value === '') return NaN
  const m = LOCAL.exec(value)
  if (!m) {
    const parsed = dayjs(value)
    return parsed.isValid() ? parsed.valueOf() : NaN
  }
  const date = new Date(+m[1], +m[2] - 1, +m[3], +(m[4] ?? 0), +(m[5] ?? 0), +(m[6] ?? 0))
  // Reject dates that rolled over, such as 02-31.
  return date.getMonth() === +m[2] - 1 ? date.getTime() : NaN
}

const pad = (n: number) => (n < 10 ? `0${n}` : String(n))

/** "MM-DD HH:mm:ss", or the text unchanged when it is not a date. */
export function rowTime(value: unknown): string {
  const time = localTime(value)
  if (Number.isNaN(time)) return typeof value === 'string' ? value : ''
  const d = new Date(time)
  return `${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`
}

/** "YYYY-MM-DD HH:mm:ss", or the text unchanged when it is not a date. */
export function fullTime(value: unknown): string {
  const time = localTime(value)
  if (Number.isNaN(time)) return typeof value === 'string' ? value : ''
  return `${new Date(time).getFullYear()}-${rowTime(value)}`
}
