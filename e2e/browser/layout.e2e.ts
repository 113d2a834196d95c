// The main layout in browser mode: the widget launcher and token relay through
// the host's bound services, the shortcut, page switches and the two looks.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { launchBrowser, type TestBrowser } from '../support/browser'
import { startStack, type Stack } from '../support/stack'
import { registerAccount, signIn } from '../support/session'

describe('main layout', () => {
  let stack: Stack
  let browser: TestBrowser
  let page: Page

  beforeAll(async () => {
    stack = await startStack()
    browser = await launchBrowser()
    page = await browser.newPage()
    await registerAccount(stack.service.url, 'layout-user', 'Layout-pw1')
    await signIn(page, stack, 'layout-user', 'Layout-pw1')
  })
  afterAll(async () => {
    await browser?.close()
    await stack?.stop()
  })

  it('hands the session token to the host for the widget windows', async () => {
    await expect
      .poll(() => page.evaluate(() => (window as any).bound.WidgetService.GetAuthToken()))
      .toMatch(/\S+/)
  })

  it('a data change reported to the host comes back as the host event "todo:changed"', async () => {
    const data = await page.evaluate(
      () =>
        new Promise((resolve, reject) => {
          const w = window as any
          const stop = w.runtime.EventsOn('todo:changed', (payload: unknown) => {
            stop()
            resolve(payload ?? 'no data')
          })
          setTimeout(() => reject(new Error('no event within 10 s')), 10_000)
          // Give the event stream a moment to connect before the change is reported.
          setTimeout(() => w.bound.WidgetService.NotifyDataChanged('e2e').catch(reject), 500)
        }),
    )
    expect(data).toBeTruthy()
  })

  it('the widget launcher lists the host widgets and toggles one', async () => {
    await page.locator('.side-bar__launcher').click()
    const entries = page.locator('.side-bar__widgets li')
    await expect.poll(() => entries.count()).toBe(3)
    const todo = page.locator('.side-bar__widgets li[data-widget="todo"]')
    await expect.poll(() => todo.locator('small').textContent()).toBe('已关闭')
    await todo.click()
    await expect.poll(() => todo.locator('small').textContent()).toBe('已开启')
    await todo.click()
    await expect.poll(() => todo.locator('small').textContent()).toBe('已关闭')
    await page.keyboard.press('Escape')
  })

  it('Ctrl+K opens the command palette', async () => {
    await page.locator('.main-layout__page').click()
    await page.keyboard.press('Control+k')
    const palette = page.locator('[role="dialog"][aria-label="全局搜索"]')
    await palette.waitFor({ state: 'visible' })
    await page.keyboard.press('Escape')
    await palette.waitFor({ state: 'hidden' })
  })

  it('a brand theme applies at once and survives a reload', async () => {
    await page.locator('.side-bar__avatar').click()
    await page.locator('.side-bar__entries li', { hasText: '主题' }).first().click()
    await page.locator('.sys-theme__tile[data-theme="green"]').click()
    const brand = () => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--brand').trim())
    await expect.poll(brand).toBe('#12b76a')
    await page.keyboard.press('Escape')
    await page.reload()
    await page.waitForURL(/#\/N0101$/)
    await expect.poll(brand).toBe('#12b76a')
  })

  it('a gradient from the appearance dialog paints the side bar', async () => {
    await page.locator('.side-bar__avatar').click()
    await page.locator('.side-bar__entries li', { hasText: '外观' }).click()
    await page.locator('.looks__card', { hasText: '金秋暖阳' }).click()
    await expect
      .poll(() => page.locator('.side-bar').evaluate((el) => getComputedStyle(el).backgroundImage))
      .toContain('linear-gradient')
    expect(await page.evaluate(() => localStorage.getItem('theme'))).toBe('3')
    await page.keyboard.press('Escape')
  })

  it('switching pages keeps each page alive, sets the title and starts at the top', async () => {
    // Make the page area scroll, scroll it, then move to another page.
    const scrollTop = () => page.locator('.main-layout__page').evaluate((el) => el.scrollTop)
    await page.locator('.main-layout__page').evaluate((el) => {
      const filler = document.createElement('div')
      filler.style.height = '4000px'
      el.appendChild(filler)
      el.scrollTop = 900
    })
    expect(await scrollTop()).toBe(900)
    await page.locator('.side-menu__item[data-route="N0103"]').click()
    await page.waitForURL(/#\/N0103$/)
    await expect.poll(() => page.title()).toBe('番茄时钟-Lumeno')
    await expect.poll(scrollTop).toBe(0)
    await page.locator('.side-menu__item[data-route="N0101"]').click()
    await page.waitForURL(/#\/N0101$/)
    await expect.poll(() => page.title()).toBe('待办任务-Lumeno')
  })
})
