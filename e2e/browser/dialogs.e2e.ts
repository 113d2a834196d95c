// The layout's settings, version, avatar, feedback and contact dialogs in
// browser mode, against the real task service and the host's bound services.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { createHash } from 'node:crypto'
import { existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import type { Page } from 'playwright-core'
import { launchBrowser, type TestBrowser } from '../support/browser'
import { startStack, type Stack } from '../support/stack'
import { registerAccount, signIn } from '../support/session'
import { toastText } from '../support/toasts'

const DOWNLOAD_UPDATE_ID = 1964267315
const TWO_MB = 2 * 1024 * 1024

describe('account and program dialogs', () => {
  let stack: Stack
  let browser: TestBrowser
  let page: Page
  const boundCalls: number[] = []

  beforeAll(async () => {
    stack = await startStack()
    browser = await launchBrowser()
    page = await browser.newPage()
    page.on('request', (request) => {
      if (!request.url().endsWith('/__bound/call')) return
      const body = request.postDataJSON() as { id?: number } | null
      if (typeof body?.id === 'number') boundCalls.push(body.id)
    })
    await registerAccount(stack.service.url, 'dialogs-user', 'Dialogs-pw1')
    await signIn(page, stack, 'dialogs-user', 'Dialogs-pw1')
  }, 120_000)
  // A test that failed with its dialog up must not leave it over the menus
  // the next test (or its retry) clicks. Passing tests leave the dialogs as
  // they are: the settings tests go on in the one dialog.
  afterEach(async ({ task }) => {
    if (task.result?.state !== 'fail') return
    const open = page.locator('.el-overlay-dialog:visible')
    for (let tries = 0; tries < 3 && (await open.count()) > 0; tries++) {
      await page.keyboard.press('Escape')
      await open.first().waitFor({ state: 'hidden', timeout: 2_000 }).catch(() => {})
    }
  })
  afterAll(async () => {
    await browser?.close()
    await stack?.stop()
  })

  async function menuEntry(menu: 'avatar' | 'help', label: string) {
    await page.locator(menu === 'avatar' ? '.side-bar__avatar' : '.side-bar__help').click()
    await page.locator('.side-bar__entries li:visible', { hasText: label }).click()
  }

  const dialog = (name: string) => page.locator(`.el-dialog.${name}`)

  async function closeDialog(name: string) {
    await dialog(name).locator('.el-dialog__headerbtn').click()
    await dialog(name).waitFor({ state: 'hidden' })
  }

  async function dismissToasts() {
    await page.evaluate(() => document.querySelectorAll('.el-message').forEach((el) => el.remove()))
  }

  describe('settings', () => {
    const infoValue = (name: string) =>
      dialog('settings').locator('.settings__info-row', { hasText: name }).locator('dd')

    it('shows the host system information', async () => {
      await menuEntry('avatar', '设置')
      await dialog('settings').waitFor({ state: 'visible' })
      await expect.poll(() => infoValue('应用版本').textContent()).toBe('1.0.4')
      expect(await infoValue('应用名称').textContent()).toBe('Lumeno')
      expect(await infoValue('内存').textContent()).toMatch(/^\d+\.\d GB$/)
    })

    it('start at login switches on and off, and flips back when the host cannot write it', async () => {
      const toggle = dialog('settings').locator('.settings__autostart')
      const entry = join(stack.host.home, 'autostart', 'LumenoPlanner.desktop')
      const isOn = () => toggle.evaluate((el) => el.classList.contains('is-checked'))
      await expect.poll(() => toggle.evaluate((el) => el.classList.contains('is-disabled'))).toBe(false)
      expect(await isOn()).toBe(existsSync(entry))

      if (!(await isOn())) {
        await toggle.click()
        await toastText(page, '已开启开机自启动')
      }
      expect(existsSync(entry)).toBe(true)
      await toggle.click()
      await toastText(page, '已关闭开机自启动')
      expect(existsSync(entry)).toBe(false)
      expect(await isOn()).toBe(false)
      await dismissToasts()

      // A plain file where the autostart folder belongs: the host cannot write the entry.
      const folder = join(stack.host.home, 'autostart')
      rmSync(folder, { recursive: true, force: true })
      writeFileSync(folder, 'not a folder')
      try {
        await toggle.click()
        await toastText(page, '设置开机自启动失败：')
        await expect.poll(isOn).toBe(false)
        await expect.poll(() => toggle.evaluate((el) => el.classList.contains('is-loading'))).toBe(false)
      } finally {
        rmSync(folder, { force: true })
      }
      await dismissToasts()
    })

    it('"检查更新" without a published update says the program is current', async () => {
      await dialog('settings').locator('.settings__check').click()
      await toastText(page, '当前已是最新版本')
      await expect.poll(() => dialog('settings').locator('.settings__update-message').textContent()).toBe('当前已是最新版本')
      await dismissToasts()
    })

    it('a newer release asks first; "稍后" leaves the message and downloads nothing', async () => {
      publishRelease('1.0.5', Buffer.from('the release'), Buffer.from('the release'))
      boundCalls.length = 0
      await dialog('settings').locator('.settings__check').click()
      const box = page.locator('.el-message-box', { hasText: '更新提示' })
      await box.waitFor({ state: 'visible' })
      expect(await box.textContent()).toContain('发现新版本 1.0.5，是否现在下载？')
      await box.locator('button', { hasText: '稍后' }).click()
      await box.waitFor({ state: 'hidden' })
      await expect
        .poll(() => dialog('settings').locator('.settings__update-message').textContent())
        .toBe('发现新版本 1.0.5')
      expect(await dialog('settings').locator('.settings__check').textContent()).toContain('检查更新')
      expect(await page.locator('.el-message--error').count()).toBe(0)
      expect(boundCalls).not.toContain(DOWNLOAD_UPDATE_ID)
    })

    it('switching "OKR管理" off removes its menu item at once and after a reload', async () => {
      const okr = page.locator('.side-menu__item[data-route="N0102"]')
      expect(await okr.count()).toBe(1)
      await dialog('settings').locator('.settings__section[data-section="pages"]').click()
      await dialog('settings').locator('[data-switch="key2"] .el-switch').click()
      await expect.poll(() => okr.count()).toBe(0)
      await closeDialog('settings')
      await page.reload()
      await page.waitForURL(/#\/N0101$/)
      await page.locator('.side-menu__item[data-route="N0101"]').waitFor()
      expect(await okr.count()).toBe(0)
      expect(await page.locator('.side-menu__item[data-route="N0110"]').count()).toBe(1)
    })
  })

  function publishRelease(version: string, served: Buffer, described: Buffer) {
    const releases = join(stack.service.dataDir, 'releases')
    mkdirSync(releases, { recursive: true })
    writeFileSync(join(releases, `lumeno-${version}.bin`), served)
    const manifest = {
      schemaVersion: 1,
      version,
      channel: 'stable',
      notes: '  修复若干问题  \n\n  新增全局搜索  ',
      artifacts: [
        {
          url: `lumeno-${version}.bin`,
          platform: 'linux',
          arch: 'amd64',
          digest: createHash('sha256').update(described).digest('base64'),
        },
      ],
    }
    writeFileSync(join(releases, 'update-manifest.json'), JSON.stringify(manifest))
  }

  describe('versions', () => {
    it('shows the newer release without a release time, and a failed install says so', async () => {
      // The version dialog checks when the layout is created; the page was
      // reloaded after the release was published. The served file does not
      // match its digest, so installing must fail without a restart.
      publishRelease('1.0.5', Buffer.from('tampered'), Buffer.from('the release'))
      await page.reload()
      await page.waitForURL(/#\/N0101$/)
      await menuEntry('help', '检查更新')
      const versions = dialog('versions')
      await versions.waitFor({ state: 'visible' })
      await expect.poll(() => versions.locator('.versions__heading').textContent()).toBe('发现新版本')
      expect((await versions.locator('.versions__line').textContent())!.replace(/\s+/g, '')).toBe('V1.0.4→V1.0.5')
      expect(await versions.locator('.versions__time').textContent()).toBe('—')
      expect(await versions.locator('.versions__notes li').allTextContents()).toEqual(['修复若干问题', '新增全局搜索'])
      await versions.locator('button', { hasText: '立即更新' }).click()
      await versions.waitFor({ state: 'hidden' })
      await toastText(page, '下载失败：')
      expect(await page.locator('.el-message--success', { hasText: '正在重启' }).count()).toBe(0)
      await dismissToasts()
    })
  })

  describe('avatar', () => {
    async function pictureOf(size: number, path = '/utools/wx.jpg'): Promise<Buffer> {
      const jpeg = Buffer.from(await (await fetch(`${stack.service.url}${path}`)).arrayBuffer())
      expect(jpeg.length).toBeLessThan(size)
      // Bytes after the end of a JPEG are ignored by decoders: a real picture of the exact size.
      return Buffer.concat([jpeg, Buffer.alloc(size - jpeg.length)])
    }

    const choose = (name: string, buffer: Buffer, mimeType = 'image/jpeg') =>
      dialog('user-info').locator('input[type=file]').setInputFiles({ name, mimeType, buffer })

    // Three pictures of about 2 MB pass through FileReader and IndexedDB: slow on a busy machine.
    const slowToast = (text: string) => toastText(page, text, 90_000)
    it('accepts exactly 2 MB, refuses one byte more, and a second change works', { timeout: 180_000 }, async () => {
      await menuEntry('avatar', '基本信息')
      await dialog('user-info').waitFor({ state: 'visible' })
      const sideAvatar = page.locator('.side-bar__avatar img')
      expect(await sideAvatar.count()).toBe(0)

      await choose('exact.jpg', await pictureOf(TWO_MB))
      await slowToast('修改成功')
      await sideAvatar.waitFor()
      const first = await sideAvatar.getAttribute('src')
      expect(first).toMatch(/^data:image\/jpeg;base64,/)
      await dismissToasts()

      await choose('big.jpg', await pictureOf(TWO_MB + 1))
      await toastText(page, '文件大小超过2MB限制!')
      expect(await sideAvatar.getAttribute('src')).toBe(first)
      await dismissToasts()

      await choose('text.jpg', Buffer.from('hello'), 'text/plain')
      await toastText(page, '请选择图片文件!')
      await dismissToasts()

      await choose('second.jpg', await pictureOf(TWO_MB - 1, '/utools/1.jpg'))
      await slowToast('修改成功')
      await expect.poll(() => sideAvatar.getAttribute('src')).not.toBe(first)
      expect(await dialog('user-info').locator('.user-info__picture img').getAttribute('src')).toBe(
        await sideAvatar.getAttribute('src'),
      )
      await closeDialog('user-info')
      await dismissToasts()
    })
  })

  describe('feedback and contact', () => {
    it('sends a suggestion of blanks only, closes, and opens empty again', async () => {
      await menuEntry('help', '优化建议')
      const box = dialog('suggestion')
      await box.waitFor({ state: 'visible' })
      const save = box.locator('.suggestion__save')
      expect(await save.isDisabled()).toBe(true)
      await box.locator('textarea').fill('   ')
      const sent = page.waitForRequest((r) => r.url().endsWith('/web/insertSuggestions') && r.method() === 'POST')
      await save.click()
      expect((await sent).postDataJSON()).toEqual({ content: '   ' })
      await toastText(page, '提交成功')
      await box.waitFor({ state: 'hidden' })
      await menuEntry('help', '优化建议')
      await box.waitFor({ state: 'visible' })
      expect(await box.locator('textarea').inputValue()).toBe('')
      expect(await box.locator('textarea').getAttribute('maxlength')).toBe('600')
      await closeDialog('suggestion')
    })

    it('the contact dialog shows the service picture', async () => {
      await menuEntry('help', '反馈问题')
      const box = dialog('wei-xin')
      await box.waitFor({ state: 'visible' })
      const picture = box.locator('img.wei-xin__picture')
      expect(await picture.getAttribute('src')).toBe(`${stack.service.url}/utools/wx.jpg`)
      await expect.poll(() => picture.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBeGreaterThan(0)
      await closeDialog('wei-xin')
    })
  })
})
