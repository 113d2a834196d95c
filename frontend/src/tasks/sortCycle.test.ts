import { describe, expect, it } from 'vitest'
import { nextSort, sortRows, type SortState } from './sortCycle'

describe('the sort cycle', () => {
  it('repeats "", T2, T1, T2, "", T1 every six clicks', () => {
    const states: SortState[] = []
    let counter = 0
    for (let i = 0; i < 12; i++) {
      const step = nextSort(counter)
      counter = step.counter
      states.push(step.state)
    }
    expect(states).toEqual(['', 'T2', 'T1', 'T2', '', 'T1', '', 'T2', 'T1', 'T2', '', 'T1'])
  })

  const rows = [
    { id: 'b', createdFull: '2026-03-02 08:00:00' },
    { id: 'c', createdFull: '2026-03-02 08:00:01' },
    { id: 'a', createdFull: '2026-01-15 12:00:00' },
    { id: 'd', createdFull: '' },
  ]

  it.each([
    { state: 'T2' as const, order: ['c', 'b', 'a', 'd'] },
    { state: '' as const, order: ['d', 'a', 'b', 'c'] },
    { state: 'T1' as const, order: ['b', 'c', 'a', 'd'] },
  ])('state "$state" orders $order, comparing full timestamps', ({ state, order }) => {
    expect(sortRows(rows, state).map((r) => r.id)).toEqual(order)
  })

  it('keeps equal creation times in their order and leaves the input alone', () => {
    const same = [{ id: 1, createdFull: '2026-01-01 00:00:00' }, { id: 2, createdFull: '2026-01-01 00:00:00' }]
    expect(sortRows(same, 'T2').map((r) => r.id)).toEqual([1, 2])
    sortRows(rows, '')
    expect(rows[0].id).toBe('b')
  })
})
