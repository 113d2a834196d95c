import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'
import dayjs from 'dayjs'

vi.mock('@/api', () => ({
  getTaskStatistics: vi.fn(),
  getLast3MonthTasks: vi.fn(),
  getLast3MonthFinishedTasks: vi.fn(),
  getTasksType: vi.fn(),
}))

import { useStatistics } from './useStatistics'

interface FakeChart {
  container: HTMLElement
  options: Record<string, any>[]
  disposed: boolean
  resized: number
  setOption(o: object): void
  resize(): void
  dispose(): void
}

const today = dayjs('2026-03-05T10:00:00')

function setup() {
  const made: FakeChart[] = []
  const containers = {
    trend: ref(document.createElement('div')),
    completion: ref(document.createElement('div')),
    priority: ref(document.createElement('div')),
  }
  const endpoints = {
    getTaskStatistics: vi.fn(async () => ({ alls: 3, todos: 2, finisheds: 1, todays: 3, todays_finished: 1 })),
    getLast3MonthTasks: vi.fn(async () => [{ date: '2026-03-05', num: 3 }]),
    getLast3MonthFinishedTasks: vi.fn(async () => [{ date: '2026-03-05', num: 1 }]),
    getTasksType: vi.fn(async () => [{ priorityType: '急', count: 2 }]),
  }
  const stats = useStatistics({
    containers: containers as never,
    endpoints,
    now: () => today,
    createChart: (container) => {
      const chart: FakeChart = {
        container,
        options: [],
        disposed: false,
        resized: 0,
        setOption(o) {
          this.options.push(o as Record<string, any>)
        },
        resize() {
          this.resized++
        },
        dispose() {
          this.disposed = true
        },
      }
      made.push(chart)
      return chart
    },
  })
  const live = (container: HTMLElement) => made.filter((c) => c.container === container && !c.disposed)
  const calls = () => Object.values(endpoints).reduce((n, f) => n + f.mock.calls.length, 0)
  return { stats, made, live, containers, endpoints, calls }
}

const flush = () => new Promise((r) => setTimeout(r, 0))

beforeEach(() => {
  document.documentElement.removeAttribute('style')
})
afterEach(() => vi.restoreAllMocks())

describe('the statistics page', () => {
  it('fills the cards and draws each chart once, replacing the old chart on every load', async () => {
    const { stats, made, live, containers } = setup()
    await stats.start()
    expect({ ...stats.values }).toEqual({ alls: 3, todos: 2, finisheds: 1, todays: 3, todays_finished: 1 })
    expect(stats.rate.value).toBe(33)
    expect(made).toHaveLength(3)
    await stats.load()
    expect(made).toHaveLength(6)
    for (const c of Object.values(containers)) expect(live(c.value)).toHaveLength(1)
    stats.stop()
    expect(made.every((c) => c.disposed)).toBe(true)
  })

  it('redraws the trend and the completion ring in a new theme colour without asking the service', async () => {
    const { stats, live, containers, calls } = setup()
    document.documentElement.style.setProperty('--el-color-primary', '#ff720e')
    await stats.start()
    const before = calls()
    const priorityChart = live(containers.priority.value)[0]

    document.documentElement.style.setProperty('--el-color-primary', '#12b76a')
    await vi.waitFor(() => expect(live(containers.trend.value)[0].options[0].series[1].itemStyle.color).toBe('#12b76a'))
    await vi.waitFor(() =>
      expect(live(containers.completion.value)[0].options[0].series[0].data[0].itemStyle.color).toBe('#12b76a'),
    )
    expect(live(containers.priority.value)[0]).toBe(priorityChart)
    expect(calls()).toBe(before)

    // Another inline style that leaves the primary colour alone draws nothing.
    const trendChart = live(containers.trend.value)[0]
    document.documentElement.style.setProperty('--brand-soft', 'red')
    await flush()
    expect(live(containers.trend.value)[0]).toBe(trendChart)
    stats.stop()
  })

  it('treats a failed series as empty, keeps the cards and the priority ring on failure', async () => {
    const { stats, endpoints, live, containers } = setup()
    await stats.start()
    const ring = live(containers.priority.value)[0]
    endpoints.getTaskStatistics.mockRejectedValueOnce(new Error('down'))
    endpoints.getLast3MonthTasks.mockRejectedValueOnce(new Error('down'))
    endpoints.getTasksType.mockRejectedValueOnce(new Error('down'))
    await stats.load()
    expect(stats.values.alls).toBe(3)
    expect(stats.rate.value).toBe(0)
    expect(stats.series.value?.finished.at(-1)).toBe(1)
    expect(live(containers.priority.value)).toEqual([ring])
    stats.stop()
  })

  it('resizes every chart with the window until stopped', async () => {
    const { stats, made } = setup()
    await stats.start()
    window.dispatchEvent(new Event('resize'))
    expect(made.map((c) => c.resized)).toEqual([1, 1, 1])
    stats.stop()
    window.dispatchEvent(new Event('resize'))
    expect(made.map((c) => c.resized)).toEqual([1, 1, 1])
  })

  it('drops the answers of a load overtaken by a later one', async () => {
    const { stats, endpoints } = setup()
    await stats.start()
    let release!: (v: unknown) => void
    endpoints.getTaskStatistics.mockImplementationOnce(() => new Promise((r) => (release = r)) as never)
    const slow = stats.load()
    endpoints.getTaskStatistics.mockResolvedValueOnce({ alls: 9 } as never)
    await stats.load()
    release({ alls: 1 })
    await slow
    expect(stats.values.alls).toBe(9)
    stats.stop()
  })
})
