// The command palette in browser mode: searching the real task service,
// keys, and landing on the task list filtered to the chosen task.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { launchBrowser, type TestBrowser } from '../support/browser'
import { startStack, type Stack } from '../support/stack'
import { registerAccount, signIn } from '../support/session'

describe('command palette', () => {
  let stack: Stack
  let browser: TestBrowser
  let page: Page

  async function insertTask(token: string, task: Record<string, unknown>) {
    const res = await fetch(`${stack.service.url}/web/insertTasks`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: token },
      body: JSON.stringify(task),
    })
    expect(((await res.json()) as { code: number }).code).toBe(200)
  }

  beforeAll(async () => {
    stack = await startStack()
    browser = await launchBrowser()
    page = await browser.newPage()
    await registerAccount(stack.service.url, 'palette-user', 'Palette-pw1')
    await signIn(page, stack, 'palette-user', 'Palette-pw1')
    // The layout hands the session token to the host once it is shown.
    let token = ''
    for (let tries = 0; !token && tries < 100; tries++) {
      token = await page.evaluate(() => (window as any).bound.WidgetService.GetAuthToken())
      if (!token) await page.waitForTimeout(100)
    }
    await insertTask(token, { name: '买菜', memo: '周报之后' })
    await insertTask(token, { name: '整理周报模板' })
    await insertTask(token, { name: '写周报 <b>&amp;</b>', tags: '工作' })
    await insertTask(token, { name: '无关任务' })
  }, 120_000)
  afterAll(async () => {
    await browser?.close()
    await stack?.stop()
  })

  const panel = () => page.locator('[role="dialog"][aria-label="全局搜索"]')
  const input = () => panel().locator('input')
  const rows = () => panel().locator('.palette__row')

  async function openPalette() {
    await page.locator('.main-layout__page').click()
    await page.keyboard.press('Control+k')
    await panel().waitFor({ state: 'visible' })
    await expect.poll(() => input().evaluate((el) => el === document.activeElement)).toBe(true)
  }

  it('opens empty with the tips, searches the service, and shows names as text', async () => {
    await openPalette()
    expect(await panel().locator('.palette__tips').textContent()).toContain('输入关键词搜索任务名 / 备注 / 标签')
    const searches: string[] = []
    const watch = (r: { url(): string; postDataJSON(): unknown }) => {
      if (r.url().endsWith('/web/searchTasks')) searches.push((r.postDataJSON() as { keyword: string }).keyword)
    }
    page.on('request', watch)
    // Typing speed is the unit tests' business (a loaded machine types slowly); one change, one search.
    await input().fill('周报')
    await expect.poll(() => rows().count()).toBe(3)
    page.off('request', watch)
    expect(searches).toEqual(['周报'])
    const first = rows().filter({ hasText: '写周报' })
    expect(await first.locator('.palette__name').textContent()).toBe('写周报 <b>&amp;</b>')
    expect(await first.locator('.palette__name b').count()).toBe(0)
    expect(await first.locator('mark').allTextContents()).toEqual(['周报'])
    expect(await first.locator('.palette__chip').textContent()).toBe('未完成')
    expect(await first.locator('.palette__tags').textContent()).toBe('工作')
    expect(await panel().locator('.palette__footer').textContent()).toContain('3 条结果')
    expect(await rows().first().getAttribute('aria-selected')).toBe('true')
  })

  it('a query with no match says so; Escape closes and the next opening starts empty', async () => {
    await input().fill('没有这种任务')
    await expect.poll(() => panel().locator('.palette__state').textContent()).toBe('未找到相关任务')
    await page.keyboard.press('Escape')
    await panel().waitFor({ state: 'hidden' })
    await openPalette()
    expect(await input().inputValue()).toBe('')
    expect(await rows().count()).toBe(0)
  })

  it('↑ on the first row wraps to the last, and Enter lands on the list filtered to it', async () => {
    await input().fill('周报')
    await expect.poll(() => rows().count()).toBe(3)
    const last = await rows().nth(2).locator('.palette__name').textContent()
    await page.keyboard.press('ArrowUp')
    expect(await rows().nth(2).getAttribute('aria-selected')).toBe('true')
    await page.keyboard.press('ArrowDown')
    expect(await rows().nth(0).getAttribute('aria-selected')).toBe('true')
    await page.keyboard.press('ArrowUp')
    await page.keyboard.press('Enter')
    await panel().waitFor({ state: 'hidden' })
    await page.waitForURL(/#\/N0101$/)
    await expect.poll(() => page.locator('.task-row__name').allTextContents()).toEqual([last])
  })

  it('a click on the mask outside the panel closes it', async () => {
    await openPalette()
    await page.mouse.click(10, 690)
    await panel().waitFor({ state: 'hidden' })
  })
})
