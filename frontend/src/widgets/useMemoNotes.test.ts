import { describe, expect, it, vi } from 'vitest'
import { MEMO_NOTES_KEY, readNotes, useMemoNotes } from './useMemoNotes'

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial))
  return {
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
    data,
  }
}

describe('memo notes', () => {
  it('keeps notes trimmed, newest first, and finds them again in a new page', () => {
    const storage = memoryStorage()
    let now = new Date('2026-01-05T08:03:00').getTime()
    const first = useMemoNotes({ storage, now: () => now, toast: { error: vi.fn() } })
    expect(first.add('  first\nline  ')).toBe(true)
    now += 60_000
    first.add('second')
    expect(first.add('   ')).toBe(false)
    expect(first.notes.value.map((n) => [n.text, n.time])).toEqual([
      ['second', '01-05 08:04'],
      ['first\nline', '01-05 08:03'],
    ])
    const again = useMemoNotes({ storage })
    expect(again.notes.value).toEqual(first.notes.value)
    again.remove(again.notes.value[0].id)
    expect(useMemoNotes({ storage }).notes.value.map((n) => n.text)).toEqual(['first\nline'])
  })

  it('gives notes saved within one millisecond distinct ids', () => {
    const notes = useMemoNotes({ storage: memoryStorage(), now: () => 1000 })
    notes.add('a')
    notes.add('b')
    expect(new Set(notes.notes.value.map((n) => n.id)).size).toBe(2)
  })

  it.each([
    { case: 'broken JSON', stored: '{oops', texts: [] },
    { case: 'no list', stored: '{"a":1}', texts: [] },
    { case: 'broken entries', stored: JSON.stringify([{ id: 1, text: 'ok', time: '01-01 00:00' }, { id: 'x' }, null, { id: 2 }]), texts: ['ok'] },
  ])('reads $case forgivingly', ({ stored, texts }) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    expect(readNotes(memoryStorage({ [MEMO_NOTES_KEY]: stored })).map((n) => n.text)).toEqual(texts)
    warn.mockRestore()
  })

  it('tells the user when the note cannot be stored, and keeps it on screen', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const toast = { error: vi.fn() }
    const storage = { getItem: () => null, setItem: () => { throw new Error('QuotaExceededError') } }
    const notes = useMemoNotes({ storage, toast })
    notes.add('kept')
    expect(notes.notes.value.map((n) => n.text)).toEqual(['kept'])
    expect(toast.error).toHaveBeenCalledTimes(1)
    error.mockRestore()
  })
})
