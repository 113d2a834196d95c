// The desktop pet in browser mode: our own cat in the bottom-right corner,
// dragged with the 4 px threshold and kept inside the window, chosen in
// "选择宠物", switched off for good, and installed Live2D folders that cannot
// be shown falling back without breaking the page.
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { launchBrowser, type TestBrowser } from '../support/browser'
import { startStack, type Stack } from '../support/stack'
import { registerAccount, signIn } from '../support/session'

const VIEWPORT = { width: 940, height: 700 }
const CLICK_MESSAGES = ['喵～', '摸摸头，好开心！', '要一起专注一会儿吗？']
const shots = process.env.LUMENO_SHOTS

describe('desktop pet', () => {
  let stack: Stack
  let browser: TestBrowser
  let page: Page
  const warnings: string[] = []
  const pageErrors: string[] = []
  const requests: string[] = []
  // The Live2D library's own chunks: loaded only once a Live2D model with its runtime is shown.
  const live2dLibrary = () => requests.filter((url) => /\/assets\/cubism[24]\.[^/]*\.js$/.test(url))

  beforeAll(async () => {
    stack = await startStack()
    // Three installed folders: one empty, one with a broken model file, and
    // one with a sound model file but no Live2D runtime installed beside it.
    const live2d = join(stack.service.dataDir, 'live2d')
    mkdirSync(join(live2d, 'empty'), { recursive: true })
    mkdirSync(join(live2d, 'broken'), { recursive: true })
    writeFileSync(join(live2d, 'broken', 'model.json'), '{"model": broken')
    mkdirSync(join(live2d, 'no-runtime'), { recursive: true })
    writeFileSync(
      join(live2d, 'no-runtime', 'no-runtime.model3.json'),
      JSON.stringify({ Version: 3, FileReferences: { Moc: 'no-runtime.moc3', Textures: ['texture_00.png'] } }),
    )
    browser = await launchBrowser()
    page = await browser.newPage()
    await page.setViewportSize(VIEWPORT)
    page.on('console', (m) => {
      if (m.type() === 'warning') warnings.push(m.text())
    })
    page.on('pageerror', (e) => pageErrors.push(String(e)))
    page.on('request', (r) => requests.push(r.url()))
    await registerAccount(stack.service.url, 'pet-user', 'Pet-pw1')
    await signIn(page, stack, 'pet-user', 'Pet-pw1')
  })
  afterAll(async () => {
    await browser?.close()
    await stack?.stop()
  })

  const pet = () => page.locator('.lumeno-pet')
  const tip = () => page.locator('.lumeno-pet__tip')
  const box = async () => (await pet().boundingBox())!

  async function dragBy(dx: number, dy: number) {
    const b = await box()
    const x = b.x + b.width / 2
    const y = b.y + b.height / 2
    await page.mouse.move(x, y)
    await page.mouse.down()
    await page.mouse.move(x + dx / 2, y + dy / 2, { steps: 4 })
    await page.mouse.move(x + dx, y + dy, { steps: 4 })
    await page.mouse.up()
  }

  it('appears in the bottom-right corner within 5 s with its welcome tip', async () => {
    await tip().filter({ hasText: '你好，我是黑猫！' }).waitFor({ state: 'visible', timeout: 5000 })
    const b = await box()
    expect(b.x + b.width).toBeGreaterThan(VIEWPORT.width - 40)
    expect(b.y + b.height).toBeGreaterThan(VIEWPORT.height - 40)
    expect(await pet().locator('[data-pet-figure]').getAttribute('aria-label')).toBe('黑猫')
    if (shots) await page.screenshot({ path: join(shots, 'pet-main-window.png') })
  })

  it('lets clicks through the empty corner of its box to the control below, and is not moved by them', async () => {
    const b = await box()
    const corner = { x: b.x + 12, y: b.y + 12 }
    // A page control under the pet's top-left corner, where nothing is drawn.
    await page.evaluate(({ x, y }) => {
      const button = document.createElement('button')
      button.id = 'under-pet'
      button.textContent = '下一页'
      Object.assign(button.style, { position: 'fixed', left: `${x - 10}px`, top: `${y - 10}px`, width: '60px', height: '24px', zIndex: '10' })
      button.addEventListener('click', () => (button.dataset.clicked = String(Number(button.dataset.clicked ?? 0) + 1)))
      document.body.appendChild(button)
    }, corner)
    expect(await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.id, corner)).toBe('under-pet')
    await page.mouse.click(corner.x, corner.y)
    expect(await page.locator('#under-pet').getAttribute('data-clicked')).toBe('1')
    // A press there that moves on is the page's, never a drag of the pet.
    await page.mouse.move(corner.x, corner.y)
    await page.mouse.down()
    await page.mouse.move(corner.x - 80, corner.y - 40, { steps: 5 })
    await page.mouse.up()
    expect(await box()).toEqual(b)
    // The drawn cat itself still takes the pointer.
    expect(await page.evaluate(({ x, y }) => !!document.elementFromPoint(x, y)?.closest('[data-pet-figure]'), { x: b.x + b.width / 2, y: b.y + b.height / 2 })).toBe(true)
    await page.locator('#under-pet').evaluate((e) => e.remove())
  })

  it('a 3 px press is a click on the cat, not a drag', async () => {
    const before = await box()
    await dragBy(3, 3)
    await expect.poll(() => tip().textContent()).toSatisfy((t) => CLICK_MESSAGES.includes(String(t)))
    expect(await box()).toEqual(before)
  })

  it('a 200 px drag moves it 200 px, and a drag past the edges stops flush', async () => {
    const start = await box()
    await dragBy(-200, 0)
    const moved = await box()
    expect(moved.x).toBeCloseTo(start.x - 200, 0)
    expect(moved.y).toBeCloseTo(start.y, 0)

    await dragBy(-2000, -2000)
    const corner = await box()
    expect(corner.x).toBeCloseTo(0, 0)
    expect(corner.y).toBeCloseTo(0, 0)

    await dragBy(3000, 3000)
    const far = await box()
    expect(far.x + far.width).toBeCloseTo(VIEWPORT.width, 0)
    expect(far.y + far.height).toBeCloseTo(VIEWPORT.height, 0)

    // A smaller window pulls the pet back inside.
    await page.setViewportSize({ width: 800, height: 600 })
    await expect.poll(async () => (await box()).x + (await box()).width).toBeLessThanOrEqual(800.5)
    await page.setViewportSize(VIEWPORT)
  })

  it('its menu plays a motion and puts it to sleep', async () => {
    await pet().hover()
    await page.getByRole('button', { name: '播放动作' }).click()
    await pet().locator('.cat--motion').waitFor()
    await page.getByRole('button', { name: '休眠' }).click()
    await pet().locator('.cat--sleep').waitFor()
    await pet().locator('[data-pet-figure]').click()
    await pet().locator('.cat--idle').waitFor()
  })

  async function openPicker() {
    await page.locator('.side-bar__avatar').click()
    await page.locator('.side-bar__menu li', { hasText: '选择宠物' }).click()
    const dialog = page.locator('.el-dialog', { hasText: '选择宠物' })
    await dialog.waitFor({ state: 'visible' })
    return dialog
  }

  async function closeDialog(dialog: ReturnType<Page['locator']>) {
    await dialog.waitFor({ state: 'hidden' })
  }

  it('the picker finds our pets, and "确定" stores petModel and changes the pet', async () => {
    const dialog = await openPicker()
    await expect.poll(() => dialog.locator('.pet-picker__count').textContent()).toBe('共 5 个可选模型')
    await expect.poll(() => dialog.locator('.pet-cell').evaluateAll((cells) => cells.map((c) => c.getAttribute('data-key')))).toEqual([
      'cat-black',
      'cat-white',
      'broken',
      'empty',
      'no-runtime',
    ])
    if (shots) await page.screenshot({ path: join(shots, 'pet-picker.png') })
    await dialog.locator('input[name=pet-search]').fill('猫')
    await expect.poll(() => dialog.locator('.pet-cell__name').allTextContents()).toEqual(['黑猫', '白猫'])
    await dialog.locator('input[name=pet-search]').fill('狗')
    await dialog.getByText('没有匹配的宠物').waitFor()
    expect(await dialog.locator('.pet-picker__count').textContent()).toBe('共 5 个可选模型')
    await dialog.locator('input[name=pet-search]').fill('white')
    await dialog.locator('.pet-cell[data-key="cat-white"]').click()
    await dialog.getByRole('button', { name: '确定' }).click()
    await closeDialog(dialog)

    expect(await page.evaluate(() => localStorage.getItem('petModel'))).toBe('cat-white')
    await tip().filter({ hasText: '你好，我是白猫！' }).waitFor()
    expect(await pet().locator('[data-pet-figure]').getAttribute('aria-label')).toBe('白猫')
  })

  it.each(['empty', 'no-runtime', 'broken'])('choosing the Live2D folder "%s" falls back and keeps the current pet', async (key) => {
    warnings.length = 0
    requests.length = 0
    const dialog = await openPicker()
    await dialog.locator(`.pet-cell[data-key="${key}"]`).click()
    await dialog.getByRole('button', { name: '确定' }).click()
    await closeDialog(dialog)
    await expect.poll(() => warnings.some((w) => w.includes('[l2d-widget]') && w.includes('已降级'))).toBe(true)
    expect(await pet().count()).toBe(1)
    expect(await pet().locator('[data-pet-figure]').getAttribute('aria-label')).toBe('白猫')
    expect(pageErrors).toEqual([])
    // The runtime is asked for only from the service's live2d/ folder, and
    // without it the library is never loaded.
    const runtime = `${stack.service.url}/live2d/live2dcubismcore.min.js`
    expect(requests.filter((url) => url.endsWith('.min.js'))).toEqual(key === 'no-runtime' ? [runtime] : [])
    expect(live2dLibrary()).toEqual([])
    // The page goes on working.
    await page.locator('.side-bar__avatar').click()
    await page.locator('.side-bar__menu li', { hasText: '选择宠物' }).waitFor({ state: 'visible' })
    await page.keyboard.press('Escape')
  })

  it('a stored model that cannot be shown starts our black cat after a reload', async () => {
    expect(await page.evaluate(() => localStorage.getItem('petModel'))).toBe('broken')
    await page.reload()
    await tip().filter({ hasText: '你好，我是黑猫！' }).waitFor({ timeout: 10_000 })
    expect(pageErrors).toEqual([])
  })

  it('the settings switch removes the pet, a reload keeps it off, and on again it shows the stored model', async () => {
    await page.evaluate(() => localStorage.setItem('petModel', 'cat-white'))
    const settings = page.locator('.el-dialog.settings')
    async function flipSwitch() {
      await page.locator('.side-bar__avatar').click()
      await page.locator('.side-bar__entries li:visible', { hasText: '设置' }).click()
      await settings.waitFor({ state: 'visible' })
      await settings.locator('.settings__section[data-section="personal"]').click()
      await settings.locator('[data-switch="pet"] .el-switch').click()
      await settings.locator('.el-dialog__headerbtn').click()
      await settings.waitFor({ state: 'hidden' })
    }
    await flipSwitch()
    await expect.poll(() => pet().count()).toBe(0)

    await page.reload()
    await page.locator('.side-bar__avatar').waitFor()
    await page.waitForTimeout(2000)
    expect(await pet().count()).toBe(0)

    await flipSwitch()
    await tip().filter({ hasText: '你好，我是白猫！' }).waitFor({ timeout: 5000 })
    expect(pageErrors).toEqual([])
  })
})
