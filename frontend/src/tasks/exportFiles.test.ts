import { afterEach, describe, expect, it, vi } from 'vitest'

afterEach(() => vi.restoreAllMocks())
import dayjs from 'dayjs'
import { dayText, exportFileName, readDayGroups, summaryMarkdown } from './exportFiles'

describe('the Markdown export', () => {
  it('writes the three sections with their days and names', () => {
    const open = [{ date: '2026-03-09', items: [{ name: '买菜' }, { name: '写周报' }] }]
    const done = [
      { date: '2026-03-10', items: [{ name: '跑步' }] },
      { date: '2026-03-08', items: [{ name: '<b>读书</b>' }] },
    ]
    expect(summaryMarkdown(open, done, [])).toBe(
      '未完成\n [2026-03-09]\n  买菜\n  写周报\n\n' +
        '已完成\n [2026-03-10]\n  跑步\n\n [2026-03-08]\n  <b>读书</b>\n\n' +
        '待验证\n',
    )
  })

  it('keeps the three titles, each on its own line, when every group is empty', () => {
    expect(summaryMarkdown([], [], [])).toBe('未完成\n已完成\n待验证\n')
  })

  it('names files by the local time', () => {
    const now = dayjs('2026-03-10 09:05:07')
    expect(exportFileName('md', now)).toBe('20260310-090507-导出.md')
    expect(exportFileName('xlsx', now)).toBe('20260310-090507-导出.xlsx')
  })

  it('copies one day as its date and one name per line', () => {
    expect(dayText({ date: '2026-03-10', items: [{ name: 'a' }, { name: 'b' }] })).toBe('2026-03-10\na\nb\n')
  })
})

describe('reading the summary reply', () => {
  it('parses each day and totals the items', () => {
    const reply = [
      { date: '2026-03-10', dataArray: '[{"name":"a"},{"name":"b"}]' },
      { date: '2026-03-09', dataArray: '[{"name":"c"}]' },
    ]
    const { groups, total } = readDayGroups(reply)
    expect(total).toBe(3)
    expect(groups.map((g) => [g.date, g.items.map((i) => i.name)])).toEqual([
      ['2026-03-10', ['a', 'b']],
      ['2026-03-09', ['c']],
    ])
  })

  it.each([
    { reply: undefined, total: 0, days: 0 },
    { reply: [{ date: 'x', dataArray: 'not json' }], total: 0, days: 1 },
    { reply: [{ date: 'x', dataArray: '{"name":"a"}' }], total: 0, days: 1 },
    { reply: [null, 3, { date: 'y', dataArray: '[]' }], total: 0, days: 1 },
  ])('a damaged reply $reply counts $total items', ({ reply, total, days }) => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const read = readDayGroups(reply)
    expect(read.total).toBe(total)
    expect(read.groups).toHaveLength(days)
  })
})
