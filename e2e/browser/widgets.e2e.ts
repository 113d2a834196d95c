// The desktop widget pages in browser mode against the real service: a signed-in
// main tab and a widget tab, as the host's main window and widget window are.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { launchBrowser, type TestBrowser } from '../support/browser'
import { startStack, type Stack } from '../support/stack'
import { callService } from '../support/session'
import { fillSignIn, watchCaptcha } from '../support/signin'

interface Task { id: number; name: string; status: string }

describe('desktop widget pages', () => {
  let stack: Stack
  let browser: TestBrowser
  let main: Page
  let widget: Page
  let token = ''
  const account = `widgets${Date.now() % 100000}`
  const password = 'Wid9et-pw!'

  const call = <T = unknown>(path: string, body: unknown = {}) => callService<T>(stack.service.url, token, path, body)

  async function tasksOf(status: string): Promise<Task[]> {
    return (await call<{ data: Task[] }>('/web/getTasks', { status, pageNum: 1, pageSize: 200 })).data
  }

  async function openWidget(route: string, size = { width: 300, height: 420 }): Promise<Page> {
    const page = await browser.newPage()
    await page.setViewportSize(size)
    await page.goto(`${stack.host.url}/#/widget/${route}`)
    return page
  }

  const widgetTitles = () => widget.locator('.todo-row__title').allTextContents()
  const mainRow = (name: string) => main.locator('.task-row', { hasText: name })

  beforeAll(async () => {
    stack = await startStack()
    browser = await launchBrowser()
    main = await browser.newPage()
    await call('/web/register', { nickname: account, password })
    token = (await call<{ token: string }>('/web/login', { nickname: account, password })).token
    // The first visit with the secret lets every later tab reach the host.
    await main.goto(stack.host.secretUrl)
    await main.waitForURL(/#\/login$/)
  })

  afterAll(async () => {
    await browser?.close()
    await stack?.stop()
  })

  it('shows "请先在主窗口登录" while no one is signed in, and the list after sign-in', async () => {
    widget = await openWidget('todo')
    await expect.poll(() => widget.locator('.todo-widget__empty').textContent()).toBe('请先在主窗口登录')
    expect(await widget.locator('.todo-widget__footer').textContent()).toBe('0 条未完成')

    await call('/web/insertTasks', { name: '已有的待办', status: '1' })
    const captcha = watchCaptcha(main)
    const answer = captcha.next()
    await main.reload()
    await fillSignIn(main, account, password, await answer)
    await main.locator('.sign-in__submit').click()
    await main.waitForURL(/#\/N0101$/)
    await expect.poll(() => main.evaluate(() => (window as any).bound.WidgetService.GetAuthToken())).toMatch(/\S/)

    await widget.locator('[data-action="refresh"]').click()
    await expect.poll(widgetTitles).toEqual(['已有的待办'])
    expect(await widget.locator('.todo-widget__footer').textContent()).toBe('1 条未完成')
  })

  it('adds a task that the main window\'s list shows after "todo:changed"', async () => {
    await mainRow('已有的待办').waitFor()
    // Give the main tab's event stream a moment to connect.
    await main.waitForTimeout(500)
    await widget.locator('.todo-widget__add').click()
    const input = widget.locator('.todo-row.is-adding input')
    await input.fill('从小组件添加')
    // Enter twice before the first save answers, then the blur of the closing row: one task.
    await input.evaluate((el) => {
      for (let i = 0; i < 2; i++) el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))
      el.dispatchEvent(new FocusEvent('blur'))
    })
    await expect.poll(widgetTitles).toEqual(['从小组件添加', '已有的待办'])
    // The main tab was not reloaded: the host's event made it fetch its list.
    await mainRow('从小组件添加').waitFor()
    expect((await tasksOf('1')).filter((t) => t.name === '从小组件添加')).toHaveLength(1)
  })

  it('renames a task in place', async () => {
    await widget.locator('.todo-row__title', { hasText: '从小组件添加' }).dblclick()
    const input = widget.locator('.todo-row.is-editing input')
    expect(await input.inputValue()).toBe('从小组件添加')
    await input.fill('改过名的待办')
    await input.press('Enter')
    await expect.poll(widgetTitles).toEqual(['改过名的待办', '已有的待办'])
    await expect.poll(async () => (await tasksOf('1')).map((t) => t.name).sort()).toEqual(['已有的待办', '改过名的待办'])
    await mainRow('改过名的待办').waitFor()
  })

  it('completes a task, which leaves the widget and the main list', async () => {
    await widget.locator('.todo-row', { hasText: '改过名的待办' }).locator('.todo-row__box').click()
    await expect.poll(widgetTitles).toEqual(['已有的待办'])
    await expect.poll(async () => (await tasksOf('7')).map((t) => t.name)).toEqual(['改过名的待办'])
    await expect.poll(() => mainRow('改过名的待办').count()).toBe(0)
  })

  it('moves a deleted task to the bin, where it can be restored', async () => {
    const row = widget.locator('.todo-row', { hasText: '已有的待办' })
    await row.hover()
    await row.locator('[title="删除"]').click()
    await expect.poll(widgetTitles).toEqual([])
    await expect.poll(async () => (await tasksOf('8')).map((t) => t.name)).toEqual(['已有的待办'])
    expect(await widget.locator('.todo-widget__empty').textContent()).toBe('还没有待办')
  })

  it('shows the opacity it sets, and reads it back when the page opens again', async () => {
    await widget.locator('[data-action="alpha"]').click()
    const readout = widget.locator('.widget-alpha-bar__value')
    expect(await readout.textContent()).toBe('100%')
    await widget.locator('.widget-alpha-bar__slider').fill('40')
    expect(await readout.textContent()).toBe('40%')
    await expect
      .poll(() => widget.evaluate(() => (window as any).bound.WidgetService.GetWidgetAlpha('todo')))
      .toBeCloseTo(0.4)
    await widget.reload()
    await widget.locator('[data-action="alpha"]').click()
    await expect.poll(() => readout.textContent()).toBe('40%')
  })

  it('runs the pomodoro widget and switches its mode', async () => {
    const pomodoro = await openWidget('pomodoro', { width: 240, height: 400 })
    const caption = pomodoro.locator('.tomato-dial .caption')
    await expect.poll(() => caption.textContent()).toBe('番茄钟')
    await pomodoro.getByRole('button', { name: '开始' }).click()
    await expect.poll(() => caption.textContent()).toBe('专注中')
    await expect.poll(() => pomodoro.locator('.tomato-dial .time').textContent(), { timeout: 5000 }).toMatch(/^24:5\d$/)
    await pomodoro.getByRole('button', { name: '暂停' }).click()
    await pomodoro.getByRole('tab', { name: '休息' }).click()
    expect(await caption.textContent()).toBe('休息')
    expect(await pomodoro.locator('.tomato-dial .time').textContent()).toBe('05:00')
    await pomodoro.close()
  })

  it('keeps the memo widget\'s notes when the page is opened again', async () => {
    const memo = await openWidget('memo', { width: 300, height: 400 })
    await memo.locator('textarea').fill('  记得带伞\n还有钥匙  ')
    await memo.locator('textarea').press('Control+Enter')
    await expect.poll(() => memo.locator('.memo-note__text').allTextContents()).toEqual(['记得带伞\n还有钥匙'])
    await memo.close()
    const again = await openWidget('memo', { width: 300, height: 400 })
    await expect.poll(() => again.locator('.memo-note__text').allTextContents()).toEqual(['记得带伞\n还有钥匙'])
    await again.close()
  })
})
