// ECharts as the statistics page uses it: only the bar and pie charts, the
// components they need and the canvas renderer, not the whole library.
import * as echarts from 'echarts/core'
import { BarChart, PieChart } from 'echarts/charts'
import { AriaComponent, GridComponent, LegendComponent, TitleComponent, TooltipComponent } from 'echarts/components'
import { CanvasRenderer } from 'echarts/renderers'

echarts.use([BarChart, PieChart, GridComponent, TooltipComponent, LegendComponent, TitleComponent, AriaComponent, CanvasRenderer])

/** What the page needs of a chart instance. */
export interface Chart {
  setOption(option: object): void
  resize(): void
  dispose(): void
}

export function createChart(container: HTMLElement): Chart {
  return echarts.init(container, undefined, { renderer: 'canvas', locale: 'ZH' })
}
