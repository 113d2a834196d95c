import { afterEach, describe, expect, it, vi } from 'vitest'
import { DEPARTMENTS, OKR_EXAMPLES } from './okrExamples'
import {
  addRow,
  canSave,
  formBody,
  formOf,
  newForm,
  nextStep,
  okrStatus,
  readRecords,
  stepTag,
  typeLabel,
  weightText,
  withWeightDefault,
  type OkrEntry,
} from './okrModel'

const lines = (...steps: (number | undefined)[]): OkrEntry[] => steps.map((process, i) => ({ name: `l${i}`, process }))

afterEach(() => vi.restoreAllMocks())

describe('OKR status and steps', () => {
  it.each([
    { steps: [undefined, 0, 0], status: '未开始', type: 'info' },
    { steps: [0, 1, 0], status: '进行中', type: 'warning' },
    { steps: [2, 4, 1], status: '进行中', type: 'warning' },
    { steps: [2, 3, 4], status: '已完成', type: 'success' },
    { steps: [], status: '未开始', type: 'info' },
  ])('lines at $steps make the OKR $status', ({ steps, status, type }) => {
    expect(okrStatus(lines(...steps))).toEqual({ label: status, type })
  })

  it.each([
    { process: undefined, label: '未开始', next: 1 },
    { process: 0, label: '未开始', next: 1 },
    { process: 1, label: '进行中', next: 2 },
    { process: 2, label: '完成', next: 3 },
    { process: 3, label: '完成', next: 4 },
    { process: 4, label: '完成', next: null },
    { process: 7, label: '完成', next: null },
  ])('a line at step $process shows $label and moves to $next', ({ process, label, next }) => {
    expect(stepTag({ name: 'x', process }).label).toBe(label)
    expect(nextStep({ name: 'x', process })).toBe(next)
  })

  it.each([
    [1, '业务目标'],
    [2, '管理目标'],
    [3, '个人发展目标'],
    [0, '目标'],
    [undefined, '目标'],
  ])('type %s reads %s', (type, label) => {
    expect(typeLabel(type)).toBe(label)
  })
})

describe('weights', () => {
  it.each([
    { weights: [undefined, undefined, undefined, undefined], shown: ['25%', '25%', '25%', '25%'] },
    { weights: [0, 0, 0], shown: ['33%', '33%', '33%'] },
    { weights: [50, '0', '', 20], shown: ['50%', '25%', '25%', '20%'] },
    { weights: ['40', 60], shown: ['40%', '60%'] },
  ])('$weights show as $shown', ({ weights, shown }) => {
    const entries = withWeightDefault(weights.map((weight, i) => ({ name: `l${i}`, weight })))
    expect(entries.map(weightText)).toEqual(shown)
  })

  it('stores the shown share once the page saves the OKR', () => {
    const [record] = readRecords([{ id: 1, okrType: 1, okrList: JSON.stringify([{ name: 'O' }, { name: 'a' }, { name: 'b' }]) }])
    expect(JSON.parse(formBody(formOf(record)).okrList).map((e: OkrEntry) => e.weight)).toEqual([33, 33, 33])
  })
})

describe('reading stored OKRs', () => {
  it('reads each record on its own: a broken or non-array list skips only its record, non-object lines are skipped', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const records = readRecords([
      { id: 1, okrType: 1, okrList: '[{"name":"好","weight":50},3,null,"x",[1],{"name":"也好","weight":50}]' },
      { id: 2, okrType: 2, okrList: '{broken' },
      { id: 3, okrType: 3, okrList: '{"name":"not a list"}' },
      { id: 4, okrType: '2', okrList: '' },
      { id: 5, okrType: 1 },
      null,
      { id: 6, okrType: 1, okrList: '[{"name":12,"type":"1"}]' },
    ])
    expect(records.map((r) => r.id)).toEqual([1, 4, 5, 6])
    expect(records[0].entries.map((e) => e.name)).toEqual(['好', '也好'])
    expect(records[1]).toMatchObject({ okrType: 2, entries: [] })
    expect(records[3].entries).toEqual([{ name: '12', type: '1', weight: 100 }])
  })

  it('gives no records for a reply that is not a list', () => {
    expect(readRecords(undefined)).toEqual([])
    expect(readRecords({ data: [] })).toEqual([])
  })
})

