// The "开机自启动" switch: read from the host once, written on each change,
// put back when the host refuses.
import { ref } from 'vue'
import { appService, type AppServiceApi, type HostSource } from '@/runtime'
import { toast } from '@/utils/toast'

export interface AutostartOptions {
  /** The host's application service. @default the page runtime's `appService` */
  host?: HostSource<Pick<AppServiceApi, 'IsAutostartEnabled' | 'SetAutostartEnabled'>>
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error)
}

export function useAutostart(options: AutostartOptions = {}) {
  const service = options.host ?? appService
  const enabled = ref(false)
  const busy = ref(false)
  const available = ref(false)

  async function load(): Promise<void> {
    const host = service()
    if (typeof host?.IsAutostartEnabled !== 'function') {
      available.value = false
      return
    }
    try {
      enabled.value = (await host.IsAutostartEnabled()) === true
      available.value = true
    } catch (e) {
      console.error('[settings] 读取开机自启动失败', e)
      enabled.value = false
      available.value = false
    }
  }

  /** Called after the switch has moved to `value`. */
  async function change(value: boolean): Promise<void> {
    const host = service()
    if (typeof host?.SetAutostartEnabled !== 'function') return
    busy.value = true
    try {
      await host.SetAutostartEnabled(value)
      toast.success(value ? '已开启开机自启动' : '已关闭开机自启动')
    } catch (e) {
      enabled.value = !value
      toast.error(`设置开机自启动失败：${errorText(e)}`)
    } finally {
      busy.value = false
    }
  }

  return { enabled, busy, available, load, change }
}
