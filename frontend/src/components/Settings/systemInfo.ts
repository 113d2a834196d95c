// The settings dialog's system-information rows, filled from the host.
import { shallowRef } from 'vue'
import { hostBridge, type HostBridgeApi } from '@/runtime'

export interface InfoRow {
  name: string
  value: string
}

const MISSING = '-'
const GIB = 1024 ** 3

function text(value: unknown): string {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : MISSING
}

function member(source: unknown, ...path: string[]): unknown {
  let value = source
  for (const key of path) value = value && typeof value === 'object' ? (value as Record<string, unknown>)[key] : undefined
  return value
}

function memory(total: unknown): string {
  const bytes = Number(total)
  return Number.isFinite(bytes) && bytes > 0 ? `${(bytes / GIB).toFixed(1)} GB` : MISSING
}

function osText(info: unknown): string {
  const parts = [member(info, 'os', 'name'), member(info, 'os', 'version')]
    .filter((part): part is string => typeof part === 'string' && part.trim() !== '')
    .map((part) => part.trim())
  return parts.length ? parts.join(' ') : MISSING
}

/** The rows in their order; without an answer every value is "-". */
export function systemInfoRows(info: unknown): InfoRow[] {
  const known = !!info && typeof info === 'object'
  const value = (shown: string) => (known ? shown : MISSING)
  return [
    { name: '应用名称', value: value('Lumeno') },
    { name: '应用版本', value: value(text(member(info, 'appVersion'))) },
    { name: '运行时', value: value(text(member(info, 'electronVersion'))) },
    { name: '浏览器内核', value: value(text(member(info, 'chromeVersion'))) },
    { name: '安装目录', value: value(text(member(info, 'appPath'))) },
    { name: '操作系统', value: value(osText(info)) },
    { name: '内存', value: value(memory(member(info, 'memory', 'physical', 'total'))) },
    { name: '处理器', value: value(text(member(info, 'cpu', 'model'))) },
  ]
}

export interface SystemInfoOptions {
  host?: () => Pick<HostBridgeApi, 'getSystemInfo'> | undefined
  pollMs?: number
  waitMs?: number
  timeoutMs?: number
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms))
}

/**
 * Shows "-" rows at once, waits (50 ms steps, 2 s at most) for the bridge to
 * offer `getSystemInfo`, then fills the rows from its answer; an answer that
 * takes longer than 15 s is given up on.
 */
export function useSystemInfo(options: SystemInfoOptions = {}) {
  const host = options.host ?? hostBridge
  const pollMs = options.pollMs ?? 50
  const waitMs = options.waitMs ?? 2_000
  const timeoutMs = options.timeoutMs ?? 15_000
  const rows = shallowRef<InfoRow[]>(systemInfoRows(null))

  async function load(): Promise<void> {
    const started = Date.now()
    let get = host()?.getSystemInfo
    while (typeof get !== 'function' && Date.now() - started < waitMs) {
      await sleep(pollMs)
      get = host()?.getSystemInfo
    }
    if (typeof get !== 'function') return
    let timer: ReturnType<typeof setTimeout> | undefined
    try {
      const info = await Promise.race([
        get(),
        new Promise<null>((resolve) => (timer = setTimeout(resolve, timeoutMs, null))),
      ])
      rows.value = systemInfoRows(info)
    } catch (e) {
      console.error('[settings] 获取系统信息失败', e)
    } finally {
      clearTimeout(timer)
    }
  }

  return { rows, load }
}
