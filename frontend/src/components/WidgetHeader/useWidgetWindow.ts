// The window controls every widget page shares: the pin flag, taken from the
// host's record when the page opens (a widget opened for the first time is on
// top), and the close request.
import { onMounted, ref, type Ref } from 'vue'
import { callWidgetService, widgetService, type HostSource, type WidgetServiceApi } from '@/runtime'

export interface UseWidgetWindowOptions {
  /** The host's widget service. @default the page runtime's `widgetService` */
  host?: HostSource<Pick<WidgetServiceApi, 'ListWidgets' | 'SetWidgetPinned' | 'CloseWidget'>>
}

export interface UseWidgetWindowReturn {
  pinned: Ref<boolean>
  togglePin: () => Promise<void>
  close: () => Promise<void>
}

export function useWidgetWindow(kind: string, options: UseWidgetWindowOptions = {}): UseWidgetWindowReturn {
  const host = options.host ?? widgetService
  const pinned = ref(false)
  // A click on the pin before the host's answer arrives is the user's word.
  let touched = false

  async function readPinned(): Promise<void> {
    try {
      const widgets = await callWidgetService(host(), 'ListWidgets')
      const mine = Array.isArray(widgets) ? widgets.find((w) => w?.kind === kind) : undefined
      if (mine && !touched) pinned.value = mine.pinned === true
    } catch (e) {
      console.warn('[widget] 读取置顶状态失败', e)
    }
  }

  async function togglePin(): Promise<void> {
    touched = true
    pinned.value = !pinned.value
    try {
      await callWidgetService(host(), 'SetWidgetPinned', kind, pinned.value)
    } catch (e) {
      console.error('[widget] 设置置顶失败', e)
    }
  }

  async function close(): Promise<void> {
    try {
      await callWidgetService(host(), 'CloseWidget', kind)
    } catch (e) {
      console.error('[widget] 关闭浮窗失败', e)
    }
  }

  onMounted(readPinned)
  return { pinned, togglePin, close }
}
