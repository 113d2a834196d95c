import { afterEach, describe, expect, it, vi } from 'vitest'

afterEach(() => vi.restoreAllMocks())
import { PINNED_KEY, isPinned, loadPinned, pinnedFirst, savePinned, togglePinned, togglePinnedAll } from './pinnedSet'

function memoryStorage(initial?: string) {
  const values = new Map<string, string>()
  if (initial !== undefined) values.set(PINNED_KEY, initial)
  return {
    getItem: (key: string) => values.get(key) ?? null,
    setItem: (key: string, value: string) => void values.set(key, value),
    values,
  }
}

describe('the stored pinned set', () => {
  it.each([
    { stored: undefined, ids: [] },
    { stored: 'not json', ids: [] },
    { stored: '{"a":1}', ids: [] },
    { stored: '[3,"7",null,{"x":1},3]', ids: [3, '7'] },
  ])('reads $stored as $ids', ({ stored, ids }) => {
    expect(loadPinned(memoryStorage(stored))).toEqual(ids)
  })

  it('writes the set back as a JSON array', () => {
    const storage = memoryStorage()
    savePinned([5, 9], storage)
    expect(storage.values.get(PINNED_KEY)).toBe('[5,9]')
    expect(loadPinned(storage)).toEqual([5, 9])
  })

  it('survives a storage that refuses to write', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const storage = { getItem: () => null, setItem: () => { throw new Error('quota') } }
    expect(() => savePinned([1], storage)).not.toThrow()
  })
})

describe('pinning', () => {
  const rows = [{ id: 1 }, { id: 2 }, { id: 3 }, { id: 4 }]

  it('shows pinned rows first and keeps the order within each group', () => {
    expect(pinnedFirst(rows, [4, 2]).map((r) => r.id)).toEqual([2, 4, 1, 3])
    expect(pinnedFirst(rows, []).map((r) => r.id)).toEqual([1, 2, 3, 4])
    expect(pinnedFirst(rows, ['3']).map((r) => r.id)).toEqual([3, 1, 2, 4])
  })

  it('toggling the first row twice pins it and then unpins it', () => {
    let pinned = togglePinned([], pinnedFirst(rows, [])[0].id)
    expect(pinned).toEqual([1])
    pinned = togglePinned(pinned, pinnedFirst(rows, pinned)[0].id)
    expect(pinned).toEqual([])
  })

  it('counts pinned ids of tasks no longer listed', () => {
    const pinned = togglePinned([99], 1)
    expect(pinned).toEqual([99, 1])
    expect(isPinned(pinned, '99')).toBe(true)
  })

  it.each([
    { pinned: [1, 2], chosen: [1, 2], result: [] },
    { pinned: [1, 9], chosen: [1, 2], result: [1, 9, 2] },
    { pinned: [], chosen: [3, 4], result: [3, 4] },
    { pinned: [5], chosen: [], result: [5] },
  ])('toggling $chosen together in $pinned gives $result', ({ pinned, chosen, result }) => {
    expect(togglePinnedAll(pinned, chosen)).toEqual(result)
  })
})
