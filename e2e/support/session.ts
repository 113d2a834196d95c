// Getting a browser page signed in through the real sign-in page.
import type { Page } from 'playwright-core'
import type { Stack } from './stack'
import { fillSignIn, watchCaptcha } from './signin'

export async function registerAccount(serviceUrl: string, nickname: string, password: string): Promise<void> {
  const res = await fetch(`${serviceUrl}/web/register`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ nickname, password }),
  })
  if (!res.ok) throw new Error(`register answered HTTP ${res.status}`)
}

/** Posts to one of the service's endpoints, signed in when `token` is set; the envelope's `data`. */
export async function callService<T = unknown>(serviceUrl: string, token: string, path: string, body: unknown = {}): Promise<T> {
  const res = await fetch(`${serviceUrl}${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: token } : {}) },
    body: JSON.stringify(body),
  })
  return ((await res.json()) as { data: T }).data
}

/** Opens the application and signs in; resolves on the task list. */
export async function signIn(page: Page, stack: Stack, nickname: string, password: string): Promise<void> {
  const captcha = watchCaptcha(page)
  const answer = captcha.next()
  await page.goto(stack.host.secretUrl)
  await page.waitForURL(/#\/login$/)
  await fillSignIn(page, nickname, password, await answer)
  await page.locator('.sign-in__submit').click()
  await page.waitForURL(/#\/N0101$/)
}
