// The sign-in guard: every navigation sets the document title, and every page
// except the sign-in page and the widget pages needs a valid stored token.
import type { NavigationGuardWithThis, RouteLocationNormalized } from 'vue-router'

export const OPEN_PATHS = ['/login']
export const WIDGET_PATHS = ['/widget/todo', '/widget/pomodoro', '/widget/memo']
export const APP_NAME = 'Lumeno'

export interface GuardDeps {
  getToken: () => Promise<string | undefined>
  progress: { start: () => void; done: () => void }
}

/** Whether a window's address (`location.hash`: "#/widget/todo") shows a widget page. */
export function isWidgetAddress(hash: string): boolean {
  const path = hash.replace(/^#/, '').split('?')[0]
  return WIDGET_PATHS.includes(path)
}

export function documentTitle(to: RouteLocationNormalized): string {
  const title = to.meta?.title
  return typeof title === 'string' && title ? `${title}-${APP_NAME}` : APP_NAME
}

export function createSignInGuard(deps: GuardDeps): NavigationGuardWithThis<undefined> {
  return async (to) => {
    deps.progress.start()
    document.title = documentTitle(to)
    if (WIDGET_PATHS.includes(to.path)) {
      deps.progress.done()
      return true
    }
    let token: string | undefined
    try {
      token = await deps.getToken()
    } catch (e) {
      // The window keeps what it showed.
      console.error('[router] 读取登录状态失败', e)
      deps.progress.done()
      return false
    }
    if (token && token !== 'undefined') {
      deps.progress.done()
      return to.path === '/login' ? '/' : true
    }
    if (OPEN_PATHS.includes(to.path)) return true
    deps.progress.done()
    return '/login'
  }
}
