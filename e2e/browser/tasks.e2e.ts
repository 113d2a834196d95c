// The task pages against a real service: the list and its views, the editor,
// batch editing, the tag pane, postponing, the summary with its exports, the
// query page and the address filter.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { readFileSync } from 'node:fs'
import ExcelJS from 'exceljs'
import type { Locator, Page } from 'playwright-core'
import { launchBrowser, type TestBrowser } from '../support/browser'
import { startStack, type Stack } from '../support/stack'
import { callService } from '../support/session'
import { fillSignIn, watchCaptcha } from '../support/signin'
import { toastText } from '../support/toasts'
import type { TaskRecord } from '../../frontend/src/api/records'

/** A task as the service returns it: every member present, names joined. */
type Task = Required<Omit<TaskRecord, 'tags' | 'types' | 'endTime' | 'optime'>> & {
  id: number
  tags: string
  types: string
  endTime: string
  optime: string
}

const pad = (n: number) => String(n).padStart(2, '0')
function localDate(d: Date): string {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
}

describe('task pages', () => {
  let stack: Stack
  let browser: TestBrowser
  let page: Page
  let token = ''
  const account = `tasks${Date.now() % 100000}`
  const password = 'Pa55-word!'

  const call = <T = unknown>(path: string, body: unknown = {}) => callService<T>(stack.service.url, token, path, body)

  async function tasksOf(status: string, extra: Record<string, unknown> = {}): Promise<Task[]> {
    const page = await call<{ data: Task[] }>('/web/getTasks', { status, pageNum: 1, pageSize: 400, ...extra })
    return page.data
  }

  async function allTasks(): Promise<Task[]> {
    return (await Promise.all(['1', '7', '11', '8', '6'].map((s) => tasksOf(s)))).flat()
  }

  async function clearTasks() {
    for (const task of await allTasks()) await call('/web/deleteTasks', { id: task.id })
  }

  const rows = () => page.locator('.task-row')
  const row = (name: string) => page.locator('.task-row', { hasText: name })
  const viewEntry = (name: string) => page.locator('.task-list__view', { hasText: name })

  async function openView(name: string) {
    await viewEntry(name).click()
    await expect.poll(() => page.locator('.task-list__heading').textContent()).toBe(name)
  }

  /** Loads the list afresh (a full page load), showing view "待完成". */
  async function reloadList() {
    await page.goto(`${stack.host.url}/#/N0101`)
    await page.reload()
    await page.locator('.task-list__heading', { hasText: '待完成' }).waitFor()
  }

  async function confirmBox() {
    const box = page.locator('.el-message-box')
    await box.waitFor({ state: 'visible' })
    await box.getByRole('button', { name: '确认' }).click()
    await box.waitFor({ state: 'hidden' })
  }

  beforeAll(async () => {
    stack = await startStack()
    browser = await launchBrowser()
    page = await browser.newPage()
    await call('/web/register', { nickname: account, password })
    token = (await call<{ token: string }>('/web/login', { nickname: account, password })).token

    const captcha = watchCaptcha(page)
    const answer = captcha.next()
    await page.goto(stack.host.secretUrl)
    await page.waitForURL(/#\/login$/)
    await fillSignIn(page, account, password, await answer)
    await page.locator('.sign-in__submit').click()
    await page.waitForURL(/#\/N0101$/)
  })

  afterAll(async () => {
    await browser?.close()
    await stack?.stop()
  })

  it('quick-adds, completes, reopens and deletes twice, with the counts beside the views', async () => {
    await clearTasks()
    await reloadList()
    await expect.poll(() => page.locator('.el-empty__description').textContent()).toBe('没有任何内容')

    const quick = page.locator('.task-list__quick input')
    await quick.fill('买牛奶')
    await quick.press('Enter')
    await row('买牛奶').waitFor()
    expect(await quick.inputValue()).toBe('')
    await expect.poll(() => viewEntry('待完成').locator('.task-list__count').textContent()).toBe('1')
    // Empty input adds nothing.
    await quick.press('Enter')

    await row('买牛奶').locator('.task-row__check').click()
    await toastText(page, '操作成功')
    await expect.poll(() => rows().count()).toBe(0)
    await expect.poll(() => viewEntry('已完成').locator('.task-list__count').textContent()).toBe('1')
    await expect.poll(() => viewEntry('待完成').locator('.task-list__count').count()).toBe(0)

    await openView('已完成')
    await row('买牛奶').locator('.task-row__check').click()
    await expect.poll(() => rows().count()).toBe(0)
    await openView('待完成')
    await row('买牛奶').waitFor()

    await row('买牛奶').locator('.task-row__icon[title="删除"]').click()
    await toastText(page, '操作成功')
    await expect.poll(() => rows().count()).toBe(0)
    await expect.poll(() => viewEntry('垃圾桶').locator('.task-list__count').textContent()).toBe('1')

    await openView('垃圾桶')
    await row('买牛奶').locator('.task-row__icon[title="删除"]').click()
    await expect.poll(() => rows().count()).toBe(0)
    await expect.poll(() => viewEntry('垃圾桶').locator('.task-list__count').count()).toBe(0)
    for (const view of ['待完成', '已完成', '进行中', '垃圾桶']) {
      await openView(view)
      await expect.poll(() => page.locator('.el-empty__description').isVisible()).toBe(true)
    }
    const [gone] = await tasksOf('6')
    expect(gone.name).toBe('买牛奶')
  })

  /** Types a value into a choice list that takes new entries, and picks it with Enter. */
  async function pickNew(select: Locator, text: string) {
    // A click on the title row first closes any list still open.
    await page.locator('.add-dialog .el-dialog__header').click()
    await select.click()
    await select.locator('input').fill(text)
    await page.locator('.el-select-dropdown__item:visible', { hasText: text }).first().waitFor()
    await select.locator('input').press('Enter')
  }

  it('edits every field of a task in the editor and keeps it after a reload', async () => {
    await clearTasks()
    await call('/web/insertTags', { name: '家务', status: '1', priority: '', endTime: '', memo: '', tags: '' })
    await call('/web/insertTasks', { name: '旧标题', status: '1', priority: '', endTime: '' })
    await reloadList()
    await row('旧标题').locator('.task-row__icon[title="修改"]').click()
    const dialog = page.locator('.add-dialog')
    await dialog.waitFor({ state: 'visible' })
    await expect.poll(() => dialog.locator('.el-dialog__header').textContent()).toContain('编辑任务')

    await dialog.locator('input[name=name]').fill('新标题')
    await pickNew(dialog.locator('.add-dialog__priority'), '重要且紧急')
    const end = dialog.locator('.add-dialog__end input')
    await end.fill('2030-05-06 07:08:09')
    await end.press('Enter')
    await pickNew(dialog.locator('.add-dialog__tags'), '家务')
    await pickNew(dialog.locator('.add-dialog__tags'), '新标签')
    await pickNew(dialog.locator('.add-dialog__types'), '生活')
    await dialog.locator('.add-dialog__status').click()
    await page.locator('.el-select-dropdown__item:visible', { hasText: '进行中' }).click()
    await dialog.locator('.add-dialog__repeat').click()
    await dialog.locator('.add-dialog__period').click()
    await page.locator('.el-select-dropdown__item:visible', { hasText: '每周' }).click()
    await dialog.locator('textarea[name=memo]').fill('第一行\n<b>第二行</b>')
    await dialog.locator('.add-dialog__save').click()
    await dialog.waitFor({ state: 'hidden' })

    await reloadList()
    await openView('进行中')
    await row('新标题').waitFor()
    expect(await row('新标题').locator('.el-tag').allTextContents()).toEqual(['家务', '新标签', '重要且紧急'])
    const [saved] = await tasksOf('11')
    expect(saved).toMatchObject({
      name: '新标题',
      priority: '重要且紧急',
      endTime: '2030-05-06 07:08:09',
      optime: '2030-05-06 07:08:09',
      tags: '家务,新标签',
      types: '生活',
      isRepeat: '1',
      repeatType: 'weekly',
      memo: '第一行\n<b>第二行</b>',
    })

    // The drawer shows the notes as text.
    await row('新标题').locator('.task-row__name').click()
    const drawer = page.locator('.task-detail')
    await expect.poll(() => drawer.locator('.task-detail__memo').textContent()).toBe('第一行\n<b>第二行</b>')
    await page.keyboard.press('Escape')
    await drawer.waitFor({ state: 'hidden' })
  })

  it('opens the editor with the quick-add key, but not over a task being edited', async () => {
    await clearTasks()
    await call('/web/insertTasks', { name: '原任务', status: '1', priority: '' })
    await reloadList()
    const dialog = page.locator('.add-dialog')
    const title = () => dialog.locator('.el-dialog__header').textContent()

    await page.keyboard.press('Control+Shift+A')
    await dialog.waitFor({ state: 'visible' })
    await expect.poll(title).toContain('新增任务')
    await dialog.getByRole('button', { name: '取消' }).click()
    await dialog.waitFor({ state: 'hidden' })

    await row('原任务').locator('.task-row__icon[title="修改"]').click()
    await dialog.waitFor({ state: 'visible' })
    await dialog.locator('input[name=name]').fill('改过的任务')
    await dialog.locator('input[name=name]').press('Control+Shift+A')
    await dialog.locator('.add-dialog__save').click()
    await dialog.waitFor({ state: 'hidden' })
    await row('改过的任务').waitFor()
    expect((await allTasks()).map((t) => t.name)).toEqual(['改过的任务'])
  })

  it('completes three ticked rows in the batch dialog with one call', async () => {
    await clearTasks()
    for (const name of ['批一', '批二', '批三', '批四']) await call('/web/insertTasks', { name, status: '1' })
    await reloadList()
    await page.getByRole('button', { name: '批量' }).click()
    const dialog = page.locator('.batch-dialog')
    await dialog.locator('.el-table__row').nth(3).waitFor()
    const done = dialog.getByRole('button', { name: '设为完成' })
    expect(await done.isDisabled()).toBe(true)
    expect(await dialog.locator('.el-dialog__header').textContent()).toContain('批量操作')

    const batchCalls: string[] = []
    page.on('request', (r) => {
      if (r.url().endsWith('/web/batchUpdateTasks')) batchCalls.push(r.postData() ?? '')
    })
    for (const name of ['批一', '批二', '批三']) {
      await dialog.locator('.el-table__row', { hasText: name }).locator('.el-checkbox').click()
    }
    await expect.poll(() => dialog.locator('.el-dialog__header').textContent()).toContain('批量操作(已选择3项)')
    await done.click()
    await toastText(page, '操作成功')
    await expect.poll(() => dialog.locator('.el-table__row').count()).toBe(1)
    expect(batchCalls).toHaveLength(1)
    expect(JSON.parse(batchCalls[0])).toMatchObject({ key: 'status', value: '7' })
    expect(JSON.parse(batchCalls[0]).taskIds.split(',')).toHaveLength(3)
    await dialog.getByRole('button', { name: '关闭' }).first().click()
    await expect.poll(() => rows().count()).toBe(1)
    expect((await tasksOf('7')).map((t) => t.name).sort()).toEqual(['批一', '批三', '批二'].sort())
  })

  it('selects rows with Ctrl-click and completes them from the selection bar', async () => {
    await clearTasks()
    for (const name of ['选一', '选二', '选三']) await call('/web/insertTasks', { name, status: '1' })
    await reloadList()
    await row('选一').click({ modifiers: ['Control'] })
    await row('选三').click({ modifiers: ['Control'] })
    const bar = page.locator('.batch-toolbar')
    await expect.poll(() => bar.locator('.batch-toolbar__count').textContent()).toBe('已选 2 项')
    await bar.getByRole('button', { name: '置顶' }).click()
    await expect.poll(() => page.locator('.task-list__pin').textContent()).toBe('置顶(2)')
    expect(await bar.getByRole('button', { name: '取消置顶' }).count()).toBe(1)
    await bar.getByRole('button', { name: '标记完成' }).click()
    await toastText(page, '已完成 2 项')
    await expect.poll(() => rows().count()).toBe(1)
    await expect.poll(() => bar.count()).toBe(0)
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem('orvane_pinned_tasks') ?? '[]').length)).toBe(2)
  })

  it('says why the service refused, keeps what was typed, and limits the inputs', async () => {
    await clearTasks()
    await reloadList()
    const quick = page.locator('.task-list__quick input')
    expect(await quick.getAttribute('maxlength')).toBe('200')
    // A longer title set around the input's limit is refused by the service,
    // which says why; the text stays to be corrected.
    const long = '长'.repeat(201)
    await quick.evaluate((input: HTMLInputElement, text: string) => {
      input.value = text
      input.dispatchEvent(new Event('input', { bubbles: true }))
    }, long)
    await quick.press('Enter')
    await toastText(page, 'name 超过 200 个字符')
    expect(await quick.inputValue()).toBe(long)
    expect(await allTasks()).toEqual([])
    await quick.fill('')

    // A tag name already kept: the dialog stays open with the service's message.
    await call('/web/insertTags', { name: '重名', status: '1', priority: '', endTime: '', memo: '', tags: '' })
    await reloadList()
    await page.locator('.label-pane__add').first().click()
    const dialog = page.locator('.label-dialog')
    expect(await dialog.locator('input[name=label-name]').getAttribute('maxlength')).toBe('50')
    await dialog.locator('input[name=label-name]').fill('重名')
    await dialog.locator('.el-button--primary').click()
    await toastText(page, '标签已存在')
    expect(await dialog.isVisible()).toBe(true)
    await dialog.locator('input[name=label-name]').fill('')
    await page.keyboard.press('Escape')
  })

  it('filters the list by a tag chosen in the pane', async () => {
    await clearTasks()
    await call('/web/insertTags', { name: '采购', status: '1', priority: '', endTime: '', memo: '', tags: '' })
    await call('/web/insertTasks', { name: '买菜', status: '1', tags: '采购,家' })
    await call('/web/insertTasks', { name: '写代码', status: '1', tags: '工作' })
    await reloadList()
    await expect.poll(() => rows().count()).toBe(2)
    await page.locator('.label-pane .el-collapse-item__header', { hasText: '标签' }).click()
    await page.locator('.label-pane__item', { hasText: '采购' }).click()
    await expect.poll(() => rows().allTextContents()).toEqual([expect.stringContaining('买菜')])
  })

  it('postpones an overdue task to the end of today', async () => {
    await clearTasks()
    const yesterday = new Date(Date.now() - 36 * 3600_000)
    await call('/web/insertTasks', { name: '交水费', status: '1', endTime: `${localDate(yesterday)} 08:00:00` })
    await reloadList()
    const tag = row('交水费').locator('.task-row__time')
    await expect.poll(() => tag.textContent()).toMatch(/^逾\d+(天|小时)$/)
    await tag.click()
    await confirmBox()
    await toastText(page, '延期成功')
    await expect.poll(() => row('交水费').locator('.el-tag', { hasText: '顺延' }).count()).toBe(1)
    expect(await row('交水费').locator('.task-row__time').count()).toBe(0)
    const [task] = await tasksOf('1')
    expect(task).toMatchObject({ delay: '顺延', endTime: `${localDate(new Date())} 23:59:59` })
  })

  it('shows the day’s done task in the summary and exports Markdown and a spreadsheet', async () => {
    await clearTasks()
    await call('/web/insertTasks', { name: '今天做完的事', status: '1' })
    const [task] = await tasksOf('1')
    await call('/web/updateTasks', { id: task.id, status: '7' })
    await reloadList()
    await openView('摘要')
    const done = page.locator('.task-summary .el-collapse-item', { hasText: '已完成 (1)' })
    await expect.poll(() => done.locator('.task-summary__item').allTextContents()).toEqual(['1.今天做完的事'])

    const [markdown] = await Promise.all([page.waitForEvent('download'), page.getByText('导出Md').click()])
    expect(markdown.suggestedFilename()).toMatch(/^\d{8}-\d{6}-导出\.md$/)
    const text = readFileSync((await markdown.path())!, 'utf8')
    const lines = text.split('\n')
    for (const title of ['未完成', '已完成', '待验证']) expect(lines).toContain(title)
    expect(text).toContain('  今天做完的事\n')

    const [sheet] = await Promise.all([page.waitForEvent('download'), page.getByText('导出Excel').click()])
    expect(sheet.suggestedFilename()).toMatch(/^\d{8}-\d{6}-导出\.xlsx$/)
    const workbook = new ExcelJS.Workbook()
    await workbook.xlsx.readFile((await sheet.path())!)
    const cells: string[] = []
    workbook.worksheets[0].eachRow((r) => r.eachCell((c) => cells.push(String(c.value))))
    expect(cells).toContain('今天做完的事')
  })

  it('pages through 40 tasks 15 at a time on the query page', async () => {
    await clearTasks()
    for (let i = 1; i <= 40; i++) await call('/web/insertTasks', { name: `查询任务${pad(i)}`, status: '1' })
    await page.goto(`${stack.host.url}/#/N0112`)
    // The desktop pet sits over the pager in the bottom-right corner.
    await page.evaluate(() => window.dispatchEvent(new CustomEvent('pet-toggle', { detail: { enabled: false } })))
    const table = page.locator('.query-page__table')
    await expect.poll(() => table.locator('.el-table__body .el-table__row').count()).toBe(15)
    await expect.poll(() => page.locator('.el-pagination__total').textContent()).toContain('40')
    await page.locator('.el-pager li', { hasText: /^3$/ }).click()
    await expect.poll(() => table.locator('.el-table__body .el-table__row').count()).toBe(10)
    await page.locator('#task-query-name').fill('查询任务0')
    await page.locator('.query-page__tag', { hasText: '查询' }).click()
    await expect.poll(() => table.locator('.el-table__body .el-table__row').count()).toBe(9)
  })

  it('filters the list by the name given in the address', async () => {
    await clearTasks()
    await call('/web/insertTasks', { name: '给猫买粮', status: '1' })
    await call('/web/insertTasks', { name: '修自行车', status: '1' })
    await page.goto(`${stack.host.url}/#/N0101?kw=${encodeURIComponent('猫')}`)
    await expect.poll(() => rows().allTextContents()).toEqual([expect.stringContaining('给猫买粮')])
    await page.waitForURL(/#\/N0101$/)
  })

  it('reloads when a widget reports a change through the host', async () => {
    await clearTasks()
    await reloadList()
    await call('/web/insertTasks', { name: '小组件里加的', status: '1' })
    // Give the event stream a moment to connect before the change is reported.
    await page.waitForTimeout(500)
    await page.evaluate(() => (window as any).bound.WidgetService.NotifyDataChanged('todo-widget'))
    await row('小组件里加的').waitFor()
  })
})
