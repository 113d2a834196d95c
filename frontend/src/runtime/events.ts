// Host events: the desktop host calls window.__lumenoHostEvent in every window;
// browser mode streams the same objects over GET /__bound/events.
import { runtimeConfig } from './config'

export interface HostEvent {
  name: string
  data: unknown
}

export type HostEventCallback = (event: HostEvent) => void

declare global {
  interface Window {
    __lumenoHostEvent?: (event: unknown) => void
  }
}

const subscribers = new Map<string, Set<HostEventCallback>>()
let stream: EventSource | null = null

/** Delivers one event to the subscribers of its name; malformed events are dropped. */
export function deliverHostEvent(raw: unknown): void {
  const event = typeof raw === 'string' ? safeParse(raw) : raw
  if (!event || typeof event !== 'object' || typeof (event as HostEvent).name !== 'string') {
    console.warn('[runtime] 忽略格式错误的宿主事件', raw)
    return
  }
  const { name } = event as HostEvent
  const data = (event as HostEvent).data ?? null
  for (const callback of [...(subscribers.get(name) ?? [])]) {
    try {
      callback({ name, data })
    } catch (e) {
      console.error('[runtime] 宿主事件处理失败', name, e)
    }
  }
}

/** Subscribes to a host event; returns the function that ends the subscription. */
export function onHostEvent(name: string, callback: HostEventCallback): () => void {
  let set = subscribers.get(name)
  if (!set) subscribers.set(name, (set = new Set()))
  set.add(callback)
  ensureStream()
  return () => {
    set!.delete(callback)
    if (set!.size === 0) subscribers.delete(name)
  }
}

/** Installs the desktop entry point; the browser-mode stream opens with the first subscription. */
export function installHostEvents(): void {
  window.__lumenoHostEvent = deliverHostEvent
}

function ensureStream(): void {
  if (stream || runtimeConfig().transport !== 'http' || typeof EventSource === 'undefined') return
  stream = new EventSource('/__bound/events', { withCredentials: true })
  stream.onmessage = (message) => deliverHostEvent(message.data)
}

function safeParse(text: string): unknown {
  try {
    return JSON.parse(text)
  } catch {
    return null
  }
}

/** For tests: forgets every subscriber and closes the stream. */
export function resetHostEvents(): void {
  subscribers.clear()
  stream?.close()
  stream = null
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
