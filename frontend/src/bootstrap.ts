// What a window sets up before its first page shows: how it reaches the task
// service, and the look stored by earlier runs.
import { usePreferencesStore } from '@/stores/preferences'
import { applyStoredThemeColor } from '@/theme/theme'
import { hostBridge } from '@/runtime/host'
import { configureClient, setTransport } from '@/api/client'
import { createWidgetTransport } from '@/api/widgetTransport'
import { isWidgetAddress } from '@/router/guard'

/**
 * Connects the service client to this window. A widget window has no session
 * of its own: its calls carry the token the host relays and report failures
 * to the widget. Every other window keeps the shared client, which goes to
 * the sign-in page through `toSignIn` when a session has expired.
 */
export function connectService(hash: string, toSignIn: () => unknown): void {
  if (isWidgetAddress(hash)) setTransport(createWidgetTransport())
  configureClient({ navigateToLogin: toSignIn })
}

export function restoreLook(): void {
  try {
    const preferences = usePreferencesStore()
    preferences.initConfig()
    applyStoredThemeColor(preferences.themeColor)
    const bridge = hostBridge()
    if (typeof bridge?.setReminderEnabled === 'function') {
      Promise.resolve(bridge.setReminderEnabled(preferences.config.reminder !== false)).catch(() => {})
    }
  } catch (e) {
    console.error('恢复主题配置失败:', e)
  }
}
