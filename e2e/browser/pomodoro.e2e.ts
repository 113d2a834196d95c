// The pomodoro page against a real service: habits in the picker, a finished
// focus session stored and shown (card, tiles, query page), pause and resume,
// a rest that stores nothing, and the end-of-session notification in a tab.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { launchBrowser, type TestBrowser } from '../support/browser'
import { startStack, type Stack } from '../support/stack'
import { callService, registerAccount, signIn } from '../support/session'
import { toastText } from '../support/toasts'

interface Clock {
  id: number
  title: string
  duration: string
  mode: string
  sid: string | null
  beginTime: string
  endTime: string
}

const pad = (n: number) => String(n).padStart(2, '0')
const stamp = (d: Date) =>
  `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`
const seconds = (text: string) => new Date(text.replace(' ', 'T')).getTime() / 1000

describe('pomodoro page', () => {
  let stack: Stack
  let browser: TestBrowser
  let page: Page
  let token = ''
  const account = `pomo${Date.now() % 100000}`
  const password = 'Pa55-word!'

  const call = <T = unknown>(path: string, body: unknown = {}) => callService<T>(stack.service.url, token, path, body)

  const clocks = async () => (await call<{ data: Clock[] }>('/web/getClocks', { pageSize: 100, pageNum: 1 })).data
  const habits = async () => (await call<{ data: { id: number; name: string }[] }>('/web/getHabits', {})).data
  const notes = () => page.evaluate(() => (window as unknown as { __notes: { title: string; body: string }[] }).__notes)
  const dialText = () => page.locator('.tomato-dial .time').textContent()
  const caption = () => page.locator('.tomato-dial .caption').textContent()
  const preset = (label: string) => page.locator('.focus-timer__preset', { hasText: label })
  const action = () => page.locator('.focus-timer__action')
  const pickerText = async () => (await page.locator('.focus-picker .el-select__placeholder').textContent())?.trim()

  /** Shows the pomodoro page as a new visit (from the task list). */
  async function visitPomodoro() {
    await page.goto(`${stack.host.url}/#/N0101`)
    await page.locator('.task-list__heading').waitFor()
    await page.goto(`${stack.host.url}/#/N0103`)
    await page.locator('.focus-timer').waitFor()
  }

  beforeAll(async () => {
    stack = await startStack()
    browser = await launchBrowser()
    page = await browser.newPage()
    await page.setViewportSize({ width: 940, height: 700 })
    // Web Notifications are recorded instead of shown.
    await page.addInitScript(() => {
      const notes: { title: string; body: string }[] = []
      ;(window as unknown as { __notes: typeof notes }).__notes = notes
      class Recorder {
        static permission = 'granted'
        static requestPermission = () => Promise.resolve('granted')
        constructor(title: string, options?: { body?: string }) {
          notes.push({ title, body: options?.body ?? '' })
        }
      }
      Object.defineProperty(window, 'Notification', { value: Recorder, configurable: true, writable: true })
    })
    await registerAccount(stack.service.url, account, password)
    token = (await call<{ token: string }>('/web/login', { nickname: account, password })).token
    await signIn(page, stack, account, password)
  })

  afterAll(async () => {
    await browser?.close()
    await stack?.stop()
  })

  it('adds a habit once for a double Enter, and it becomes the selection', async () => {
    await visitPomodoro()
    await expect.poll(() => page.locator('.empty-records svg').isVisible()).toBe(true)
    await page.locator('.pomodoro__heading .el-button', { hasText: '新增' }).click()
    const dialog = page.locator('.el-dialog', { hasText: '添加常用专注' })
    await dialog.waitFor({ state: 'visible' })
    // Typed once the dialog has finished opening, as a person would.
    await expect.poll(() => page.locator('.dialog-fade-enter-active').count()).toBe(0)
    const save = dialog.getByRole('button', { name: '保存' })
    expect(await save.isDisabled()).toBe(true)
    const input = dialog.locator('input[placeholder="名称"]')
    await input.fill('阅读')
    // Both presses reach the input before the service answers, as from a
    // fast double press. (Two separate presses can straddle the answer: the
    // dialog closes, focus returns to "新增" and the second press opens it
    // again, as it should.)
    await input.evaluate((el) => {
      for (let i = 0; i < 2; i++)
        el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', keyCode: 13, bubbles: true }))
    })
    await toastText(page, '保存成功')
    await dialog.waitFor({ state: 'hidden' })
    await expect.poll(pickerText).toBe('阅读')
    expect((await habits()).map((h) => h.name)).toEqual(['阅读'])
  })

  it('stores a finished "10秒钟" session and shows it in the card list, the tiles and the query page', async () => {
    const [habit] = await habits()
    await preset('10秒钟').click()
    expect(await dialText()).toBe('0:10')
    const before = stamp(new Date())
    await action().click()
    await expect.poll(caption).toBe('专注中')
    expect(await action().textContent()).toContain('暂停')

    const card = page.locator('.records-panel__card', { hasText: '阅读' })
    await card.waitFor({ timeout: 30_000 })
    expect(await card.locator('.records-panel__duration').textContent()).toBe('10秒钟')
    const tile = (name: string) => page.locator('.records-panel__tile', { hasText: name }).locator('.records-panel__value')
    await expect.poll(() => tile('今日番茄').textContent()).toBe('1')
    expect(await tile('总番茄').textContent()).toBe('1')
    expect(await tile('今日专注时长').textContent()).toBe('0.00h')
    // The timer is loaded again with 25 minutes and does not start by itself.
    expect(await dialText()).toBe('25:00')
    expect(await caption()).toBe('番茄钟')
    expect(await page.locator('.focus-timer__preset.is-active').textContent()).toContain('25分钟')
    await expect.poll(notes).toEqual([{ title: '计时完成', body: '您的定时任务已完成！共10秒钟' }])

    const [clock] = await clocks()
    expect(clock).toMatchObject({ title: '阅读', duration: '10秒钟', mode: 'work', sid: String(habit.id) })
    expect(clock.beginTime >= before).toBe(true)
    const length = seconds(clock.endTime) - seconds(clock.beginTime)
    expect(length).toBeGreaterThanOrEqual(10)
    expect(length).toBeLessThanOrEqual(13)
    const stats = await call<{ timeTotal: number }>('/web/getClocksStatistic')
    expect(await tile('总专注时长').textContent()).toBe(`${(stats.timeTotal / 3600).toFixed(2)}h`)

    await page.locator('.records-panel__heading .app-more').click()
    await page.waitForURL(/#\/N0113$/)
    const row = page.locator('.el-table__row', { hasText: '阅读' })
    await row.waitFor()
    expect(await row.textContent()).toContain('10秒钟')
    expect(await row.textContent()).toContain(clock.beginTime)
  })

  it('stores a paused and resumed session from its resume, for the item picked before leaving the page', async () => {
    const taskName = '修水管'
    await call('/web/insertTasks', { name: taskName, status: '1', priority: '', endTime: '' })
    const task = (await call<{ data: { id: number; name: string }[] }>('/web/getTasks', { status: '1', pageNum: 1, pageSize: 10 })).data[0]
    await visitPomodoro()
    await page.locator('.focus-picker').click()
    await page.locator('.el-select-dropdown__item:visible', { hasText: taskName }).click()
    await expect.poll(pickerText).toBe(taskName)

    const count = (await clocks()).length
    await preset('10秒钟').click()
    await action().click()
    await page.waitForTimeout(3_000)
    await action().click()
    await expect.poll(caption).toBe('番茄钟')
    const paused = await dialText()
    await page.waitForTimeout(2_000)
    expect(await dialText()).toBe(paused)

    // Another page in between: the selection and the paused time stay.
    await visitPomodoro()
    await expect.poll(pickerText).toBe(taskName)
    expect(await dialText()).toBe(paused)
    const resumed = stamp(new Date(Date.now() - 1000))
    await action().click()
    await expect.poll(async () => (await clocks()).length, { timeout: 30_000 }).toBe(count + 1)
    const [clock] = await clocks()
    expect(clock).toMatchObject({ title: taskName, sid: String(task.id), duration: '10秒钟' })
    expect(clock.beginTime >= resumed).toBe(true)
    const length = seconds(clock.endTime) - seconds(clock.beginTime)
    expect(length).toBeGreaterThanOrEqual(5)
    expect(length).toBeLessThanOrEqual(10)
  })

  it('ends a rest with a toast and stores nothing', async () => {
    const count = (await clocks()).length
    const noted = (await notes()).length
    await visitPomodoro()
    await page.locator('.focus-timer__mode', { hasText: '休息' }).click()
    expect(await caption()).toBe('休息')
    expect(await dialText()).toBe('5:00')
    await preset('10秒钟').click()
    await action().click()
    await expect.poll(caption).toBe('休息中')
    // The mode cannot change while a countdown runs.
    await page.locator('.focus-timer__mode', { hasText: '专注' }).click({ force: true })
    expect(await caption()).toBe('休息中')
    await toastText(page, '休息完成')
    expect(await caption()).toBe('休息')
    expect(await dialText()).toBe('0:10')
    await expect.poll(async () => (await notes()).slice(noted)).toEqual([{ title: '休息完成', body: '您的休息已完成！共10秒钟' }])
    expect((await clocks()).length).toBe(count)
    await page.locator('.focus-timer__mode', { hasText: '专注' }).click()
    expect(await dialText()).toBe('25:00')
  })

  it('loads a custom length and lights its pill', async () => {
    await preset('自定义').click()
    const dialog = page.locator('.el-dialog', { hasText: '自定义时长' })
    await dialog.waitFor({ state: 'visible' })
    const input = dialog.locator('input')
    expect(await input.inputValue()).toBe('10')
    await input.fill('7')
    await input.press('Tab')
    await expect.poll(() => dialog.locator('.custom-length__facts').textContent()).toContain('番茄时钟 7分钟')
    await dialog.getByRole('button', { name: '保存' }).click()
    await dialog.waitFor({ state: 'hidden' })
    expect(await dialText()).toBe('7:00')
    expect(await page.locator('.focus-timer__preset.is-active').textContent()).toContain('自定义')

    // Later openings start empty, and closing without a length keeps 7:00.
    await preset('自定义').click()
    await dialog.waitFor({ state: 'visible' })
    expect(await input.inputValue()).toBe('')
    expect(await dialog.getByRole('button', { name: '保存' }).isDisabled()).toBe(true)
    await page.keyboard.press('Escape')
    await dialog.waitFor({ state: 'hidden' })
    expect(await dialText()).toBe('7:00')
  })

  it('deletes a habit from the picker after confirmation', async () => {
    await call('/web/insertHabits', { name: '冥想' })
    await visitPomodoro()
    await page.locator('.focus-picker').click()
    const option = page.locator('.el-select-dropdown__item:visible', { hasText: '冥想' })
    await option.hover()
    await option.locator('.focus-picker__delete').click()
    const box = page.locator('.el-message-box')
    await box.waitFor({ state: 'visible' })
    expect(await box.textContent()).toContain('确认删除该条数据吗？')
    expect(await box.getByRole('button', { name: '取消' }).count()).toBe(0)
    await box.getByRole('button', { name: '确认' }).click()
    await toastText(page, '删除成功')
    await expect.poll(async () => (await habits()).map((h) => h.name)).toEqual(['阅读'])
    // The deleted habit was only deleted, never picked.
    expect(await pickerText()).toBe('修水管')
  })

  it('sizes the dial from its box, within 160 to 340 px', async () => {
    const width = () => page.locator('.tomato-dial').evaluate((el) => el.getBoundingClientRect().width)
    const small = await width()
    expect(small).toBeGreaterThanOrEqual(160)
    await page.setViewportSize({ width: 1600, height: 1100 })
    await expect.poll(width).toBe(340)
    await page.setViewportSize({ width: 940, height: 700 })
    await expect.poll(width).toBe(small)
  })
})
