// Typed access to the host's application functions for the settings and
// version dialogs: the bridge script's globals, the autostart operations of
// the bound AppService, and the updater's progress events.
import type { HostBridgeApi } from './bridge'
import { onHostEvent } from './events'

/** The bridge script's shared object (window.electronAPI), when it ran. */
export function electronBridge(): HostBridgeApi | undefined {
  return typeof window === 'undefined' ? undefined : window.electronAPI
}

/** The bridge script's application functions (window.appAPI), when it ran. */
export function appBridge(): HostBridgeApi | undefined {
  return typeof window === 'undefined' ? undefined : window.appAPI
}

export interface AutostartService {
  IsAutostartEnabled?: () => Promise<boolean>
  SetAutostartEnabled?: (enabled: boolean) => Promise<void>
}

/** The bound AppService's autostart operations, when the bound services are published. */
export function autostartService(): AutostartService | undefined {
  return typeof window === 'undefined' ? undefined : window.bound?.AppService
}

export interface RestartAnswer {
  ok: boolean
  message: string
}

/**
 * Asks the host to restart into the staged update. Unlike the bridge's
 * `quitAndInstall`, which keeps only a flag, this keeps the host's message,
 * so a failed restart can be shown with its reason.
 */
export async function quitAndInstall(): Promise<RestartAnswer> {
  const service = typeof window === 'undefined' ? undefined : window.bound?.AppService
  if (typeof service?.QuitAndInstall !== 'function') return { ok: false, message: '当前环境不支持' }
  try {
    const answer = await service.QuitAndInstall()
    return { ok: answer?.ok === true, message: typeof answer?.message === 'string' ? answer.message : '' }
  } catch (e) {
    return { ok: false, message: e instanceof Error ? e.message : String(e) }
  }
}

/** Host event names of the updater, with the data each carries. */
export const UPDATE_EVENTS = {
  available: 'update-available',
  progress: 'update-download-progress',
  downloaded: 'update-downloaded',
} as const

export interface UpdateEventData {
  available: { version: string }
  progress: { percent: number }
  downloaded: { version: string }
}

/** Subscribes to one updater event; returns the function that ends the subscription. */
export function onUpdateEvent<K extends keyof UpdateEventData>(
  kind: K,
  callback: (data: UpdateEventData[K]) => void,
): () => void {
  return onHostEvent(UPDATE_EVENTS[kind], (event) => {
    const data = (event.data && typeof event.data === 'object' ? event.data : {}) as Record<string, unknown>
    if (kind === 'progress') {
      const percent = Number(data.percent)
      callback({ percent: Number.isFinite(percent) ? percent : 0 } as UpdateEventData[K])
    } else {
      callback({ version: typeof data.version === 'string' ? data.version : '' } as UpdateEventData[K])
    }
  })
}
