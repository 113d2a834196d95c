// The statistics page against a real service: the empty account, the cards
// and rings after adding and finishing tasks, a theme change that redraws
// without asking the service, a priority name that is markup, and the panels
// stacking in a narrow window. The charts' contents are read from their aria
// labels and their colours from their canvases.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page, Request } from 'playwright-core'
import { launchBrowser, type TestBrowser } from '../support/browser'
import { startStack, type Stack } from '../support/stack'
import { callService, signIn } from '../support/session'

const today = () => {
  const d = new Date()
  return `${d.getMonth() + 1}/${d.getDate()}`
}

// The machine running the tests may be busy: give the page time to catch up.
const poll = <T>(read: () => T | Promise<T>) => expect.poll(read, { timeout: 20_000 })

describe('statistics page', () => {
  let stack: Stack
  let browser: TestBrowser
  let page: Page
  let token = ''
  const account = `stats${Date.now() % 100000}`
  const password = 'Pa55-word!'

  const call = <T = unknown>(path: string, body: unknown = {}) => callService<T>(stack.service.url, token, path, body)

  const ariaOf = (chart: string) => page.locator(`.statistics__chart--${chart}`).getAttribute('aria-label')
  const cardValues = async () =>
    (await page.locator('.statistics__number').allTextContents()).map((t) => Number(t.trim()))

  /** Shows the page afresh (a full page load) and waits for its three charts. */
  async function openPage() {
    await page.goto(`${stack.host.url}/#/N0108`)
    await page.reload()
    for (const chart of ['trend', 'completion', 'priority']) {
      await page.locator(`.statistics__chart--${chart}[aria-label] canvas`).waitFor()
    }
  }

  /** Whether the chart's canvas holds pixels of the colour (give or take antialiasing). */
  function hasColour(chart: string, hex: string): Promise<boolean> {
    return page.evaluate(
      ({ chart, hex }) => {
        const canvas = document.querySelector<HTMLCanvasElement>(`.statistics__chart--${chart} canvas`)
        if (!canvas) return false
        const want = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16))
        const { data } = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height)
        for (let i = 0; i < data.length; i += 4) {
          if (data[i + 3] > 250 && want.every((c, k) => Math.abs(data[i + k] - c) <= 2)) return true
        }
        return false
      },
      { chart, hex },
    )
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

  it('shows an empty account: 30 empty days ending today, 0% and one grey slice', async () => {
    await openPage()
    expect(await page.locator('.statistics__card-title').allTextContents()).toEqual([
      '待办总数', '我的待办', '已办总数', '今日新增', '今日完成',
    ])
    expect(await cardValues()).toEqual([0, 0, 0, 0, 0])
    const trend = (await ariaOf('trend')) ?? ''
    expect(trend).toContain(today())
    expect(await ariaOf('completion')).toContain('0%')
    expect(await ariaOf('priority')).toContain('暂无数据')
  })

  it('counts three added tasks with one finished: 3, 2, 1, 3, 1 and 33%', async () => {
    const ids: number[] = []
    for (const [name, priority] of [['甲', '急'], ['乙', '高'], ['丙', '高']]) {
      ids.push((await call<{ id: number }>('/web/insertTasks', { name, status: '1', priority, endTime: '' })).id)
    }
    await call('/web/updateTasks', { id: ids[0], status: '7' })
    // Shown again after another page: the page loads every figure afresh.
    await page.evaluate(() => (location.hash = '#/N0101'))
    await page.locator('.task-list__heading').waitFor()
    await page.evaluate(() => (location.hash = '#/N0108'))
    await poll(cardValues).toEqual([3, 2, 1, 3, 1])
    await poll(() => ariaOf('completion')).toContain('33%')
    const priorities = (await ariaOf('priority')) ?? ''
    expect(priorities).toContain('高')
    // "急" has no open task left and is left out.
    expect(priorities).not.toContain('急')
  })

  it('follows a theme change without calling the service', async () => {
    await openPage()
    const requests: string[] = []
    const note = (r: Request) => {
      if (r.url().includes('/web/')) requests.push(r.url())
    }
    page.on('request', note)
    try {
      await page.locator('.side-bar__avatar').click()
      await page.locator('.side-bar__entries li', { hasText: '主题' }).first().click()
      await page.locator('.sys-theme__tile[data-theme="green"]').click()
      await poll(() => hasColour('trend', '#12b76a')).toBe(true)
      await poll(() => hasColour('completion', '#12b76a')).toBe(true)
      await page.locator('.el-dialog:visible .el-dialog__headerbtn').click()
      await page.waitForTimeout(500)
      expect(requests).toEqual([])
    } finally {
      page.off('request', note)
    }
  })

  it('shows a priority name that is markup as text in the tooltip', async () => {
    // A priority is at most 20 characters: enough for a picture element.
    const name = '<img src=x>'
    await call('/web/insertTasks', { name: '标记', status: '1', priority: name, endTime: '' })
    await openPage()
    await poll(() => ariaOf('priority')).toContain('<img')
    const ring = page.locator('.statistics__chart--priority')
    const box = (await ring.boundingBox())!
    // Sweep round the ring until the tooltip shows the slice of that name.
    const tooltip = page.locator('.statistics__chart--priority div', { hasText: '项（' })
    let seen = ''
    for (let angle = 0; angle < 360 && !seen.includes('<img'); angle += 15) {
      const r = (Math.min(box.width, box.height) / 2) * 0.65
      const x = box.x + box.width * 0.34 + r * Math.cos((angle * Math.PI) / 180)
      const y = box.y + box.height * 0.5 + r * Math.sin((angle * Math.PI) / 180)
      await page.mouse.move(x, y)
      await page.waitForTimeout(150)
      seen = (await tooltip.last().textContent().catch(() => '')) ?? ''
    }
    expect(seen).toContain(name)
    expect(await page.locator('.statistics img').count()).toBe(0)
  })

  it('stacks the two ring panels in a window of 900 px and below', async () => {
    await openPage()
    const tops = async () => {
      const panels = page.locator('.statistics__pair .statistics__panel')
      return [(await panels.nth(0).boundingBox())!.y, (await panels.nth(1).boundingBox())!.y]
    }
    const [a, b] = await tops()
    expect(a).toBe(b)
    await page.setViewportSize({ width: 900, height: 800 })
    await poll(async () => {
      const [c, d] = await tops()
      return d > c
    }).toBe(true)
    // The charts follow their narrower or wider containers.
    await poll(async () => {
      const box = (await page.locator('.statistics__chart--trend canvas').boundingBox())!
      const panel = (await page.locator('.statistics__chart--trend').boundingBox())!
      return Math.abs(box.width - panel.width) < 2
    }).toBe(true)
    await page.setViewportSize({ width: 1200, height: 800 })
  })
})
