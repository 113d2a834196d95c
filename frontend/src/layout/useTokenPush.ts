// Keeps the host's token relay filled while the main layout exists, so the
// desktop widget windows can reach the task service.
import { onScopeDispose } from 'vue'
import { getToken } from '@/utils/storage/authStorage'
import { widgetService, type HostSource, type WidgetServiceApi } from '@/runtime/host'

export const TOKEN_PUSH_INTERVAL_MS = 300_000

export interface TokenPushOptions {
  readToken?: () => Promise<string | undefined>
  host?: HostSource<Pick<WidgetServiceApi, 'SetAuthToken'>>
  intervalMs?: number
}

export async function pushTokenOnce(options: TokenPushOptions = {}): Promise<void> {
  const host = (options.host ?? widgetService)()
  if (typeof host?.SetAuthToken !== 'function') return
  try {
    const token = await (options.readToken ?? (() => getToken()))()
    if (token && token !== 'undefined') await host.SetAuthToken(token)
  } catch (e) {
    console.warn('[widget] 同步 token 失败', e)
  }
}

/** Pushes at once, then every five minutes, until the calling scope ends. */
export function useTokenPush(options: TokenPushOptions = {}): void {
  void pushTokenOnce(options)
  const timer = setInterval(() => void pushTokenOnce(options), options.intervalMs ?? TOKEN_PUSH_INTERVAL_MS)
  onScopeDispose(() => clearInterval(timer))
}
