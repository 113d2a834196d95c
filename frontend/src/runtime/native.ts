// window.runtime: the native runtime object the host bridge script wraps.
// In a desktop window it goes through the host (the desktop's own browser and
// notifications); in browser mode and without a host it uses the browser's.
import { runtimeConfig } from './config'
import { RuntimeService } from './bound'
import { onHostEvent } from './events'

export interface NativeRuntime {
  BrowserOpenURL(url: string): Promise<boolean>
  Notification(message: { title?: string; body?: string }): Promise<boolean>
  /** Subscribes to a host event; the callback receives the event's data. */
  EventsOn(name: string, callback: (data: unknown) => void): () => void
}

declare global {
  interface Window {
    runtime?: Partial<NativeRuntime> & Record<string, unknown>
  }
}

const OPENABLE = new Set(['http:', 'https:', 'file:'])

/** Only web and file addresses are opened; anything else (script: and the like) is refused. */
export function openableUrl(address: unknown): string | null {
  if (typeof address !== 'string' || !address) return null
  try {
    const url = new URL(address)
    return OPENABLE.has(url.protocol) ? url.href : null
  } catch {
    return null
  }
}

export function createNativeRuntime(): NativeRuntime {
  const desktop = () => runtimeConfig().transport === 'webkit'
  return {
    async BrowserOpenURL(address) {
      const url = openableUrl(address)
      if (!url) throw new Error(`refusing to open ${String(address)}`)
      if (desktop()) {
        await RuntimeService.BrowserOpenURL(url)
        return true
      }
      window.open(url, '_blank', 'noopener,noreferrer')
      return true
    },
    async Notification(message) {
      const title = String(message?.title ?? '')
      const body = String(message?.body ?? '')
      if (desktop()) {
        await RuntimeService.Notification({ title, body })
        return true
      }
      return showWebNotification(title, body)
    },
    EventsOn(name, callback) {
      return onHostEvent(name, (event) => callback(event.data))
    },
  }
}

async function showWebNotification(title: string, body: string): Promise<boolean> {
  if (typeof Notification === 'undefined') throw new Error('此环境不支持桌面通知')
  let permission = Notification.permission
  if (permission === 'default') permission = await Notification.requestPermission()
  if (permission !== 'granted') throw new Error('桌面通知未获授权')
  new Notification(title, { body })
  return true
}
