// What a window sets up before its first page shows: how it reaches the task
// service, and the look stored by earlier runs.
import { usePreferencesStore } from '@/stores/preferences'
import { applyStoredThemeColor } from '@/theme/theme'
import { hostBridge } from '@/runtime/host'
import { configureClient, setTransport } from '@/api/client'
import { createWidgetTransport } from '@/api/widgetTransport'
import { isWidgetAddress } from '@/router/guard'
import { onHostEvent } from '@/runtime'
import { clearAuthData, deleteAuthData } from '@/utils/storage/authStorage'

/** The host's event when the user chose another task service. */
export const SERVICE_CHANGED_EVENT = 'service:changed'

export interface ServiceChangeDeps {
  forget?: () => Promise<void>
  reload?: () => void
}

/**
 * When the user chooses another task service, this window's session belonged
 * to the old one: it is forgotten, with the remembered password (kept for an
 * account there, it must not be offered to another server), and the window
 * reloads on the new address (the host serves it in the page config).
 */
export function followServiceChanges(deps: ServiceChangeDeps = {}): () => void {
  const forget = deps.forget ?? (async () => {
    await clearAuthData()
    await deleteAuthData('credentials')
  })
  const reload = deps.reload ?? (() => window.location.reload())
  return onHostEvent(SERVICE_CHANGED_EVENT, () => {
    forget()
      .catch((e: unknown) => console.error('[service] 清除登录信息失败', e))
      .finally(reload)
  })
}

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
