// The memo page against a real service: tags and "发送", the Enter rules,
// memos of tags only, markup shown as typed, links, copying and deleting.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { launchBrowser, type TestBrowser } from '../support/browser'
import { startStack, type Stack } from '../support/stack'
import { callService, registerAccount, signIn } from '../support/session'
import { toastText } from '../support/toasts'

interface Memo {
  id: number
  title: string
  author: string
}

describe('memo page', () => {
  let stack: Stack
  let browser: TestBrowser
  let page: Page
  let token = ''
  const account = `memo${Date.now() % 100000}`
  const password = 'Pa55-word!'

  const call = <T = unknown>(path: string, body: unknown = {}) => callService<T>(stack.service.url, token, path, body)

  const memos = async () => (await call<{ data: Memo[] }>('/web/getSentences', {})).data
  const box = () => page.locator('.memo-page__input textarea')
  const cards = () => page.locator('.memo-card')
  const chips = () => page.locator('.memo-page__chips .el-tag')

  async function visitMemo() {
    await page.goto(`${stack.host.url}/#/N0101`)
    await page.locator('.task-list__heading').waitFor()
    await page.goto(`${stack.host.url}/#/N0107`)
    await page.locator('.memo-page__composer').waitFor()
  }

  async function clearMemos() {
    for (const memo of await memos()) await call('/web/deleteSentences', { id: memo.id })
  }

  beforeAll(async () => {
    stack = await startStack()
    browser = await launchBrowser()
    await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: stack.host.url })
    page = await browser.newPage()
    await page.setViewportSize({ width: 940, height: 700 })
    await registerAccount(stack.service.url, account, password)
    token = (await call<{ token: string }>('/web/login', { nickname: account, password })).token
    await signIn(page, stack, account, password)
  })

  afterAll(async () => {
    await browser?.close()
    await stack?.stop()
  })

  it('creates a memo with a tag through "发送"; Enter with chips only adds a line break', async () => {
    await visitMemo()
    await expect.poll(() => page.locator('.el-empty__description').textContent()).toBe('没有任何内容')
    // The box has the focus when the page opens.
    await page.keyboard.type('#工作 写周报')
    expect(await chips().allTextContents()).toEqual(['#工作 '])
    const send = page.locator('.memo-page__send')
    expect(await send.textContent()).toBe('发送')
    await box().press('Enter')
    expect(await box().inputValue()).toBe('#工作 写周报\n')
    await page.waitForTimeout(500)
    expect(await memos()).toEqual([])

    await send.click()
    await cards().first().waitFor()
    expect(await box().inputValue()).toBe('')
    expect(await chips().count()).toBe(0)
    const [memo] = await memos()
    expect(memo.title).toBe('#工作 写周报\n')
    expect(await cards().first().locator('.memo-card__text').textContent()).toBe('写周报')
    expect(await cards().first().locator('.memo-card__tag').allTextContents()).toEqual(['#工作'])
  })

  it('creates on Enter without chips, and the box ends up empty', async () => {
    await box().fill('明天 8 点开会')
    await box().press('Enter')
    await expect.poll(() => cards().count()).toBe(2)
    expect(await box().inputValue()).toBe('')
    expect((await memos()).map((m) => m.title)).toContain('明天 8 点开会')
  })

  it('refuses a memo of tags only and keeps the text', async () => {
    const before = (await memos()).length
    await box().fill('#甲 #乙 ')
    await page.locator('.memo-page__send').click()
    await page.locator('.el-message--warning').waitFor()
    expect(await box().inputValue()).toBe('#甲 #乙 ')
    expect((await memos()).length).toBe(before)
    await box().fill('')
  })

  it('shows markup as typed, with only the web address as a link', async () => {
    await clearMemos()
    const text = '<img src=x onerror="window.__hit=1"><b>粗</b> 见 https://example.com/a?b=1 后面 #标签<i>x</i> '
    await call('/web/insertSentences', { title: text })
    await visitMemo()
    const card = cards().first()
    await expect.poll(() => cards().allTextContents()).toEqual([expect.stringContaining('example.com')])
    expect(await card.locator('.memo-card__text').textContent()).toBe('<img src=x onerror="window.__hit=1"><b>粗</b> 见 https://example.com/a?b=1 后面')
    expect(await card.locator('img, b, i, script').count()).toBe(0)
    expect(await card.locator('.memo-card__tag').allTextContents()).toEqual(['#标签<i>x</i>'])
    const link = card.locator('a.memo-card__link')
    expect(await link.count()).toBe(1)
    expect(await link.getAttribute('href')).toBe('https://example.com/a?b=1')
    expect(await link.getAttribute('target')).toBe('_blank')
    expect(await link.getAttribute('rel')).toContain('noopener')
    expect(await page.evaluate(() => (window as unknown as { __hit?: number }).__hit)).toBeUndefined()
  })

  it('copies a memo with its author on click', async () => {
    await clearMemos()
    await call('/web/insertSentences', { title: '学而时习之', author: '孔子' })
    await visitMemo()
    const card = cards().first()
    await expect.poll(() => cards().allTextContents()).toEqual([expect.stringContaining('学而时习之')])
    expect(await card.locator('.memo-card__author').textContent()).toBe('孔子')
    await card.click()
    await toastText(page, '复制成功！')
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('学而时习之\n孔子')
  })

  it('deletes a memo after confirmation, without copying it', async () => {
    await page.evaluate(() => navigator.clipboard.writeText('before'))
    const card = cards().first()
    await card.hover()
    await card.locator('.memo-card__delete').click()
    const dialog = page.locator('.el-message-box')
    await dialog.waitFor({ state: 'visible' })
    expect(await dialog.textContent()).toContain('确认删除该条数据吗？')
    await dialog.getByRole('button', { name: '确认' }).click()
    await toastText(page, '删除成功')
    await expect.poll(() => cards().count()).toBe(0)
    expect(await memos()).toEqual([])
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('before')
  })
})
