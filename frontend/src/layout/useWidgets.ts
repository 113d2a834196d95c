// The widget launcher's view of the desktop widgets and its toggle.
import { shallowRef } from 'vue'
import type { WidgetState } from '@/runtime/records'
import { widgetService, type HostSource, type WidgetServiceApi } from '@/runtime/host'
import { toast } from '@/utils/toast'

export interface WidgetsOptions {
  /** The host's widget service. @default the page runtime's `widgetService` */
  host?: HostSource<Pick<WidgetServiceApi, 'ListWidgets' | 'ToggleWidget' | 'OpenWidget'>>
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error)
}

export function useWidgets(options: WidgetsOptions = {}) {
  const host = options.host ?? widgetService
  const widgets = shallowRef<WidgetState[]>([])

  async function refresh(): Promise<void> {
    const service = host()
    if (typeof service?.ListWidgets !== 'function') return
    try {
      widgets.value = await service.ListWidgets()
    } catch (e) {
      console.error('[widget] ListWidgets 失败', e)
    }
  }

  const isOpen = (kind: string) => widgets.value.some((w) => w.kind === kind && w.open)

  async function toggle(kind: string): Promise<void> {
    const service = host()
    if (typeof service?.ToggleWidget !== 'function') {
      toast.warning('当前环境不支持桌面浮窗')
      return
    }
    try {
      const wasOpen = isOpen(kind)
      await service.ToggleWidget(kind)
      await refresh()
      // A widget the host still lists as open after closing it is opened
      // again, so that the window and the list agree.
      if (wasOpen && isOpen(kind)) {
        console.warn('[widget] Toggle 后状态未变化，补一次 OpenWidget')
        await service.OpenWidget?.(kind)
        await refresh()
      }
    } catch (e) {
      console.error('[widget] ToggleWidget 失败', e)
      toast.error('浮窗操作失败：' + errorText(e))
    }
  }

  return { widgets, refresh, toggle }
}
