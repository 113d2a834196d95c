// Driving the sign-in page: the captcha answer is read from the service's
// own reply, as a person would read it from the picture.
import type { Page, Response } from 'playwright-core'

export interface CaptchaWatch {
  /** Resolves with the answer of the next captcha the page fetches after this call. */
  next(): Promise<string>
  /** The answer of the captcha the page shows now. */
  current(): Promise<string>
}

export function watchCaptcha(page: Page): CaptchaWatch {
  let latest: Promise<string> | null = null
  const isCaptcha = (r: Response) => r.url().includes('/web/getCaptcha') && r.request().method() === 'GET'
  const answerOf = async (r: Response) => String(((await r.json()) as { data: { text: string } }).data.text)
  page.on('response', (r) => {
    if (!isCaptcha(r)) return
    latest = answerOf(r)
    // Answers nobody asks for must not surface as unhandled once the page closes.
    latest.catch(() => {})
  })
  // A captcha reply's body can be gone by the time it is read (the page
  // navigated, or replaced the request with a newer one); then the page is
  // asked for a new picture, as a person would click it.
  const nextAnswer = async (): Promise<string> => {
    let reply = page.waitForResponse(isCaptcha)
    for (let attempt = 1; ; attempt++) {
      try {
        return await answerOf(await reply)
      } catch (error) {
        if (attempt === 3 || page.isClosed()) throw error
        reply = page.waitForResponse(isCaptcha)
        await page.locator('.sign-in__captcha-image').click({ timeout: 5_000 }).catch(() => {})
      }
    }
  }
  return {
    next: nextAnswer,
    current: async () => {
      if (!latest) latest = page.waitForResponse(isCaptcha).then(answerOf)
      return latest
    },
  }
}

export async function fillSignIn(page: Page, account: string, password: string, captcha: string): Promise<void> {
  await page.fill('input[name=account]', account)
  await page.fill('input[name=password]', password)
  await page.fill('input[name=captcha]', captcha)
}
