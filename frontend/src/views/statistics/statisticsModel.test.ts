import { describe, expect, it } from 'vitest'
import dayjs from 'dayjs'
import {
  completionOption,
  completionRate,
  priorityOption,
  priorityDescription,
  prioritySlices,
  statValues,
  trendOption,
  trendSeries,
} from './statisticsModel'

const today = dayjs('2026-03-05T10:00:00')

describe('the 30-day series', () => {
  it('covers the 30 days ending today, across a month end, with "M/D" labels', () => {
    const { labels, added, finished } = trendSeries([], [], today)
    expect(labels).toHaveLength(30)
    expect(labels[0]).toBe('2/4')
    expect(labels.slice(-6)).toEqual(['2/28', '3/1', '3/2', '3/3', '3/4', '3/5'])
    expect(added.every((n) => n === 0) && finished.every((n) => n === 0)).toBe(true)
  })

  it('draws a day present only in the finished series with 0 added, and ignores days before the 30', () => {
    const series = trendSeries(
      [
        { date: '2026-02-03', num: 50 },
        { date: '2026-02-04', num: 2 },
        { date: '2026-03-05', num: '1' },
      ],
      [
        { date: '2026-01-01', num: 9 },
        { date: '2026-03-01', num: 4 },
      ],
      today,
    )
    const at = (label: string) => series.labels.indexOf(label)
    expect(series.added[at('2/4')]).toBe(2)
    expect(series.added[at('3/5')]).toBe(1)
    expect([series.added[at('3/1')], series.finished[at('3/1')]]).toEqual([0, 4])
    expect(series.added.reduce((a, b) => a + b)).toBe(3)
    expect(series.finished.reduce((a, b) => a + b)).toBe(4)
  })

  it.each([
    { added: [{ date: '2026-03-05', num: 3 }], finished: [{ date: '2026-03-04', num: 4 }], rate: 133 },
    { added: [{ date: '2026-03-05', num: 3 }], finished: [{ date: '2026-03-05', num: 1 }], rate: 33 },
    { added: [], finished: [{ date: '2026-03-05', num: 4 }], rate: 0 },
    { added: [{ date: '2026-01-05', num: 3 }], finished: [{ date: '2026-03-05', num: 1 }], rate: 0 },
    { added: null, finished: 'broken', rate: 0 },
  ])('gives a rate of $rate', ({ added, finished, rate }) => {
    expect(completionRate(trendSeries(added, finished, today))).toBe(rate)
  })

  it('fills the ring at a rate over 100: the grey slice is 0', () => {
    const [ring] = completionOption(133, '#123456').series
    expect(ring.data.map((d) => d.value)).toEqual([133, 0])
    expect(completionOption(133, '#123456').title.text).toBe('133%')
  })
})

describe('the priority ring', () => {
  it('drops zero counts before giving colours', () => {
    const slices = prioritySlices([
      { priorityType: '急', count: 0 },
      { priorityType: '高', count: 2 },
      { priorityType: '中', count: '0' },
      { priorityType: '低', count: 5 },
      { priorityType: '<b>自定义</b>', count: 1 },
    ])
    expect(slices).toEqual([
      { name: '高', value: 2, itemStyle: { color: '#f56c6c' } },
      { name: '低', value: 5, itemStyle: { color: '#e6a23c' } },
      { name: '<b>自定义</b>', value: 1, itemStyle: { color: '#409eff' } },
    ])
  })

  it('cycles through five colours', () => {
    const slices = prioritySlices(Array.from({ length: 6 }, (_, i) => ({ priorityType: `p${i}`, count: 1 })))
    expect(slices[5].itemStyle.color).toBe(slices[0].itemStyle.color)
  })

  it.each([[[]], [[{ priorityType: '急', count: 0 }]], [null]])('shows one grey slice for %j', (rows) => {
    expect(prioritySlices(rows)).toEqual([{ name: '暂无数据', value: 1, itemStyle: { color: '#ebeef5' } }])
  })

  it('keeps the string template for its tooltip, which escapes the names', () => {
    expect(priorityOption(prioritySlices([])).tooltip.formatter).toBe('{b}<br/>{c} 项（{d}%）')
  })
})

describe('the charts', () => {
  it('turns on aria for each chart and paints the finished bars in the primary colour', () => {
    const trend = trendOption(trendSeries([], [], today), '#8b5cf6')
    expect(trend.series.map((s) => [s.name, s.itemStyle.color])).toEqual([
      ['新增', '#c0d8f5'],
      ['完成', '#8b5cf6'],
    ])
    for (const option of [trend, completionOption(0, '#8b5cf6'), priorityOption(prioritySlices([]))]) {
      expect(option.aria.enabled).toBe(true)
    }
  })
})

describe('the charts\' aria labels', () => {
  it('describe the figures each chart shows', () => {
    const series = trendSeries([{ date: '2026-03-05', num: 3 }], [{ date: '2026-03-04', num: 1 }], today)
    const trend = trendOption(series, '#000000').aria.label.description
    expect(trend).toContain('3/4 新增 0 完成 1；3/5 新增 3 完成 0')
    expect(trend).toContain('2/4 新增 0 完成 0')
    expect(completionOption(133, '#000000').aria.label.description).toBe('完成情况，近 30 天完成率 133%')
    expect(priorityDescription(prioritySlices([]))).toBe('优先级分布：暂无数据')
    expect(priorityDescription(prioritySlices([{ priorityType: '高', count: 2 }, { priorityType: '低', count: 1 }]))).toBe(
      '优先级分布：高 2 项，低 1 项',
    )
  })
})

describe('the overview', () => {
  it('reads each card as a whole number, 0 when missing', () => {
    expect(statValues({ alls: '12', todos: 3.7, finisheds: null, todays: 'x' })).toEqual({
      alls: 12,
      todos: 3,
      finisheds: 0,
      todays: 0,
      todays_finished: 0,
    })
    expect(statValues(undefined).alls).toBe(0)
  })
})
