// Registration, sign-in, the remembered account, sign-out, session expiry and
// the sign-in log, against a real service and the host in browser mode.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { launchBrowser, type TestBrowser } from '../support/browser'
import { startStack, type Stack } from '../support/stack'
import { fillSignIn, watchCaptcha, type CaptchaWatch } from '../support/signin'
import { toastText } from '../support/toasts'

describe('signing in and out', () => {
  let stack: Stack
  let browser: TestBrowser
  let page: Page
  let captcha: CaptchaWatch
  const account = `amy${Date.now() % 100000}`
  const password = 'Pa55-word!'

  beforeAll(async () => {
    stack = await startStack()
    browser = await launchBrowser()
    page = await browser.newPage()
    captcha = watchCaptcha(page)
  })
  afterAll(async () => {
    await browser?.close()
    await stack?.stop()
  })

  function readAuthRecord(id: string): Promise<unknown> {
    return page.evaluate(
      (key) =>
        new Promise((resolve, reject) => {
          const open = indexedDB.open('AuthStorage', 1)
          open.onerror = () => reject(open.error)
          open.onsuccess = () => {
            const get = open.result.transaction('authData').objectStore('authData').get(key)
            get.onsuccess = () => resolve(get.result)
            get.onerror = () => reject(get.error)
          }
        }),
      id,
    )
  }

  async function openSignIn() {
    const answer = captcha.next()
    await page.goto(stack.host.secretUrl)
    await page.waitForURL(/#\/login$/)
    return { answer: await answer }
  }

  it('a fresh profile lands on the sign-in page', async () => {
    await openSignIn()
    expect(await page.title()).toBe('登录-Lumeno')
    await expect(page.locator('.sign-in__title').textContent()).resolves.toBe('欢迎登录')
  })

  it('registers, switches back and signs in with the captcha in another case', async () => {
    const { answer } = await openSignIn()
    await page.getByText('立即注册').click()
    await expect(page.locator('.sign-in__submit').textContent()).resolves.toBe('注册')
    const nextAnswer = captcha.next()
    await fillSignIn(page, account, password, answer)
    await page.locator('.sign-in__submit').click()
    await toastText(page, '注册成功')
    await expect(page.locator('.sign-in__submit').textContent()).resolves.toBe('登录')
    // The typed values stay; only the new captcha is needed.
    expect(await page.inputValue('input[name=account]')).toBe(account)
    const second = (await nextAnswer).toUpperCase()
    void captcha.next()
    await page.fill('input[name=captcha]', second)
    await page.locator('input[name=captcha]').press('Enter')
    await page.waitForURL(/#\/N0101$/)
    await expect.poll(() => page.title()).toBe('待办任务-Lumeno')
  })

  it('signs out back to the sign-in page, which then forgets the session records', async () => {
    const { data } = (await readAuthRecord('token')) as { data: { token: string } }
    const tasksWith = async (token: string) => {
      const res = await fetch(`${stack.service.url}/web/getTasksCount`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', Authorization: token },
        body: '{}',
      })
      return ((await res.json()) as { code: number }).code
    }
    expect(await tasksWith(data.token)).toBe(200)
    await page.locator('.side-bar__avatar').click()
    await page.locator('.side-bar__entries li', { hasText: '退出登录' }).click()
    await page.waitForURL(/#\/login$/)
    await toastText(page, '注销成功')
    await expect.poll(() => page.title()).toBe('登录-Lumeno')
    expect(await readAuthRecord('credentials')).toBeUndefined()
    expect(await readAuthRecord('token')).toBeUndefined()
    expect(await page.inputValue('input[name=account]')).toBe('')
    // The service has ended the session: the old token is refused.
    await expect.poll(() => tasksWith(data.token)).toBe(401)
  })

  it('a wrong captcha shows its message, keeps the fields and brings a new captcha', async () => {
    await openSignIn()
    const before = await captcha.current()
    const fresh = captcha.next()
    await fillSignIn(page, account, password, before + 'x')
    await page.locator('.sign-in__submit').click()
    await toastText(page, '验证码错误')
    await fresh
    expect(page.url()).toMatch(/#\/login$/)
    expect(await page.inputValue('input[name=captcha]')).toBe(before + 'x')
  })

  it('a sign-in with the wrong password shows one message and stays', async () => {
    const { answer } = await openSignIn()
    // The page asks for a new captcha after the attempt; waited for here, so
    // that the next test cannot take its answer for the one it opens.
    const fresh = captcha.next()
    await fillSignIn(page, account, 'wrong-password', answer)
    await page.locator('.sign-in__submit').click()
    await toastText(page, '账号或密码错误，请重新输入！')
    await fresh
    expect(page.url()).toMatch(/#\/login$/)
  })

  it('the sign-in log lists the sign-ins of this account', async () => {
    const { answer } = await openSignIn()
    await fillSignIn(page, account, password, answer)
    await page.locator('.sign-in__submit').click()
    await page.waitForURL(/#\/N0101$/)
    await page.locator('.side-bar__help').click()
    await page.locator('.side-bar__entries li', { hasText: '登录日志' }).click()
    await page.waitForURL(/#\/N0114$/)
    await expect.poll(() => page.title()).toBe('查询界面-Lumeno')
    const firstRow = page.locator('.sign-in-log__table .el-table__body tr').first()
    await firstRow.waitFor()
    const cells = await firstRow.locator('td').allTextContents()
    expect(cells[1].trim()).toBe(account)
    expect(cells[2]).toContain('桌面端')
    expect(cells[3].trim()).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/)
    const filtered = page.waitForRequest((r) => r.url().endsWith('/web/getLoginLogs'))
    await page.fill('#sign-in-log-name', 'nobody-here')
    await page.locator('.sign-in-log__tag', { hasText: '查询' }).click()
    expect((await filtered).postDataJSON()).toMatchObject({ nickName: 'nobody-here', pageSize: 15, pageNum: 1 })
    await page.getByText('暂无登录记录').waitFor()
  })

  it('a session the service no longer accepts sends the user back to sign-in', async () => {
    // Replace the stored token with one the service never issued.
    await page.evaluate(
      () =>
        new Promise<void>((resolve, reject) => {
          const open = indexedDB.open('AuthStorage', 1)
          open.onerror = () => reject(open.error)
          open.onsuccess = () => {
            const store = open.result.transaction('authData', 'readwrite').objectStore('authData')
            const get = store.get('token')
            get.onsuccess = () => {
              const record = get.result
              record.data.token = 'not-a-session'
              store.put(record).onsuccess = () => resolve()
            }
          }
        }),
    )
    await page.locator('.sign-in-log__tag', { hasText: '重置' }).click()
    await toastText(page, '登录已过期，请重新登录')
    await page.waitForURL(/#\/login$/)
    await expect.poll(() => page.title()).toBe('登录-Lumeno')
    // Only the token went: the remembered account fills the form.
    await expect.poll(() => page.inputValue('input[name=account]')).toBe(account)
    await expect.poll(() => page.inputValue('input[name=password]')).toBe(password)
    const stored = JSON.stringify(await readAuthRecord('credentials'))
    expect(stored).toContain(account)
    expect(stored).not.toContain(password)
  })

  it('a stored token past its ten hours counts as signed out', async () => {
    const { answer } = await openSignIn()
    await fillSignIn(page, account, password, answer)
    await page.locator('.sign-in__submit').click()
    await page.waitForURL(/#\/N0101$/)
    await page.evaluate(
      () =>
        new Promise<void>((resolve, reject) => {
          const open = indexedDB.open('AuthStorage', 1)
          open.onerror = () => reject(open.error)
          open.onsuccess = () => {
            const store = open.result.transaction('authData', 'readwrite').objectStore('authData')
            const get = store.get('token')
            get.onsuccess = () => {
              const record = get.result
              record.data.expiresAt = Date.now() - 1000
              store.put(record).onsuccess = () => resolve()
            }
          }
        }),
    )
    await page.goto(stack.host.url + '/#/N0103')
    await page.waitForURL(/#\/login$/)
  })
})
