// Restarting into a downloaded update, shared by the settings and version
// dialogs. A finished download reaches the page twice (the download's own
// answer and the host's "downloaded" event), and both dialogs listen, so
// one restart at a time is asked for, however many paths lead here.
import { appService, type AppServiceApi, type HostSource } from '@/runtime'
import { toast } from '@/utils/toast'

export const RESTART_DELAY_MS = 800

export interface RestartAnswer {
  ok: boolean
  message: string
}

/**
 * Asks the host to restart into the staged update. Unlike the bridge's
 * `quitAndInstall`, which keeps only a flag, this keeps the host's message,
 * so a failed restart can be shown with its reason.
 */
export async function quitAndInstall(host: HostSource<Pick<AppServiceApi, 'QuitAndInstall'>> = appService): Promise<RestartAnswer> {
  const service = host()
  if (typeof service?.QuitAndInstall !== 'function') return { ok: false, message: '当前环境不支持' }
  try {
    const answer = await service.QuitAndInstall()
    return { ok: answer?.ok === true, message: typeof answer?.message === 'string' ? answer.message : '' }
  } catch (e) {
    return { ok: false, message: e instanceof Error ? e.message : String(e) }
  }
}

export interface RestartOptions {
  quitAndInstall?: () => Promise<RestartAnswer>
  delayMs?: number
}

let pending: Promise<boolean> | null = null

/**
 * Tells the user the update is ready, then asks the host to restart into it
 * after a short pause. Resolves true when the host accepted; a refusal is
 * shown with the host's reason and another attempt may follow.
 */
export function restartIntoUpdate(options: RestartOptions = {}): Promise<boolean> {
  if (pending) return pending
  const quit = options.quitAndInstall ?? (() => quitAndInstall())
  const delay = options.delayMs ?? RESTART_DELAY_MS
  toast.success('新版本已就绪，正在重启…')
  pending = new Promise<boolean>((resolve) => setTimeout(resolve, delay, true))
    .then(() => quit())
    .catch((e: unknown): RestartAnswer => ({ ok: false, message: e instanceof Error ? e.message : String(e) }))
    .then((answer) => {
      if (answer.ok) return true
      toast.error(answer.message || '重启失败，请稍后重试')
      pending = null
      return false
    })
  return pending
}

/** For tests: forgets a restart in progress. */
export function resetRestartForTests(): void {
  pending = null
}
