// The version dialog's state: the installed and newest versions, the release
// time and notes, and the install step.
import { computed, ref, shallowRef } from 'vue'
import dayjs from 'dayjs'
import { hostBridge, runtimeConfig, type HostBridgeApi } from '@/runtime'
import { toast } from '@/utils/toast'
import { DATE_TIME } from '@/tasks/taskTables'
import { compareVersions, releaseTime, splitNotes } from './version'
import { restartIntoUpdate, type RestartAnswer } from './restart'

/** The application functions the dialog uses; any may be missing outside the host. */
export type VersionsHost = Pick<HostBridgeApi, 'getSystemInfo' | 'checkUpdate' | 'downloadUpdate'>

export interface VersionsOptions {
  host?: () => VersionsHost | undefined
  /** The version this build was made as; the host's answer replaces it. */
  buildVersion?: string
  quitAndInstall?: () => Promise<RestartAnswer>
  now?: () => Date
}

interface CheckAnswer {
  ok?: boolean
  message?: string
  updateInfo?: { version?: string; notes?: unknown; publishedAt?: string; pub_date?: string } | null
  pub_date?: string
}

function record(value: unknown): Record<string, unknown> | null {
  return value && typeof value === 'object' ? (value as Record<string, unknown>) : null
}

export function useVersions(options: VersionsOptions = {}) {
  const host = options.host ?? hostBridge
  const now = options.now ?? (() => new Date())

  const current = ref(options.buildVersion ?? runtimeConfig().version)
  const latest = ref('')
  const publishedAt = ref('')
  const notes = shallowRef<string[]>([])
  const upToDate = ref(true)
  const installing = ref(false)

  const shownLatest = computed(() => latest.value || current.value)

  function call(name: keyof VersionsHost): (() => Promise<unknown>) | undefined {
    const fn = host()?.[name]
    return typeof fn === 'function' ? fn : undefined
  }

  async function check(): Promise<void> {
    try {
      const info = record(await call('getSystemInfo')?.())
      if (info && typeof info.appVersion === 'string' && info.appVersion) current.value = info.appVersion
    } catch {
      // The build's version stands.
    }

    let answer: CheckAnswer | null = null
    const checkUpdate = call('checkUpdate')
    if (checkUpdate) {
      try {
        answer = record(await checkUpdate()) as CheckAnswer | null
      } catch (e) {
        console.error('[versions] checkUpdate failed', e)
      }
    } else {
      answer = { ok: false, message: '当前环境不支持' }
    }

    if (!answer || !answer.ok) {
      notes.value = [answer?.message || '检查更新失败，请稍后重试']
      upToDate.value = true
      return
    }
    const release = answer.updateInfo
    if (!release) {
      latest.value = current.value
      publishedAt.value = dayjs(now()).format(DATE_TIME)
      notes.value = [answer.message || '当前已是最新版本']
      upToDate.value = true
      return
    }
    latest.value = String(release.version ?? '')
    publishedAt.value = releaseTime(release.publishedAt) || releaseTime(release.pub_date ?? answer.pub_date)
    notes.value = splitNotes(release.notes)
    upToDate.value = compareVersions(latest.value, current.value) <= 0
  }

  /** Downloads the release; `close` hides the dialog before the outcome is told. */
  async function install(close: () => void): Promise<void> {
    if (installing.value) return
    installing.value = true
    try {
      const download = call('downloadUpdate')
      const result = download ? record(await download()) : { ok: false, message: '当前环境不支持' }
      close()
      if (result?.ok) {
        await restartIntoUpdate({ quitAndInstall: options.quitAndInstall })
      } else {
        toast.error((typeof result?.message === 'string' && result.message) || '下载安装失败')
      }
    } catch (e) {
      console.error('[versions] downloadUpdate failed', e)
      close()
      toast.error('下载安装失败，请稍后重试')
    } finally {
      installing.value = false
    }
  }

  return { current, latest, shownLatest, publishedAt, notes, upToDate, installing, check, install }
}
