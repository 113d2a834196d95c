// The calendar against a real service: the month view with its buttons,
// week start and day labels; editing from an event; adding from a selected
// day; and moving an event to another day, which keeps its time of day.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { launchBrowser, type TestBrowser } from '../support/browser'
import { startStack, type Stack } from '../support/stack'
import { callService, signIn } from '../support/session'
import { toastText } from '../support/toasts'

interface Task {
  id: number
  name: string
  endTime: string
  optime: string
}

const pad = (n: number) => String(n).padStart(2, '0')
const now = new Date()
/** A day of the current month, as the calendar's cells name it. */
const day = (d: number) => `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(d)}`

describe('calendar', () => {
  let stack: Stack
  let browser: TestBrowser
  let page: Page
  let token = ''
  const account = `cal${Date.now() % 100000}`
  const password = 'Pa55-word!'

  const call = <T = unknown>(path: string, body: unknown = {}) => callService<T>(stack.service.url, token, path, body)

  async function allTasks(): Promise<Task[]> {
    const pages = await Promise.all(['1', '7', '11', '8'].map((status) => call<{ data: Task[] }>('/web/getTasks', { status, pageNum: 1, pageSize: 400 })))
    return pages.flatMap((p) => p.data)
  }

  async function clearTasks() {
    for (const task of await allTasks()) await call('/web/deleteTasks', { id: task.id })
  }

  async function addTask(name: string, at: string, status = '1') {
    await call('/web/insertTasks', { name, status, endTime: at, optime: at })
  }

  /** Opens the calendar afresh (a full page load). */
  async function openCalendar() {
    await page.goto(`${stack.host.url}/#/N0105`)
    await page.reload()
    await page.locator('.fc-daygrid-day').first().waitFor()
  }

  const cell = (date: string) => page.locator(`.fc-daygrid-day[data-date="${date}"]`)
  const event = (name: string) => page.locator('.fc-event', { hasText: name })

  beforeAll(async () => {
    stack = await startStack()
    browser = await launchBrowser()
    page = await browser.newPage()
    await page.setViewportSize({ width: 1280, height: 860 })
    await call('/web/register', { nickname: account, password })
    token = (await call<{ token: string }>('/web/login', { nickname: account, password })).token
    await signIn(page, stack, account, password)
  })

  afterAll(async () => {
    await browser?.close()
    await stack?.stop()
  })

  it('shows the month with its buttons, the week start of the setting, labels and the three statuses', async () => {
    await clearTasks()
    await addTask('未完成的事', `${day(10)} 09:00:00`, '1')
    await addTask('做完的事', `${day(11)} 10:00:00`, '7')
    await addTask('进行中的事', `${day(12)} 11:00:00`, '11')
    await addTask('待验证的事', `${day(13)} 12:00:00`, '8')
    await openCalendar()

    const buttons = await page.locator('.fc-toolbar button').allTextContents()
    expect(buttons.map((t) => t.trim()).filter(Boolean)).toEqual(['今天', '月', '周', '日', '日程'])
    expect(await page.locator('.fc-dayGridMonth-button').getAttribute('class')).toContain('fc-button-active')
    expect(await page.locator('.fc-toolbar-title').textContent()).toBe(`${now.getFullYear()}年${now.getMonth() + 1}月`)
    expect((await page.locator('.fc-col-header-cell').first().textContent())?.trim()).toBe('周一')

    await event('未完成的事').waitFor()
    await event('做完的事').waitFor()
    await event('进行中的事').waitFor()
    expect(await event('待验证的事').count()).toBe(0)
    // Times on the 24-hour clock with minutes.
    expect(await event('未完成的事').locator('.fc-event-time').textContent()).toBe('09:00')

    // Every day cell of the month carries the two labels; today's number sits on the red circle.
    const today = cell(day(now.getDate()))
    expect(await today.locator('.day-cell__number.is-today').textContent()).toBe(String(now.getDate()))
    expect((await today.locator('.day-cell__left').textContent())?.length).toBeGreaterThan(0)

    // With the first-day option off, weeks start on Sunday.
    await page.evaluate(() => {
      const config = JSON.parse(localStorage.getItem('userConfig') ?? '{}')
      localStorage.setItem('userConfig', JSON.stringify({ ...config, firstDay: false }))
    })
    await openCalendar()
    expect((await page.locator('.fc-col-header-cell').first().textContent())?.trim()).toBe('周日')
    await page.evaluate(() => localStorage.removeItem('userConfig'))
  })

  it('opens the editor with the clicked task, and shows the saved change', async () => {
    await clearTasks()
    await addTask('要编辑的事', `${day(10)} 18:00:00`)
    await openCalendar()
    await event('要编辑的事').click()
    const dialog = page.locator('.el-dialog', { hasText: '编辑任务' })
    await dialog.waitFor()
    expect(await dialog.locator('input[name=name]').inputValue()).toBe('要编辑的事')
    expect(await dialog.locator('.add-dialog__end input').inputValue()).toBe(`${day(10)} 18:00:00`)
    await dialog.locator('input[name=name]').fill('编辑过的事')
    await dialog.locator('.add-dialog__save').click()
    await dialog.waitFor({ state: 'hidden' })
    await event('编辑过的事').waitFor()
    expect(await cell(day(10)).locator('.fc-event', { hasText: '编辑过的事' }).count()).toBe(1)
  })

  it('adds a task at 18:00:00 of a selected empty day', async () => {
    await clearTasks()
    await openCalendar()
    await cell(day(14)).locator('.fc-daygrid-day-frame').click({ position: { x: 30, y: 60 } })
    const dialog = page.locator('.el-dialog', { hasText: '新增任务' })
    await dialog.waitFor()
    expect(await dialog.locator('.add-dialog__end input').inputValue()).toBe(`${day(14)} 18:00:00`)
    await dialog.locator('input[name=name]').fill('选中那天的事')
    await dialog.locator('.add-dialog__save').click()
    await dialog.waitFor({ state: 'hidden' })
    await cell(day(14)).locator('.fc-event', { hasText: '选中那天的事' }).waitFor()
    const [task] = await allTasks()
    expect(task).toMatchObject({ name: '选中那天的事', endTime: `${day(14)} 18:00:00`, optime: `${day(14)} 18:00:00` })
  })

  it('moves an event to another day, keeping its time of day after a reload', async () => {
    await clearTasks()
    await addTask('改期的事', `${day(10)} 18:00:00`)
    await openCalendar()
    const source = await event('改期的事').boundingBox()
    const target = await cell(day(20)).locator('.fc-daygrid-day-frame').boundingBox()
    if (!source || !target) throw new Error('the event or the target day is not shown')
    await page.mouse.move(source.x + 10, source.y + source.height / 2)
    await page.mouse.down()
    await page.mouse.move(source.x + 30, source.y + source.height / 2 + 10, { steps: 5 })
    await page.mouse.move(target.x + target.width / 2, target.y + target.height / 2, { steps: 15 })
    await page.mouse.up()
    await toastText(page, `已改期至 ${day(20)} 18:00:00`)
    // The event stays where it was dropped.
    await cell(day(20)).locator('.fc-event', { hasText: '改期的事' }).waitFor()
    expect(await cell(day(10)).locator('.fc-event').count()).toBe(0)

    await expect.poll(async () => (await allTasks())[0]?.endTime).toBe(`${day(20)} 18:00:00`)
    await openCalendar()
    const moved = cell(day(20)).locator('.fc-event', { hasText: '改期的事' })
    await moved.waitFor()
    expect(await moved.locator('.fc-event-time').textContent()).toBe('18:00')
  })
})
