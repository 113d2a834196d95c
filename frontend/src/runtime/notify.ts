// Desktop notifications for pages: through the host bridge's notification
// object, which shows a desktop notification in a window and a Web
// Notification in a browser tab. Without the bridge nothing is shown.
import { runtimeConfig } from './config'

interface NotificationBridge {
  show?: (message: { title: string; body: string }) => unknown
}

/** Shows a notification when the page has the bridge; never rejects. */
export async function showNotification(title: string, body: string): Promise<void> {
  const bridge = window.notificationAPI as NotificationBridge | undefined
  if (typeof bridge?.show !== 'function') return
  try {
    await bridge.show({ title, body })
  } catch (e) {
    console.error('[notify] 显示通知失败', e)
  }
}

/**
 * In a browser tab, asks for permission to notify while the user is acting
 * (browsers only show the question then), so that a notification due later
 * can be shown. A desktop window needs no permission.
 */
export function askNotificationPermission(): void {
  if (typeof Notification === 'undefined' || Notification.permission !== 'default') return
  if (runtimeConfig().transport === 'webkit') return
  Notification.requestPermission().catch((e) => console.error('[notify] 请求通知权限失败', e))
}
