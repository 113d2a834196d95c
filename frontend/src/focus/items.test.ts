import { describe, expect, it } from 'vitest'
import { keptSelection, toItems, type FocusItem } from './items'

const habit = (id: number, name = `h${id}`): FocusItem => ({ kind: 'habit', id, name })
const task = (id: number, name = `t${id}`): FocusItem => ({ kind: 'task', id, name })

describe('the focus-item selection after a load', () => {
  it.each<{ name: string; current: FocusItem | null; habits: FocusItem[]; tasks: FocusItem[]; kept: FocusItem | null }>([
    { name: 'first habit when nothing was selected', current: null, habits: [habit(1), habit(2)], tasks: [task(1)], kept: habit(1) },
    { name: 'first task without habits', current: null, habits: [], tasks: [task(4), task(5)], kept: task(4) },
    { name: 'none without habits and tasks', current: habit(3), habits: [], tasks: [], kept: null },
    { name: 'a listed habit stays', current: habit(2), habits: [habit(1), habit(2)], tasks: [], kept: habit(2) },
    { name: 'a listed task stays although there are habits', current: task(5), habits: [habit(1)], tasks: [task(4), task(5)], kept: task(5) },
    { name: 'a task is not kept by a habit with its id', current: task(1), habits: [habit(1)], tasks: [task(2)], kept: habit(1) },
    { name: 'a deleted habit gives way to the first habit', current: habit(9), habits: [habit(1)], tasks: [task(9)], kept: habit(1) },
    { name: 'a finished task gives way to the first task', current: task(9), habits: [], tasks: [task(4)], kept: task(4) },
    { name: 'a renamed item stays with its new name', current: habit(2, 'old'), habits: [habit(1), habit(2, 'new')], tasks: [], kept: habit(2, 'new') },
  ])('$name', ({ current, habits, tasks, kept }) => {
    expect(keptSelection(current, habits, tasks)).toEqual(kept)
  })

  it('reads rows, leaving out those without an id', () => {
    expect(toItems([{ id: 1, name: '读书' }, { name: 'x' }, null, { id: '7', name: 3 }, { id: '' }], 'habit')).toEqual([
      { kind: 'habit', id: 1, name: '读书' },
      { kind: 'habit', id: '7', name: '3' },
    ])
    expect(toItems(undefined, 'task')).toEqual([])
  })
})
