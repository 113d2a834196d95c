// The four-quadrant board against a real service: tasks placed by priority,
// a drag into another box storing that box's priority, a move within a box
// sending nothing, the box order kept across a reload, and completing a task.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Locator, Page } from 'playwright-core'
import { launchBrowser, type TestBrowser } from '../support/browser'
import { startStack, type Stack } from '../support/stack'
import { callService, signIn } from '../support/session'
import { toastText } from '../support/toasts'

interface Task {
  id: number
  name: string
  status: string
  priority: string
}

describe('four-quadrant board', () => {
  let stack: Stack
  let browser: TestBrowser
  let page: Page
  let token = ''
  const account = `quad${Date.now() % 100000}`
  const password = 'Pa55-word!'

  const call = <T = unknown>(path: string, body: unknown = {}) => callService<T>(stack.service.url, token, path, body)

  async function allTasks(): Promise<Task[]> {
    const pages = await Promise.all(['1', '7', '11', '8'].map((status) => call<{ data: Task[] }>('/web/getTasks', { status, pageNum: 1, pageSize: 400 })))
    return pages.flatMap((p) => p.data)
  }

  const taskNamed = async (name: string) => (await allTasks()).find((t) => t.name === name)

  async function seed(tasks: { name: string; priority: string }[]) {
    for (const task of await allTasks()) await call('/web/deleteTasks', { id: task.id })
    for (const task of tasks) await call('/web/insertTasks', { status: '1', ...task })
  }

  async function openBoard() {
    await page.goto(`${stack.host.url}/#/N0110`)
    await page.reload()
    await page.locator('.quadrant__box').first().waitFor()
  }

  const box = (level: string) => page.locator(`.quadrant__box[data-level="${level}"]`)
  const line = (name: string) => page.locator('.quadrant-task', { hasText: name })
  const namesIn = async (level: string) => (await box(level).locator('.quadrant-task__name').allTextContents()).map((t) => t.trim())
  const levels = () => page.locator('.quadrant__box').evaluateAll((boxes) => boxes.map((b) => (b as HTMLElement).dataset.level))

  /** A drag with the mouse, in small steps, as a person makes it. */
  async function drag(from: Locator, to: Locator, toPosition: 'top' | 'middle' = 'middle') {
    const a = await from.boundingBox()
    const b = await to.boundingBox()
    if (!a || !b) throw new Error('nothing to drag or nowhere to drop')
    await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2)
    await page.mouse.down()
    await page.mouse.move(a.x + a.width / 2 + 5, a.y + a.height / 2 + 5, { steps: 3 })
    const y = toPosition === 'top' ? b.y + 10 : b.y + b.height / 2
    await page.mouse.move(b.x + b.width / 2, y, { steps: 20 })
    await page.mouse.move(b.x + b.width / 2 + 2, y + 2, { steps: 2 })
    await page.mouse.up()
  }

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

  it('places the tasks of each priority in their boxes, with the board’s tag colours', async () => {
    await seed([
      { name: '急的事', priority: '急' },
      { name: '短语的事', priority: '重要且紧急' },
      { name: '高的事', priority: '高' },
      { name: '中的事', priority: '中' },
      { name: '低的事', priority: '低' },
      { name: '没有优先级', priority: '' },
    ])
    await openBoard()
    expect(await page.locator('.quadrant__title').allTextContents()).toEqual(['🔴急', '🟡高', '🔵中', '🟢低'])
    await line('急的事').waitFor()
    expect((await namesIn('l1')).sort()).toEqual(['急的事', '短语的事'].sort())
    expect(await namesIn('l2')).toEqual(['高的事'])
    expect(await namesIn('l3')).toEqual(['中的事'])
    expect((await namesIn('l4')).sort()).toEqual(['低的事', '没有优先级'].sort())
    expect(await line('短语的事').locator('.quadrant-task__priority').getAttribute('class')).toContain('el-tag--danger')
    expect(await line('急的事').locator('.quadrant-task__priority').getAttribute('class')).not.toContain('el-tag--danger')
    // A task without a due time is measured from its creation: under an hour ago, no tag.
    expect(await line('急的事').locator('.quadrant-task__time').count()).toBe(0)
  })

  it('stores the priority of the box a task is dropped into, and keeps it after a reload', async () => {
    await seed([
      { name: '低的事', priority: '低' },
      { name: '短语的事', priority: '重要且紧急' },
      { name: '急的事', priority: '急' },
    ])
    await openBoard()
    await line('低的事').waitFor()
    await drag(line('低的事'), box('l1').locator('.quadrant__list'))
    await toastText(page, '操作成功')
    await expect.poll(async () => (await taskNamed('低的事'))?.priority).toBe('急')

    // A move within its own box sends nothing: the typed priority stays.
    await drag(line('短语的事'), line('急的事'), 'top')
    await page.waitForTimeout(800)
    expect((await taskNamed('短语的事'))?.priority).toBe('重要且紧急')

    await openBoard()
    await line('低的事').waitFor()
    expect(await namesIn('l1')).toContain('低的事')
    expect(await namesIn('l4')).toEqual([])
    expect(await box('l4').locator('.el-empty__description').textContent()).toBe('没有任何内容')
  })

  it('keeps the box order after a reload', async () => {
    await seed([{ name: '急的事', priority: '急' }])
    await openBoard()
    expect(await levels()).toEqual(['l1', 'l2', 'l3', 'l4'])
    await drag(box('l1').locator('.quadrant__handle'), box('l2').locator('.quadrant__head'))
    await expect.poll(levels).toEqual(['l2', 'l1', 'l3', 'l4'])
    const stored = await page.evaluate(() => localStorage.getItem('columns'))
    expect(JSON.parse(stored!)).toEqual([
      { title: '🟡高', level: 'l2', text: '高' },
      { title: '🔴急', level: 'l1', text: '急' },
      { title: '🔵中', level: 'l3', text: '中' },
      { title: '🟢低', level: 'l4', text: '低' },
    ])
    await openBoard()
    expect(await levels()).toEqual(['l2', 'l1', 'l3', 'l4'])
    await line('急的事').waitFor()
    await page.evaluate(() => localStorage.removeItem('columns'))
  })

  it('completes a task with its check box', async () => {
    await seed([
      { name: '要完成的事', priority: '高' },
      { name: '留下的事', priority: '高' },
    ])
    await openBoard()
    await line('要完成的事').locator('.quadrant-task__check').click()
    await toastText(page, '操作成功')
    await line('要完成的事').waitFor({ state: 'detached' })
    expect((await taskNamed('要完成的事'))?.status).toBe('7')
    expect(await namesIn('l2')).toEqual(['留下的事'])
  })
})
