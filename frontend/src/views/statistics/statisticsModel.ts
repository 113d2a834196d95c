// The statistics page's figures and chart options. The service counts; the
// page derives the 30-day series and the completion rate from daily counts.
import dayjs, { type Dayjs } from 'dayjs'
import type { DailyCount } from '@/api/records'

export const STAT_CARDS = [
  { key: 'alls', title: '待办总数', unit: '项' },
  { key: 'todos', title: '我的待办', unit: '项' },
  { key: 'finisheds', title: '已办总数', unit: '项' },
  { key: 'todays', title: '今日新增', unit: '项' },
  { key: 'todays_finished', title: '今日完成', unit: '项' },
] as const
export type StatKey = (typeof STAT_CARDS)[number]['key']
export type StatValues = Record<StatKey, number>

export const TREND_DAYS = 30
export const DEFAULT_PRIMARY = '#2992FF'
export const ADDED_COLOUR = '#c0d8f5'
export const EMPTY_COLOUR = '#ebeef5'
export const PRIORITY_COLOURS = ['#f56c6c', '#e6a23c', '#409eff', '#67c23a', '#909399']

export function zeroValues(): StatValues {
  return { alls: 0, todos: 0, finisheds: 0, todays: 0, todays_finished: 0 }
}

/** Each card's whole number; a member that is missing or not a number shows 0. */
export function statValues(reply: unknown): StatValues {
  const source = reply && typeof reply === 'object' ? (reply as Record<string, unknown>) : {}
  const values = zeroValues()
  for (const { key } of STAT_CARDS) {
    const n = Math.trunc(Number(source[key]))
    values[key] = Number.isFinite(n) ? n : 0
  }
  return values
}

export interface TrendSeries {
  /** "M/D" of each of the 30 days ending today, oldest first. */
  labels: string[]
  added: number[]
  finished: number[]
}

function countsByDate(rows: unknown): Map<string, number> {
  const counts = new Map<string, number>()
  if (!Array.isArray(rows)) return counts
  for (const row of rows) {
    if (!row || typeof row !== 'object') continue
    const { date, num } = row as Partial<DailyCount>
    const n = Number(num)
    if (typeof date !== 'string' || !Number.isFinite(n)) continue
    counts.set(date, (counts.get(date) ?? 0) + n)
  }
  return counts
}

/**
 * The 30 days ending today with the tasks added and finished on each; days
 * the replies leave out count 0, and days before the 30 are ignored. A reply
 * that is not a list counts as empty.
 */
export function trendSeries(added: unknown, finished: unknown, today: Dayjs = dayjs()): TrendSeries {
  const addedBy = countsByDate(added)
  const finishedBy = countsByDate(finished)
  const series: TrendSeries = { labels: [], added: [], finished: [] }
  for (let i = TREND_DAYS - 1; i >= 0; i--) {
    const day = today.subtract(i, 'day')
    const key = day.format('YYYY-MM-DD')
    series.labels.push(day.format('M/D'))
    series.added.push(addedBy.get(key) ?? 0)
    series.finished.push(finishedBy.get(key) ?? 0)
  }
  return series
}

const sum = (values: number[]) => values.reduce((a, b) => a + b, 0)

/** Finished over added in the 30 days, in whole percent; more may finish than were added. */
export function completionRate(series: TrendSeries): number {
  const added = sum(series.added)
  return added === 0 ? 0 : Math.round((sum(series.finished) / added) * 100)
}

export interface PrioritySlice {
  name: string
  value: number
  itemStyle: { color: string }
}

/** One slice per priority with open tasks, coloured in order after the empty ones are dropped. */
export function prioritySlices(rows: unknown): PrioritySlice[] {
  const counted = (Array.isArray(rows) ? rows : [])
    .filter((r): r is Record<string, unknown> => !!r && typeof r === 'object')
    .map((r) => ({ name: String(r.priorityType ?? ''), value: Number(r.count) }))
    .filter((r) => Number.isFinite(r.value) && r.value > 0)
  if (counted.length === 0) return [{ name: '暂无数据', value: 1, itemStyle: { color: EMPTY_COLOUR } }]
  return counted.map((r, i) => ({ ...r, itemStyle: { color: PRIORITY_COLOURS[i % PRIORITY_COLOURS.length] } }))
}

