// Sign-out: every step runs even when the one before it failed.
import type { Router } from 'vue-router'
import { clearAuthData } from '@/utils/storage/authStorage'
import { toast } from '@/utils/toast'
import { widgetService, type HostSource, type WidgetServiceApi } from '@/runtime/host'

export interface SignOutDeps {
  router: Pick<Router, 'push'>
  clear?: () => Promise<void>
  host?: HostSource<Pick<WidgetServiceApi, 'SetAuthToken'>>
}

export async function signOut(deps: SignOutDeps): Promise<void> {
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
}
