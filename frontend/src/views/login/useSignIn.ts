// The sign-in page's sequence: captcha, sign-in or registration, and what a
// successful sign-in stores and tells the host.
import { reactive, ref } from 'vue'
import * as api from '@/api'
import * as auth from '@/utils/storage/authStorage'
import { toast } from '@/utils/toast'
import type { HostSource, WidgetServiceApi } from '@/runtime'

export const SESSION_LIFETIME_MS = 36_000_000
export const CLIENT_LOGIN_TYPE = 'Lumeno桌面端'

export interface SignInDeps {
  api: Pick<typeof api, 'getCaptcha' | 'login' | 'register' | 'insertLoginLogs'>
  auth: Pick<typeof auth, 'saveLoginInfo' | 'saveCredentials' | 'saveToken' | 'getCredentials'>
  navigateHome: () => Promise<unknown>
  host: HostSource<Pick<WidgetServiceApi, 'SetAuthToken'>>
  now: () => number
}

export function useSignIn(deps: SignInDeps) {
  const form = reactive({ account: '', password: '', captcha: '' })
  const registering = ref(false)
  const remember = ref(true)
  const captchaImage = ref('')
  const busy = ref(false)
  let captchaAnswer = ''

  async function refreshCaptcha(): Promise<void> {
    try {
      const captcha = await deps.api.getCaptcha()
      captchaImage.value = svgDataUrl(captcha?.data)
      captchaAnswer = typeof captcha?.text === 'string' ? captcha.text : ''
    } catch {
      // The picture stays as it was; the user can ask for another.
    }
  }

  async function prefill(): Promise<void> {
    try {
      const saved = await deps.auth.getCredentials()
      if (!saved) return
      form.account = saved.username ?? ''
      form.password = saved.password ?? ''
    } catch (e) {
      console.error('加载保存的账号信息失败:', e)
    }
  }

  async function signIn(): Promise<void> {
    try {
      const user = (await deps.api.login({ nickname: form.account, password: form.password, loginType: 'windows' })) as
        | { token?: unknown }
        | null
        | undefined
      if (!user || typeof user !== 'object' || typeof user.token !== 'string' || !user.token) throw new Error('no user data')
      const token = user.token
      toast.success('成功')
      await deps.auth.saveLoginInfo({ username: form.account })
      await deps.auth.saveCredentials(form.account, form.password, remember.value)
      await deps.auth.saveToken(token, token, deps.now() + SESSION_LIFETIME_MS)
      try {
        const host = deps.host()
        if (typeof host?.SetAuthToken === 'function') await host.SetAuthToken(token)
      } catch {
        console.warn('[widget] 同步 token 失败，浮窗可能无法加载数据')
      }
      await deps.api.insertLoginLogs({ loginType: CLIENT_LOGIN_TYPE, nickname: form.account })
      const failure = await deps.navigateHome()
      if (failure) throw failure
    } catch {
      toast.error('账号或密码错误，请重新输入！')
    }
  }

  async function signUp(): Promise<void> {
    try {
      await deps.api.register({ nickname: form.account, password: form.password })
      toast.success('注册成功')
      registering.value = false
    } catch {
      toast.error('注册失败！')
    }
  }

  /** Runs once the form's own rules have passed. */
  async function submit(): Promise<void> {
    try {
      if (captchaAnswer.toLowerCase() !== form.captcha.toLowerCase()) {
        toast.error('验证码错误')
        return
      }
      busy.value = true
      if (registering.value) await signUp()
      else await signIn()
    } finally {
      busy.value = false
      await refreshCaptcha()
    }
  }

  return { form, registering, remember, captchaImage, busy, refreshCaptcha, prefill, submit }
}

/**
 * The captcha arrives as vector markup from the service. It is shown through
 * an image element, where the browser never runs scripts or loads anything
 * the markup refers to, rather than being inserted into the page.
 */
export function svgDataUrl(markup: unknown): string {
  if (typeof markup !== 'string' || !markup.trim()) return ''
  return 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(markup)
}
