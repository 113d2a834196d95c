import 'fake-indexeddb/auto'
import { IDBFactory } from 'fake-indexeddb'
import { afterEach, describe, expect, it, vi } from 'vitest'

const toasts = vi.hoisted(() => ({ success: vi.fn(), warning: vi.fn(), info: vi.fn(), error: vi.fn() }))
vi.mock('@/utils/toast', () => ({ toast: toasts }))

import { useSignIn, svgDataUrl, SESSION_LIFETIME_MS, type SignInDeps } from './useSignIn'
import * as auth from '@/utils/storage/authStorage'

afterEach(async () => {
  vi.clearAllMocks()
  await auth.authDb.close()
  globalThis.indexedDB = new IDBFactory()
})

function page(overrides: Partial<SignInDeps['api']> = {}, extra: Partial<SignInDeps> = {}) {
  const captchas = ['AbCd', 'efgh', 'ijkl', 'mnop']
  const api = {
    getCaptcha: vi.fn(async () => ({ data: '<svg/>', text: captchas.shift() ?? 'zzzz' })),
    login: vi.fn(async () => ({ nickname: 'amy', token: 'tok-1' })),
    register: vi.fn(async () => ({})),
    insertLoginLogs: vi.fn(async () => ({})),
    ...overrides,
  }
  const navigateHome = vi.fn(async () => undefined)
  const SetAuthToken = vi.fn(async () => {})
  const signIn = useSignIn({
    api: api as SignInDeps['api'],
    auth,
    navigateHome,
    host: () => ({ SetAuthToken }),
    now: () => 1_000_000,
    ...extra,
  })
  return { ...signIn, api, navigateHome, SetAuthToken }
}

describe('sign-in', () => {
  it('accepts the captcha in another letter case and stores the session', async () => {
    const p = page()
    await p.refreshCaptcha()
    Object.assign(p.form, { account: 'amy', password: 'pw', captcha: 'abcd' })
    await p.submit()
    expect(p.api.login).toHaveBeenCalledWith({ nickname: 'amy', password: 'pw', loginType: 'windows' })
    expect(toasts.success).toHaveBeenCalledWith('成功')
    expect(await auth.getToken(1_000_001)).toBe('tok-1')
    expect(await auth.getToken(1_000_000 + SESSION_LIFETIME_MS + 1)).toBeUndefined()
    expect(p.SetAuthToken).toHaveBeenCalledWith('tok-1')
    expect(p.api.insertLoginLogs).toHaveBeenCalledWith(expect.objectContaining({ nickname: 'amy' }))
    expect(p.navigateHome).toHaveBeenCalled()
    expect(p.busy.value).toBe(false)
    expect(p.api.getCaptcha).toHaveBeenCalledTimes(2)
  })

  it('a wrong captcha never reaches the service, keeps the fields and brings a new picture', async () => {
    const p = page()
    await p.refreshCaptcha()
    Object.assign(p.form, { account: 'amy', password: 'pw', captcha: 'nope' })
    await p.submit()
    expect(toasts.error).toHaveBeenCalledWith('验证码错误')
    expect(p.api.login).not.toHaveBeenCalled()
    expect(p.form).toEqual({ account: 'amy', password: 'pw', captcha: 'nope' })
    expect(p.api.getCaptcha).toHaveBeenCalledTimes(2)
  })

  it.each([
    ['the service refuses', { login: vi.fn(async () => Promise.reject(new Error('400'))) }],
    ['the reply has no user data', { login: vi.fn(async () => null) }],
    ['the sign-in log fails', { insertLoginLogs: vi.fn(async () => Promise.reject(new Error('500'))) }],
  ])('one message when %s', async (_name, overrides) => {
    const p = page(overrides)
    await p.refreshCaptcha()
    Object.assign(p.form, { account: 'amy', password: 'pw', captcha: 'ABCD' })
    await p.submit()
    expect(toasts.error).toHaveBeenCalledWith('账号或密码错误，请重新输入！')
    expect(p.navigateHome).not.toHaveBeenCalled()
  })

  it('an unreachable widget host still opens the main page', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const p = page({}, { host: () => ({ SetAuthToken: async () => Promise.reject(new Error('down')) }) })
    await p.refreshCaptcha()
    Object.assign(p.form, { account: 'amy', password: 'pw', captcha: 'abcd' })
    await p.submit()
    expect(warn).toHaveBeenCalledWith('[widget] 同步 token 失败，浮窗可能无法加载数据')
    expect(p.navigateHome).toHaveBeenCalled()
  })

  it.each([
    [true, 'pw'],
    [false, ''],
  ])('with remember %s the next visit prefills the password %j', async (remember, password) => {
    const p = page()
    await p.refreshCaptcha()
    Object.assign(p.form, { account: 'amy', password: 'pw', captcha: 'abcd' })
    p.remember.value = remember
    await p.submit()
    const next = page()
    await next.prefill()
    expect(next.form).toMatchObject({ account: 'amy', password })
  })
})

describe('registration', () => {
  it('switches back to sign-in with the values kept, so a second submit signs in', async () => {
    const p = page()
    await p.refreshCaptcha()
    p.registering.value = true
    Object.assign(p.form, { account: 'bob', password: 'pw', captcha: 'abcd' })
    await p.submit()
    expect(p.api.register).toHaveBeenCalledWith({ nickname: 'bob', password: 'pw' })
    expect(toasts.success).toHaveBeenCalledWith('注册成功')
    expect(p.registering.value).toBe(false)
    p.form.captcha = 'EFGH'
    await p.submit()
    expect(p.api.login).toHaveBeenCalledWith({ nickname: 'bob', password: 'pw', loginType: 'windows' })
  })

  it('a failed registration says so and stays in registration mode', async () => {
    const p = page({ register: vi.fn(async () => Promise.reject(new Error('dup'))) })
    await p.refreshCaptcha()
    p.registering.value = true
    Object.assign(p.form, { account: 'bob', password: 'pw', captcha: 'abcd' })
    await p.submit()
    expect(toasts.error).toHaveBeenCalledWith('注册失败！')
    expect(p.registering.value).toBe(true)
  })
})

describe('captcha picture', () => {
  it('is shown as an image address, never as page markup', () => {
    const url = svgDataUrl('<svg><script>alert(1)</script></svg>')
    expect(url.startsWith('data:image/svg+xml;charset=utf-8,')).toBe(true)
    expect(url).not.toContain('<')
    expect(svgDataUrl(undefined)).toBe('')
  })
})
