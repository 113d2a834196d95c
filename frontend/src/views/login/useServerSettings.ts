// The sign-in page's "服务器设置": which task service this program uses. A new
// address is kept by the host only once it has answered as a task service;
// a certificate the system does not trust, or plain HTTP off this machine,
// is kept only after the user confirmed what the dialog showed. Once kept,
// the host tells every window, and each signs out and reloads.
import { computed, ref } from 'vue'
import type { HostSource, ServerServiceApi } from '@/runtime/host'
import type { ServerCheck, ServerInfo } from '@/runtime/records'
import { PLAIN_HTTP_WARNING, canTrustCertificate, connectionNote, readServerAddress, verdictMessage } from '@/utils/serverAddress'

export interface ServerSettingsDeps {
  host: HostSource<ServerServiceApi>
}

/** What the dialog waits for the user to confirm. */
export type Pending =
  | { kind: 'trust'; url: string; fingerprint: string; reason: string }
  | { kind: 'plain'; url: string }
  | null

export function useServerSettings(deps: ServerSettingsDeps) {
  const current = ref<ServerInfo | null>(null)
  const address = ref('')
  const busy = ref(false)
  const message = ref('')
  const pending = ref<Pending>(null)
  const available = computed(() => typeof deps.host()?.GetServer === 'function')
  const fixedByEnvironment = computed(() => current.value?.source === 'environment')
  const note = computed(() => connectionNote(current.value))

  async function load(): Promise<void> {
    const host = deps.host()
    if (typeof host?.GetServer !== 'function') return
    try {
      current.value = await host.GetServer()
      address.value = current.value.url
    } catch (e) {
      message.value = `无法读取服务器设置（${e instanceof Error ? e.message : String(e)}）`
    }
  }

  /** Called after the host kept a change: the page reloads on the host's event, this is the fallback. */
  function kept(check: ServerCheck | ServerInfo): void {
    pending.value = null
    message.value = ''
    if (current.value) current.value = { ...current.value, url: check.url }
  }

  async function keep(url: string, trustFingerprint: string, allowPlain: boolean): Promise<boolean> {
    const host = deps.host()
    if (typeof host?.SetServer !== 'function') {
      message.value = '当前环境无法更改服务器'
      return false
    }
    busy.value = true
    try {
      const check = await host.SetServer(url, trustFingerprint, allowPlain)
      if (check.ok) {
        kept(check)
        return true
      }
      if (canTrustCertificate(check) && !trustFingerprint) {
        pending.value = { kind: 'trust', url: check.url, fingerprint: check.fingerprint, reason: verdictMessage(check) }
        message.value = ''
      } else if (check.problem === 'plain-http' && !allowPlain) {
        pending.value = { kind: 'plain', url: check.url }
        message.value = ''
      } else {
        pending.value = null
        message.value = verdictMessage(check)
      }
      return false
    } catch (e) {
      message.value = `无法更改服务器（${e instanceof Error ? e.message : String(e)}）`
      return false
    } finally {
      busy.value = false
    }
  }

  /** "保存": reads the address and asks the host to keep it. */
  async function save(): Promise<boolean> {
    pending.value = null
    const reading = readServerAddress(address.value)
    if (!reading.ok) {
      message.value = reading.message
      return false
    }
    address.value = reading.url
    return keep(reading.url, '', false)
  }

  /** The user confirmed what `pending` showed. */
  async function confirm(): Promise<boolean> {
    const waiting = pending.value
    if (!waiting) return false
    return waiting.kind === 'trust' ? keep(waiting.url, waiting.fingerprint, false) : keep(waiting.url, '', true)
  }

  function cancelPending(): void {
    pending.value = null
  }

  /** "恢复默认". */
  async function reset(): Promise<boolean> {
    const host = deps.host()
    if (typeof host?.ResetServer !== 'function') return false
    busy.value = true
    pending.value = null
    try {
      const info = await host.ResetServer()
      current.value = info
      address.value = info.url
      message.value = ''
      return true
    } catch (e) {
      message.value = `无法恢复默认（${e instanceof Error ? e.message : String(e)}）`
      return false
    } finally {
      busy.value = false
    }
  }

  return {
    current, address, busy, message, pending, available, fixedByEnvironment, note,
    load, save, confirm, cancelPending, reset, plainWarning: PLAIN_HTTP_WARNING,
  }
}
