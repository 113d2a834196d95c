// Sign-out: every step runs even when the one before it failed. The service
// is asked to end the session (so a copied token is refused too) while the
// local steps run; the page does not wait on it to sign out here.
import type { Router } from 'vue-router'
import { logout } from '@/api'
import { clearAuthData, getToken } from '@/utils/storage/authStorage'
import { toast } from '@/utils/toast'
import { widgetService, type HostSource, type WidgetServiceApi } from '@/runtime/host'

export interface SignOutDeps {
  router: Pick<Router, 'push'>
  clear?: () => Promise<void>
  host?: HostSource<Pick<WidgetServiceApi, 'SetAuthToken'>>
  readToken?: () => Promise<string | undefined>
  /** Ends the session of this token on the service. */
  endSession?: (token: string) => Promise<void>
}

export async function signOut(deps: SignOutDeps): Promise<void> {
  let token: string | undefined
  try {
    token = await (deps.readToken ?? getToken)()
  } catch (e) {
    console.error('[logout] 读取登录信息失败', e)
  }
  const ended = token
    ? (deps.endSession ?? logout)(token).catch((e: unknown) => console.warn('[logout] 服务端会话未能结束', e))
    : Promise.resolve()
  try {
    await (deps.clear ?? clearAuthData)()
  } catch (e) {
    console.error('[logout] clearAuthData 失败', e)
  }
  try {
    const host = (deps.host ?? widgetService)()
    if (typeof host?.SetAuthToken === 'function') await host.SetAuthToken('')
  } catch (e) {
    console.warn('[widget] 清除 token 失败', e)
  }
  try {
    const failure = await deps.router.push('/login')
    if (failure) console.error('[logout] 跳转登录页失败', failure)
  } catch (e) {
    console.error('[logout] 跳转登录页失败', e)
  }
  toast.success('注销成功')
  await ended
}
