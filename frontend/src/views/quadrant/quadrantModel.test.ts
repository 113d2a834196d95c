import { describe, expect, it } from 'vitest'
import dayjs from 'dayjs'
import {
  DEFAULT_QUADRANTS,
  boardTimeTag,
  columnsText,
  levelOf,
  nameParts,
  parseColumns,
  placeTasks,
  priorityTagType,
} from './quadrantModel'

describe('placing tasks', () => {
  it.each([
    ['急', 'l1'],
    ['重要且紧急', 'l1'],
    ['不重要不紧急', 'l1'],
    ['高', 'l2'],
    ['中', 'l3'],
    ['低', 'l4'],
    ['', 'l4'],
    [undefined, 'l4'],
  ])('priority %j goes to %s', (priority, level) => {
    expect(levelOf(priority)).toBe(level)
  })

  it('fills the boxes in the given order, keeping the service order and splitting tags', () => {
    const order = [DEFAULT_QUADRANTS[3], DEFAULT_QUADRANTS[0], DEFAULT_QUADRANTS[1], DEFAULT_QUADRANTS[2]]
    const boxes = placeTasks(
      [
        { id: 1, priority: '急', tags: 'a,b' },
        { id: 2, priority: '' },
        { id: 3, priority: '重要且紧急', tags: '' },
        { id: 4, priority: '低' },
        null,
      ],
      order,
    )
    expect(boxes.map((b) => [b.level, b.text, b.children.map((t) => t.id)])).toEqual([
      ['l4', '低', [2, 4]],
      ['l1', '急', [1, 3]],
      ['l2', '高', []],
      ['l3', '中', []],
    ])
    expect(boxes[1].children[0]).toMatchObject({ tags: 'a,b', tagList: ['a', 'b'] })
    expect(boxes[1].children[1].tagList).toEqual([])
  })
})

describe('the stored box order', () => {
  const swapped = [
    { title: '🟡高', level: 'l2', text: '高' },
    { title: '🔴急', level: 'l1', text: '急' },
    { title: '🔵中', level: 'l3', text: '中' },
    { title: '🟢低', level: 'l4', text: '低' },
  ]

  it('keeps only title, key and priority value of each box', () => {
    const text = columnsText(placeTasks([{ id: 1, priority: '急', memo: '很长的备注' }], swapped as never))
    expect(JSON.parse(text)).toEqual(swapped)
    expect(text).not.toContain('备注')
  })

  it('reads back a stored order, with its titles, and the priorities from the table', () => {
    const stored = [...swapped]
    stored[0] = { title: '重要', level: 'l2', text: '随便' }
    expect(parseColumns(JSON.stringify(stored))).toEqual([{ title: '重要', level: 'l2', text: '高' }, ...swapped.slice(1)])
    expect(parseColumns(null)).toBeNull()
  })

  it.each([
    ['not JSON', '{'],
    ['not a list', '{"level":"l1"}'],
    ['three boxes', JSON.stringify(swapped.slice(0, 3))],
    ['a box twice', JSON.stringify([swapped[0], swapped[0], swapped[2], swapped[3]])],
    ['an unknown key', JSON.stringify([{ level: 'l5' }, swapped[1], swapped[2], swapped[3]])],
    ['five boxes', JSON.stringify([...swapped, swapped[0]])],
  ])('refuses %s', (_name, text) => {
    expect(() => parseColumns(text)).toThrow()
  })
})

describe('name colouring', () => {
  it.each([
    ['修复登录-张三', [{ text: '修复登录' }, { text: '-张三', mark: 'person' }]],
    ['修复登录 — 欧阳锋', [{ text: '修复登录' }, { text: ' — 欧阳锋', mark: 'person' }]],
    ['Fix login 李四', [{ text: 'Fix login' }, { text: ' 李四', mark: 'person' }]],
    // A longer run of ideographs at the end is no name.
    ['写本周的工作报告', [{ text: '写本周的工作报告' }]],
    ['订单123456789012待查。', [{ text: '订单123456789012待查。' }]],
    ['订单1234567890123待查。', [{ text: '订单' }, { text: '1234567890123', mark: 'digits' }, { text: '待查。' }]],
    ['回电1234567890123张三', [{ text: '回电' }, { text: '1234567890123', mark: 'digits' }, { text: '张三', mark: 'person' }]],
    ['单号 12345678901234567 -王五', [{ text: '单号 ' }, { text: '1234567890123', mark: 'digits' }, { text: '4567' }, { text: ' -王五', mark: 'person' }]],
    ['buy milk', [{ text: 'buy milk' }]],
    ['买牛奶', [{ text: '买牛奶' }]],
    ['', [{ text: '' }]],
  ])('%j', (name, parts) => {
    expect(nameParts(name)).toEqual(parts)
  })
})

describe('priority tag', () => {
  it.each([
    ['重要且紧急', 'danger'],
    ['紧急但不重要', 'warning'],
    ['重要且不紧急', 'info'],
    ['不重要不紧急', 'success'],
    ['急', undefined],
    ['低', undefined],
    ['随便', undefined],
  ])('%s: %s', (priority, type) => {
    expect(priorityTagType(priority)).toBe(type)
  })
})

describe('remaining-time tag', () => {
  const now = dayjs('2026-03-10 12:00:00')
  it.each([
    { endTime: '2026-03-11 18:00:00', text: '剩1日6小时', type: 'success' },
    { endTime: '2026-03-09 06:00:00', text: '逾1日6小时', type: 'danger' },
    { endTime: '2026-03-10 15:30:00', text: '剩3小时', type: 'warning' },
    { endTime: '2026-03-10 09:00:00', text: '逾3小时', type: 'warning' },
    { endTime: '2026-03-10 12:40:00', text: null, type: null },
    { endTime: '2026-05-15 12:00:00', text: '剩2月5日', type: 'success' },
    { endTime: '2026-01-05 12:00:00', text: '逾2月5日', type: 'danger' },
    { endTime: '2027-06-10 12:00:00', text: '剩1年3个月', type: 'success' },
    { endTime: '2024-03-10 11:00:00', text: '逾2年0个月', type: 'danger' },
  ])('due $endTime: $text', ({ endTime, text, type }) => {
    expect(boardTimeTag({ endTime }, now)).toEqual(text === null ? null : { text, type })
  })

  it('measures a task without a due time from its update, else its creation', () => {
    expect(boardTimeTag({ endTime: '', updatedAt: '2026-03-08 12:00:00', createdAt: '2026-01-01 00:00:00' }, now)?.text).toBe('逾2日0小时')
    expect(boardTimeTag({ createdAt: '2026-03-10 07:00:00' }, now)?.text).toBe('逾5小时')
    expect(boardTimeTag({}, now)).toBeNull()
  })
})
