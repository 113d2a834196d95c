// The statistics page's figures and its three charts: loading, drawing each
// chart afresh on its own container, following the theme colour and the
// window size.
import { reactive, shallowRef, type Ref } from 'vue'
import dayjs, { type Dayjs } from 'dayjs'
import * as api from '@/api'
import {
  completionOption,
  completionRate,
  primaryColour,
  priorityOption,
  prioritySlices,
  statValues,
  trendOption,
  trendSeries,
  zeroValues,
  type TrendSeries,
} from './statisticsModel'
import type { Chart } from './charts'

type EndpointName = 'getTaskStatistics' | 'getLast3MonthTasks' | 'getLast3MonthFinishedTasks' | 'getTasksType'
type ChartName = 'trend' | 'completion' | 'priority'

export interface UseStatisticsOptions {
  /** The chart containers. */
  containers: Record<ChartName, Ref<HTMLElement | undefined>>
  /** The endpoint functions; replaced in tests. @default the service client's */
  endpoints?: Partial<Pick<typeof api, EndpointName>>
  /** Makes a chart on a container. @default ECharts (loaded on first use) */
  createChart?: (container: HTMLElement) => Chart
  /** Today, for the 30-day series. @default the clock */
  now?: () => Dayjs
  /** The element the theme writes its colours on. @default the document root */
  root?: HTMLElement
  /** Where resizes are heard. @default window */
  window?: Window
}

let chartModule: Promise<typeof import('./charts')> | null = null
function loadCharts() {
  chartModule ??= import('./charts')
  return chartModule
}

export function useStatistics(options: UseStatisticsOptions) {
  const endpoints = {
    getTaskStatistics: api.getTaskStatistics,
    getLast3MonthTasks: api.getLast3MonthTasks,
    getLast3MonthFinishedTasks: api.getLast3MonthFinishedTasks,
    getTasksType: api.getTasksType,
    ...options.endpoints,
  }
  const now = options.now ?? (() => dayjs())
  const root = options.root ?? document.documentElement
  const win = options.window ?? window

  const values = reactive(zeroValues())
  /** The last drawn series and rate, kept to redraw on a theme change. */
  const series = shallowRef<TrendSeries | null>(null)
  const rate = shallowRef<number | null>(null)
  const charts: Partial<Record<ChartName, Chart>> = {}
  let generation = 0
  let lastPrimary = ''
  let observer: MutationObserver | null = null
  let stopped = false

  /** Replaces the chart on a container by a new one showing the option. */
  async function draw(name: ChartName, option: object): Promise<void> {
    const create = options.createChart ?? (await loadCharts()).createChart
    // From here on nothing waits, so two draws of one chart cannot interleave.
    const container = options.containers[name].value
    if (!container || stopped) return
    charts[name]?.dispose()
    const chart = create(container)
    charts[name] = chart
    chart.setOption(option)
  }

  function drawTrend(): Promise<void> {
    if (!series.value || rate.value === null) return Promise.resolve()
    const primary = primaryColour(root)
    return Promise.all([
      draw('trend', trendOption(series.value, primary)),
      draw('completion', completionOption(rate.value, primary)),
    ]).then(() => undefined)
  }

  async function loadOverview(mine: number) {
    try {
      const reply = await endpoints.getTaskStatistics({})
      if (mine === generation) Object.assign(values, statValues(reply))
    } catch {
      // The cards keep their numbers.
    }
  }

  async function loadTrend(mine: number) {
    const [added, finished] = await Promise.allSettled([endpoints.getLast3MonthTasks({}), endpoints.getLast3MonthFinishedTasks({})])
    if (mine !== generation) return
    // A series that failed counts as empty.
    const next = trendSeries(
      added.status === 'fulfilled' ? added.value : [],
      finished.status === 'fulfilled' ? finished.value : [],
      now(),
    )
    series.value = next
    rate.value = completionRate(next)
    await drawTrend()
  }

  async function loadPriorities(mine: number) {
    let reply: unknown
    try {
      reply = await endpoints.getTasksType({})
    } catch {
      return // The ring stays as it was.
    }
    if (mine === generation) await draw('priority', priorityOption(prioritySlices(reply)))
  }

  /** Loads every figure; an answer overtaken by a later load is dropped. */
  async function load(): Promise<void> {
    const mine = ++generation
    await Promise.all([loadOverview(mine), loadTrend(mine), loadPriorities(mine)])
  }

  function resize() {
    for (const chart of Object.values(charts)) chart?.resize()
  }

  function inlinePrimary(): string {
    return root.style.getPropertyValue('--el-color-primary').trim()
  }

  // The theme writes its colours inline on the root; only a new primary
  // colour redraws, and from the saved figures, without asking the service.
  function onRootStyle() {
    const primary = inlinePrimary()
    if (primary === lastPrimary) return
    lastPrimary = primary
    void drawTrend()
  }

  function start(): Promise<void> {
    stopped = false
    // The chart code loads while the figures are on their way.
    if (!options.createChart) loadCharts().catch((e) => console.error('[statistics] 加载图表失败', e))
    lastPrimary = inlinePrimary()
    observer = new MutationObserver(onRootStyle)
    observer.observe(root, { attributes: true, attributeFilter: ['style'] })
    win.addEventListener('resize', resize)
    return load()
  }

  function stop() {
    stopped = true
    generation++
    win.removeEventListener('resize', resize)
    observer?.disconnect()
    observer = null
    for (const name of Object.keys(charts) as ChartName[]) {
      charts[name]?.dispose()
      delete charts[name]
    }
  }

  return { values, series, rate, load, resize, start, stop }
}

export type UseStatisticsReturn = ReturnType<typeof useStatistics>