/** The theme's primary colour as the stylesheets see it now. */
export function primaryColour(root: HTMLElement = document.documentElement): string {
  return getComputedStyle(root).getPropertyValue('--el-color-primary').trim() || DEFAULT_PRIMARY
}

const AXIS_LABEL = { color: '#909399', fontSize: 11 }

// Screen readers (and the tests) read each chart's figures from its label,
// one written for the chart rather than the library's generic listing.
const aria = (description: string) => ({ enabled: true, label: { description } })

export function trendDescription(series: TrendSeries): string {
  const days = series.labels.map((label, i) => `${label} 新增 ${series.added[i]} 完成 ${series.finished[i]}`)
  return `任务趋势，近 30 天每日新增与完成：${days.join('；')}`
}

export function completionDescription(rate: number): string {
  return `完成情况，近 30 天完成率 ${rate}%`
}

export function priorityDescription(slices: PrioritySlice[]): string {
  if (slices.length === 1 && slices[0].name === '暂无数据' && slices[0].itemStyle.color === EMPTY_COLOUR) {
    return '优先级分布：暂无数据'
  }
  return `优先级分布：${slices.map((s) => `${s.name} ${s.value} 项`).join('，')}`
}

export function trendOption(series: TrendSeries, primary: string) {
  return {
    aria: aria(trendDescription(series)),
    animationDuration: 400,
    grid: { left: 8, right: 8, top: 24, bottom: 4, containLabel: true },
    tooltip: {
      trigger: 'axis',
      backgroundColor: '#fff',
      borderColor: '#e4e7ed',
      borderWidth: 1,
      padding: [8, 12],
      textStyle: { color: '#303133', fontSize: 12 },
      axisPointer: { type: 'shadow', shadowStyle: { color: 'rgba(0,0,0,0.04)' } },
    },
    xAxis: {
      type: 'category',
      data: series.labels,
      axisTick: { show: false },
      axisLine: { lineStyle: { color: '#e4e7ed' } },
      axisLabel: AXIS_LABEL,
    },
    yAxis: {
      type: 'value',
      minInterval: 1,
      axisLine: { show: false },
      axisTick: { show: false },
      splitLine: { lineStyle: { type: 'dashed', color: '#f0f2f5' } },
      axisLabel: AXIS_LABEL,
    },
    series: [
      {
        name: '新增',
        type: 'bar',
        data: series.added,
        barWidth: 8,
        barGap: '30%',
        itemStyle: { color: ADDED_COLOUR, borderRadius: [3, 3, 0, 0] },
      },
      {
        name: '完成',
        type: 'bar',
        data: series.finished,
        barWidth: 8,
        itemStyle: { color: primary, borderRadius: [3, 3, 0, 0] },
      },
    ],
  }
}

export function completionOption(rate: number, primary: string) {
  return {
    aria: aria(completionDescription(rate)),
    title: {
      text: `${rate}%`,
      left: 'center',
      top: '40%',
      textStyle: { fontSize: 26, fontWeight: 600, color: '#303133' },
    },
    series: [
      {
        name: '完成情况',
        type: 'pie',
        radius: ['64%', '84%'],
        silent: true,
        label: { show: false },
        labelLine: { show: false },
        itemStyle: { borderColor: '#fff', borderWidth: 2, borderRadius: 4 },
        data: [
          { name: '已完成', value: rate, itemStyle: { color: primary } },
          { name: '未完成', value: Math.max(0, 100 - rate), itemStyle: { color: EMPTY_COLOUR } },
        ],
      },
    ],
  }
}

export function priorityOption(slices: PrioritySlice[]) {
  return {
    aria: aria(priorityDescription(slices)),
    // A string template: ECharts escapes the values it puts in, and a
    // priority name is the user's own text.
    tooltip: { trigger: 'item', formatter: '{b}<br/>{c} 项（{d}%）' },
    legend: {
      orient: 'vertical',
      right: 4,
      top: 'middle',
      icon: 'circle',
      itemWidth: 8,
      itemHeight: 8,
      itemGap: 12,
      textStyle: { color: '#606266', fontSize: 12 },
    },
    series: [
      {
        name: '优先级分布',
        type: 'pie',
        radius: ['52%', '78%'],
        center: ['34%', '50%'],
        label: { show: false },
        labelLine: { show: false },
        itemStyle: { borderColor: '#fff', borderWidth: 2, borderRadius: 4 },
        emphasis: { scale: true, scaleSize: 6 },
        data: slices,
      },
    ],
  }
}
