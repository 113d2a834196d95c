// The settings dialog's "检查更新": check, ask, download with progress, restart.
import { onScopeDispose, ref } from 'vue'
import { ElMessageBox } from 'element-plus'
import 'element-plus/es/components/message-box/style/css'
import { hostBridge, onUpdateEvent as hostUpdateEvent, type HostBridgeApi } from '@/runtime'
import { toast } from '@/utils/toast'
import { restartIntoUpdate, type RestartAnswer } from '@/components/Versions/restart'

export type UpdateHost = Pick<HostBridgeApi, 'checkUpdate' | 'downloadUpdate'>

export interface UpdateCheckOptions {
  host?: () => UpdateHost | undefined
  /** Asks whether to download; resolves when the user agrees, rejects otherwise. */
  confirm?: (version: string) => Promise<unknown>
  onUpdateEvent?: typeof hostUpdateEvent
  quitAndInstall?: () => Promise<RestartAnswer>
  /** Hides the settings dialog before the restart. */
  close: () => void
}

interface Answer {
  ok?: boolean
  message?: string
  updateInfo?: { version?: string } | null
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error)
}

function confirmDownload(version: string): Promise<unknown> {
  return ElMessageBox.confirm(`发现新版本 ${version}，是否现在下载？`, '更新提示', {
    type: 'info',
    confirmButtonText: '下载',
    cancelButtonText: '稍后',
  })
}

export function useUpdateCheck(options: UpdateCheckOptions) {
  const host = options.host ?? hostBridge
  const confirm = options.confirm ?? confirmDownload
  const onUpdateEvent = options.onUpdateEvent ?? hostUpdateEvent

  const checking = ref(false)
  const downloading = ref(false)
  const percent = ref(0)
  const hasUpdate = ref(false)
  const version = ref('')
  const message = ref('')

  function restart() {
    options.close()
    void restartIntoUpdate({ quitAndInstall: options.quitAndInstall })
  }

  const stops = [
    onUpdateEvent('available', (data) => {
      hasUpdate.value = true
      version.value = data.version
    }),
    onUpdateEvent('progress', (data) => {
      downloading.value = true
      percent.value = Math.round(data.percent)
    }),
    onUpdateEvent('downloaded', () => {
      downloading.value = false
      restart()
    }),
  ]
  onScopeDispose(() => stops.forEach((stop) => stop()))

  async function download(): Promise<void> {
    const run = host()?.downloadUpdate
    downloading.value = true
    percent.value = 0
    let result: Answer | null
    try {
      if (typeof run !== 'function') throw new Error('当前环境不支持')
      result = (await run()) as Answer | null
    } finally {
      downloading.value = false
    }
    if (result?.ok) {
      restart()
      return
    }
    message.value = result?.message || '下载失败'
    toast.error(message.value)
  }

  async function check(): Promise<void> {
    if (checking.value || downloading.value) return
    checking.value = true
    message.value = ''
    try {
      const run = host()?.checkUpdate
      if (typeof run !== 'function') throw new Error('当前环境不支持')
      const answer = (await run()) as Answer | null
      if (answer?.ok && answer.updateInfo) {
        hasUpdate.value = true
        version.value = String(answer.updateInfo.version ?? '')
        message.value = `发现新版本 ${version.value}`
        let agreed = true
        try {
          await confirm(version.value)
        } catch {
          agreed = false // "稍后" or the box closed: the message stays, nothing more happens
        }
        if (agreed) await download()
      } else if (answer?.ok) {
        hasUpdate.value = false
        message.value = answer.message || '当前已是最新版本'
        toast.success(message.value)
      } else {
        // A refused check ("检查更新失败：…", "当前环境不支持") is a failure, not good news.
        hasUpdate.value = false
        message.value = answer?.message || '检查更新失败'
        toast.error(message.value)
      }
    } catch (e) {
      message.value = `检查更新失败：${errorText(e)}`
      toast.error(message.value)
    } finally {
      checking.value = false
    }
  }

  return { checking, downloading, percent, hasUpdate, version, message, check }
}
