// The OKR board against a real service: adding through the form, progress
// steps, completing, resetting and deleting with their confirmations, the
// form's limits, cancelling an edit, the examples gallery, and what the board
// does with stored lines it cannot use and with a refused change.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { launchBrowser, type TestBrowser } from '../support/browser'
import { startStack, type Stack } from '../support/stack'
import { callService, signIn } from '../support/session'
import { toastText } from '../support/toasts'

interface Okr {
  id: number
  okrType: number
  okrList: string
}
interface Entry {
  name: string
  weight?: number
  process?: number
  [member: string]: unknown
}

// The machine running the tests may be busy: give the page time to catch up.
const poll = <T>(read: () => T | Promise<T>) => expect.poll(read, { timeout: 20_000 })

describe('OKR board', () => {
  let stack: Stack
  let browser: TestBrowser
  let page: Page
  let token = ''
  const account = `okr${Date.now() % 100000}`
  const password = 'Pa55-word!'

  const call = <T = unknown>(path: string, body: unknown = {}) => callService<T>(stack.service.url, token, path, body)

  const okrs = async () => (await call<{ data: Okr[] }>('/web/getOkrs', { pageSize: 1000, pageNum: 1 })).data
  const entriesOf = async (id: number) => JSON.parse((await okrs()).find((o) => o.id === id)!.okrList) as Entry[]

  async function insert(okrType: number, entries: Entry[] | string): Promise<number> {
    const okrList = typeof entries === 'string' ? entries : JSON.stringify(entries)
    return (await call<{ id: number }>('/web/insertOkrs', { okrType, okrList })).id
  }

  const cards = () => page.locator('.okr-card')
  const card = (id: number) => page.locator(`.okr-card[data-id="${id}"]`)
  const form = () => page.locator('.okr-form')

  /** Shows the board afresh (a full page load). */
  async function openBoard() {
    await page.goto(`${stack.host.url}/#/N0102`)
    await page.reload()
    await page.locator('.okr-board').waitFor()
  }

  async function confirmBox(message: string) {
    const box = page.locator('.el-message-box')
    await box.waitFor({ state: 'visible' })
    expect(await box.locator('.el-message-box__message').textContent()).toBe(message)
    expect(await box.getByRole('button', { name: '取消' }).count()).toBe(0)
    await box.getByRole('button', { name: '确认' }).click()
    await box.waitFor({ state: 'hidden' })
  }

  beforeAll(async () => {
    stack = await startStack()
    browser = await launchBrowser()
    page = await browser.newPage()
    await page.setViewportSize({ width: 1200, height: 800 })
    await call('/web/register', { nickname: account, password })
    token = (await call<{ token: string }>('/web/login', { nickname: account, password })).token

    await signIn(page, stack, account, password)
  })

  afterAll(async () => {
    await browser?.close()
    await stack?.stop()
  })

  beforeEach(async () => {
    for (const o of await okrs()) await call('/web/deleteOkrs', { id: o.id })
  })

  it('adds an OKR through the form; "确定" needs an objective and two named key results', async () => {
    await openBoard()
    await page.locator('.okr-board__add').click()
    await form().waitFor({ state: 'visible' })
    expect(await form().locator('.el-dialog__header').textContent()).toContain('添加OKR目标')
    const rows = form().locator('.okr-form__key-result input')
    expect(await rows.count()).toBe(4)
    const save = form().locator('.okr-form__save')

    await form().locator('.okr-form__objective input').fill('提升产品质量')
    await rows.nth(0).fill('线上缺陷减半')
    expect(await save.isDisabled()).toBe(true)
    await rows.nth(2).fill('单元测试覆盖率达到 80%')
    expect(await save.isDisabled()).toBe(false)
    await form().locator('.okr-form__type', { hasText: '管理目标' }).click()
    await form().locator('.okr-form__type', { hasText: '业务目标' }).click()
    await save.click()
    await toastText(page, '保存成功')
    await form().waitFor({ state: 'hidden' })

    await poll(() => cards().count()).toBe(1)
    const shown = cards().first()
    expect((await shown.locator('.okr-card__badge').textContent())?.trim()).toBe('O1 业务目标')
    expect(await shown.locator('.okr-card__weight').allTextContents()).toEqual(['33%', '33%', '33%'])
    expect(await shown.locator('.okr-card__kr').allTextContents()).toEqual(['KR1.1', 'KR1.2'])
    expect((await shown.locator('.okr-card__status').textContent())?.trim()).toBe('未开始')

    const [stored] = await okrs()
    expect(stored.okrType).toBe(1)
    // Blank rows are not stored; the lines carry no step until one is set.
    expect(JSON.parse(stored.okrList)).toEqual([
      { name: '提升产品质量', weight: 0 },
      { name: '线上缺陷减半', weight: 0 },
      { name: '单元测试覆盖率达到 80%', weight: 0 },
    ])
  })

  it('steps a key result on by clicking its tag and stores the step', async () => {
    const id = await insert(2, [{ name: '目标' }, { name: 'KR 一' }, { name: 'KR 二' }, { name: 'KR 三' }])
    await openBoard()
    expect(await card(id).locator('.okr-card__weight').allTextContents()).toEqual(['25%', '25%', '25%', '25%'])
    const tag = card(id).locator('.okr-card__line--key-result').nth(0).locator('.okr-card__progress')
    await tag.click()
    await poll(async () => (await entriesOf(id))[1].process).toBe(1)
    await poll(async () => (await tag.textContent())?.trim()).toBe('进行中')
    expect((await card(id).locator('.okr-card__status').textContent())?.trim()).toBe('进行中')
    // The click did not open the form.
    expect(await form().isVisible()).toBe(false)
    // The shown weights were stored with the step.
    expect((await entriesOf(id)).map((e) => e.weight)).toEqual([25, 25, 25, 25])
  })

  it('completes, resets and deletes with their confirmations', async () => {
    const id = await insert(3, [{ name: '读完十本书' }, { name: '每周一本', process: 1 }, { name: '写读书笔记' }])
    await openBoard()
    expect((await card(id).locator('.okr-card__badge').textContent())?.trim()).toBe('O1 个人发展目标')

    await card(id).locator('.okr-card__complete').click()
    await toastText(page, '操作成功')
    await poll(async () => (await card(id).locator('.okr-card__status').textContent())?.trim()).toBe('已完成')
    expect((await entriesOf(id)).map((e) => e.process)).toEqual([2, 2, 2])
    expect(await card(id).locator('.okr-card__remove').count()).toBe(0)
    expect((await card(id).locator('.okr-card__progress').allTextContents()).map((t) => t.trim())).toEqual(['完成', '完成', '完成'])

    await card(id).locator('.okr-card__reset').click()
    await confirmBox('确认要重置该条数据吗？')
    await toastText(page, '重置成功')
    await poll(async () => (await card(id).locator('.okr-card__status').textContent())?.trim()).toBe('未开始')
    expect((await entriesOf(id)).map((e) => e.process)).toEqual([0, 0, 0])

    await card(id).locator('.okr-card__remove').click()
    await confirmBox('确认删除该条数据吗？')
    await toastText(page, '删除成功')
    await poll(() => cards().count()).toBe(0)
    expect(await okrs()).toEqual([])
  })

  it('hides "+ 添加 Key Result" at five rows, and "取消" leaves the card as it was', async () => {
    const id = await insert(1, [{ name: '原来的目标', weight: 40, process: 2 }, { name: '甲', weight: 30 }, { name: '乙', weight: 30 }])
    await openBoard()
    await page.locator('.okr-board__add').click()
    await form().waitFor({ state: 'visible' })
    const add = form().locator('.okr-form__add')
    await add.click()
    expect(await form().locator('.okr-form__key-result').count()).toBe(5)
    expect(await add.count()).toBe(0)
    expect(await form().getByText('每个目标建议维持 3-5 个 Key Result 为最佳').count()).toBe(0)
    await form().locator('.okr-form__cancel').click()
    await form().waitFor({ state: 'hidden' })

    await card(id).locator('.okr-card__name--objective').click()
    await form().waitFor({ state: 'visible' })
    await form().locator('.okr-form__objective input').fill('改过的目标')
    await form().locator('.okr-form__remove').first().click()
    await form().locator('.okr-form__cancel').click()
    await form().waitFor({ state: 'hidden' })
    expect(await card(id).locator('.okr-card__name--objective').textContent()).toBe('原来的目标')
    expect(await card(id).locator('.okr-card__line--key-result').count()).toBe(2)

    // Editing the objective's own weight and text keeps its step and leaves the first key result's weight.
    await card(id).locator('.okr-card__name--objective').click()
    await form().waitFor({ state: 'visible' })
    expect(await form().locator('.okr-form__objective input').inputValue()).toBe('原来的目标')
    const weight = form().locator('.okr-form__weight--objective input')
    await weight.fill('55')
    await weight.blur()
    await form().locator('.okr-form__objective input').fill('改过的目标')
    await form().locator('.okr-form__save').click()
    await toastText(page, '保存成功')
    await poll(async () => (await entriesOf(id))[0]).toEqual({ name: '改过的目标', weight: 55, process: 2 })
    expect((await entriesOf(id)).slice(1)).toEqual([{ name: '甲', weight: 30 }, { name: '乙', weight: 30 }])
  })

  it('shows the examples by department and keeps the chosen department between openings', async () => {
    await openBoard()
    const dialog = page.locator('.okr-examples')
    await page.locator('.okr-board__examples').click()
    await dialog.waitFor({ state: 'visible' })
    expect(await dialog.locator('.el-dialog__header').textContent()).toContain('OKR-最佳范例')
    expect((await dialog.locator('.okr-examples__department').allTextContents()).map((t) => t.trim())).toEqual([
      '市场', '销售', '人力', '研发', '产品', '财务', '运营',
    ])
    expect(await dialog.locator('.okr-examples__card').count()).toBe(3)
    expect(await dialog.locator('.okr-examples__objective').first().textContent()).toBe('保持 XX 品牌领先优势，提升品牌知名度与影响力')
    await dialog.locator('.okr-examples__department', { hasText: '研发' }).click()
    expect(await dialog.locator('.okr-examples__card').count()).toBe(3)
    expect((await dialog.locator('.okr-examples__badge').allTextContents()).map((t) => t.trim())).toEqual(['O1目标', 'O2目标', 'O3目标'])
    await dialog.locator('.el-dialog__headerbtn').click()
    await dialog.waitFor({ state: 'hidden' })

    await page.locator('.okr-board__examples').click()
    await dialog.waitFor({ state: 'visible' })
    expect((await dialog.locator('.okr-examples__department.is-active').textContent())?.trim()).toBe('研发')
    await dialog.locator('.el-dialog__headerbtn').click()
    await dialog.waitFor({ state: 'hidden' })
  })

  it('shows the usable lines of a stored list that holds other values', async () => {
    const id = await insert(1, '[{"name":"能读的目标"},3,null,"文字",[1],{"name":"能读的结果"},{"name":"第二个结果"}]')
    await openBoard()
    expect(await card(id).locator('.okr-card__name--objective').textContent()).toBe('能读的目标')
    expect(await card(id).locator('.okr-card__line--key-result .okr-card__name').allTextContents()).toEqual(['能读的结果', '第二个结果'])
    expect(await card(id).locator('.okr-card__weight').allTextContents()).toEqual(['33%', '33%', '33%'])
  })

  it('loads the stored list again when the service refuses a change', async () => {
    const gone = await insert(1, [{ name: '别处已删除' }, { name: 'a' }, { name: 'b' }])
    const kept = await insert(1, [{ name: '还在' }, { name: 'a' }, { name: 'b' }])
    await openBoard()
    // Deleted elsewhere only once the board shows it.
    await card(gone).waitFor()
    await call('/web/deleteOkrs', { id: gone })
    await card(gone).locator('.okr-card__complete').click()
    await poll(() => card(gone).count()).toBe(0)
    expect((await card(kept).locator('.okr-card__badge').textContent())?.trim()).toBe('O1 业务目标')
  })
})