describe('the form', () => {
  const stored = () =>
    readRecords([
      {
        id: 9,
        okrType: 2,
        okrList: JSON.stringify([
          { name: '目标', weight: 40, process: 2, type: '1', note: 'kept' },
          { name: 'KR 一', weight: 30, process: 1, type: '1' },
          { name: 'KR 二', weight: 30 },
        ]),
      },
    ])[0]

  it('gives the objective its own weight: editing it leaves the first key result alone', () => {
    const form = formOf(stored())
    form.objective.weight = 70
    const saved = JSON.parse(formBody(form).okrList)
    expect(saved.map((e: OkrEntry) => e.weight)).toEqual([70, 30, 30])
  })

  it('keeps every member of the objective and of the key results on save, and drops unnamed rows', () => {
    const form = formOf(stored())
    form.objective.name = '新目标'
    form.keyResults.push({ name: '   ', weight: 10 }, { name: '', weight: 0 })
    expect(formBody(form)).toEqual({
      id: 9,
      okrType: 2,
      okrList: JSON.stringify([
        { name: '新目标', weight: 40, process: 2, type: '1', note: 'kept' },
        { name: 'KR 一', weight: 30, process: 1, type: '1' },
        { name: 'KR 二', weight: 30 },
      ]),
    })
  })

  it('works on copies: changing the form leaves the record as it was', () => {
    const record = stored()
    const before = JSON.stringify(record)
    const form = formOf(record)
    form.objective.name = 'changed'
    form.keyResults[0].name = 'changed'
    form.keyResults.splice(1, 1)
    expect(JSON.stringify(record)).toBe(before)
  })

  it('opens a record without key results with two empty rows and an unknown type as 业务目标', () => {
    const [record] = readRecords([{ id: 1, okrType: 7, okrList: '[{"name":"孤单的目标"}]' }])
    const form = formOf(record)
    expect(form.okrType).toBe(1)
    expect(form.keyResults).toEqual([
      { name: '', weight: 0 },
      { name: '', weight: 0 },
    ])
  })

  it.each([
    { objective: '目标', rows: ['a', 'b'], ok: true },
    { objective: '目标', rows: ['a', '', ''], ok: false },
    { objective: '目标', rows: ['a', '  '], ok: false },
    { objective: '  ', rows: ['a', 'b', 'c'], ok: false },
    { objective: '目标', rows: [], ok: false },
  ])('with objective $objective and rows $rows "确定" is enabled: $ok', ({ objective, rows, ok }) => {
    const form = newForm()
    form.objective.name = objective
    form.keyResults = rows.map((name) => ({ name, weight: 0 }))
    expect(canSave(form)).toBe(ok)
  })

  it('starts a new OKR with four empty rows and adds at most five', () => {
    const form = newForm()
    expect(form.keyResults).toHaveLength(4)
    addRow(form)
    addRow(form)
    expect(form.keyResults).toHaveLength(5)
    expect(formBody(form)).not.toHaveProperty('id')
  })

  it('stores a cleared weight as 0', () => {
    const form = newForm()
    form.objective = { name: 'O', weight: null }
    form.keyResults = [
      { name: 'a', weight: null },
      { name: 'b', weight: 5 },
    ]
    expect(JSON.parse(formBody(form).okrList).map((e: OkrEntry) => e.weight)).toEqual([0, 0, 5])
  })
})

describe('the examples', () => {
  it.each(DEPARTMENTS.map((d) => [d]))('%s has three examples of an objective and two to four key results', (d) => {
    const examples = OKR_EXAMPLES[d]
    expect(examples).toHaveLength(3)
    for (const entries of examples) {
      expect(entries.length).toBeGreaterThanOrEqual(3)
      expect(entries.length).toBeLessThanOrEqual(5)
      for (const e of entries) expect(e).toEqual({ name: expect.stringMatching(/\S/), weight: 100, process: 0, type: '1' })
    }
  })
})
