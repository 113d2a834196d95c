// The opacity of a widget window: read from the host when the page starts,
// set from the slider at once on the page and, once the slider rests for a
// moment, on the host (which applies it to the window and stores it).
import { onMounted, onScopeDispose, ref, type Ref } from 'vue'
import { callWidgetService, widgetService, type HostSource, type WidgetServiceApi } from '@/runtime'

export const ALPHA_MIN_PERCENT = 20
export const ALPHA_WRITE_DELAY_MS = 60

export interface UseWidgetAlphaOptions {
  /** The host's widget service. @default the page runtime's `widgetService` */
  host?: HostSource<Pick<WidgetServiceApi, 'GetWidgetAlpha' | 'SetWidgetAlpha'>>
  /** Read the stored opacity when the page mounts; false leaves it to `readAlpha`. @default true */
  readOnMount?: boolean
  /** @default 60 */
  writeDelayMs?: number
}

export interface UseWidgetAlphaReturn {
  /** The window's opacity, 0.2 to 1. */
  alpha: Ref<number>
  /** Whether the opacity bar is shown. */
  alphaOpen: Ref<boolean>
  /** The slider's input handler: takes the slider's value, 20 to 100. */
  onAlphaInput: (percent: number | string) => void
  readAlpha: () => Promise<void>
  toggleAlphaBar: () => void
}

export function useWidgetAlpha(kind: string, options: UseWidgetAlphaOptions = {}): UseWidgetAlphaReturn {
  const host = options.host ?? widgetService
  const delay = options.writeDelayMs ?? ALPHA_WRITE_DELAY_MS
  const alpha = ref(1)
  const alphaOpen = ref(false)
  let pending: ReturnType<typeof setTimeout> | undefined
  // A value the user chose before the stored one arrived wins over it.
  let moved = false

  async function readAlpha(): Promise<void> {
    try {
      const stored = Number(await callWidgetService(host(), 'GetWidgetAlpha', kind))
      if (!moved && Number.isFinite(stored) && stored > 0) alpha.value = Math.min(1, Math.max(ALPHA_MIN_PERCENT / 100, stored))
    } catch (e) {
      console.warn('[widget] 读取透明度失败', e)
    }
  }

  function onAlphaInput(percent: number | string): void {
    const value = Number(percent)
    if (!Number.isFinite(value)) return
    moved = true
    const next = Math.min(100, Math.max(ALPHA_MIN_PERCENT, value)) / 100
    alpha.value = next
    if (pending !== undefined) clearTimeout(pending)
    pending = setTimeout(() => {
      pending = undefined
      callWidgetService(host(), 'SetWidgetAlpha', kind, next).catch((e) => console.warn('[widget] 设置透明度失败', e))
    }, delay)
  }

  function toggleAlphaBar(): void {
    alphaOpen.value = !alphaOpen.value
  }

  if (options.readOnMount !== false) onMounted(readAlpha)
  onScopeDispose(() => {
    if (pending !== undefined) clearTimeout(pending)
    pending = undefined
  })

  return { alpha, alphaOpen, onAlphaInput, readAlpha, toggleAlphaBar }
}
