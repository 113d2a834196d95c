// Choosing the task service on the sign-in page ("服务器设置"), against real
// services started here: HTTPS with a certificate from a test CA the system
// trusts (SSL_CERT_FILE for the host, the SPKI list for chromium), HTTPS
// with a self-signed certificate, a CA certificate for another host name,
// plain HTTP on another loopback address, a port with nothing behind it and
// an address that is not a task service.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import type { Page } from 'playwright-core'
import { launchBrowser, type TestBrowser } from '../support/browser'
import { startBrowserHost, startService, type BrowserHost, type Service } from '../support/stack'
import { tempDir } from '../support/processes'
import { makeCa, selfSigned, type CertificateFiles } from '../support/certificates'
import { fillSignIn, watchCaptcha } from '../support/signin'
import { freePort } from '../support/webdriver'

describe('choosing the task service', () => {
  const certs = tempDir('certs')
  const home = tempDir('server-choice-home')
  let ca: ReturnType<typeof makeCa>
  let caIssued: CertificateFiles
  let otherName: CertificateFiles
  let self: CertificateFiles
  let selfAgain: CertificateFiles
  let tlsService: Service
  let otherNameService: Service
  let selfService: Service
  let plainService: Service
  let selfPort: number
  let host: BrowserHost
  let browser: TestBrowser
  let page: Page

  const hostEnv = () => ({ SSL_CERT_FILE: ca.cert })

  beforeAll(async () => {
    ca = makeCa(certs.path)
    caIssued = ca.issue('tasks', ['IP:127.0.0.1'])
    otherName = ca.issue('elsewhere', ['DNS:elsewhere.example'])
    self = selfSigned(certs.path, 'home', ['IP:127.0.0.1'])
    selfAgain = selfSigned(certs.path, 'home-again', ['IP:127.0.0.1'])
    tlsService = await startService({ tls: caIssued })
    otherNameService = await startService({ tls: otherName })
    selfPort = await freePort()
    selfService = await startService({ tls: self, listen: `127.0.0.1:${selfPort}` })
    plainService = await startService({ listen: '127.0.0.2:0' })
    host = await startBrowserHost('', hostEnv(), home.path)
    // What a person does once in a browser for a server it should reach.
    browser = await launchBrowser([`--ignore-certificate-errors-spki-list=${[caIssued.spki, self.spki, selfAgain.spki].join(',')}`])
    page = await browser.newPage()
  })
  afterAll(async () => {
    await browser?.close()
    for (const started of [host, tlsService, otherNameService, selfService, plainService]) await started?.stop()
    home.remove()
    certs.remove()
  })

  async function openDialog(url: string = host.secretUrl) {
    await page.goto(url)
    await page.waitForURL(/#\/login$/)
    await page.locator('[data-test=server-settings]').click()
    await expect.poll(() => page.locator('[data-test=server-current]').textContent()).not.toBe('—')
  }

  async function typeAddress(address: string) {
    await page.fill('input[name=server-address]', address)
    await page.locator('[data-test=server-save]').click()
  }

  async function messageShown(): Promise<string> {
    const message = page.locator('[data-test=server-message]')
    await message.waitFor({ timeout: 20_000 })
    return (await message.textContent()) ?? ''
  }

  async function serviceInConfig(): Promise<string> {
    return page.evaluate(() => (window as unknown as { __LUMENO_CONFIG__: { serviceUrl: string } }).__LUMENO_CONFIG__.serviceUrl)
  }

  async function keptAndReloaded(address: string) {
    await page.waitForFunction(
      (expected) => (window as unknown as { __LUMENO_CONFIG__: { serviceUrl: string } }).__LUMENO_CONFIG__.serviceUrl === expected,
      address, { timeout: 20_000 },
    )
    await page.waitForURL(/#\/login$/)
  }

  it.each([
    ['nothing behind it', () => 'http://127.0.0.1:9', '[data-test=server-message]', '无法连接到该地址，请检查地址和网络'],
    ['not a task service', () => host.url, '[data-test=server-message]', '该地址有响应，但不是任务服务'],
    // A certificate for another name may still be the user's own server: the
    // dialog says what is wrong and waits for a confirmation.
    ['a certificate for another host name', () => otherNameService.url, '[data-test=server-trust]', '证书问题：证书属于另一个主机名，与该地址不符'],
  ])('says why an address with %s is not kept, and keeps the old one', async (_, address, shown, text) => {
    await openDialog()
    const before = await page.locator('[data-test=server-current]').textContent()
    await typeAddress(address())
    const said = page.locator(shown)
    await said.waitFor({ timeout: 20_000 })
    expect(await said.textContent()).toContain(text)
    expect(await page.locator('[data-test=server-current]').textContent()).toBe(before)
    expect(await serviceInConfig()).toBe(before)
  })

  it('keeps an HTTPS service whose certificate the system trusts, and the choice survives a restart', async () => {
    await openDialog()
    await typeAddress(tlsService.url)
    await keptAndReloaded(tlsService.url)
    const saved = JSON.parse(readFileSync(join(home.path, 'Lumeno', 'service.json'), 'utf8'))
    expect(saved.url).toBe(tlsService.url)

    await host.stop()
    host = await startBrowserHost('', hostEnv(), home.path)
    await page.goto(host.secretUrl)
    await page.waitForURL(/#\/login$/)
    expect(await serviceInConfig()).toBe(tlsService.url)
    // The new service's captcha is what the page shows.
    await expect.poll(() => page.locator('.sign-in__captcha-image img').count()).toBe(1)
  })

  it('keeps plain HTTP on another loopback address without a warning, and the updater asks that service', async () => {
    await openDialog()
    await typeAddress(plainService.url)
    await keptAndReloaded(plainService.url)
    expect(await page.locator('[data-test=sign-in-insecure]').count()).toBe(0)

    // Only the chosen service publishes this release.
    mkdirSync(join(plainService.dataDir, 'releases'), { recursive: true })
    writeFileSync(join(plainService.dataDir, 'releases', 'update-manifest.json'), JSON.stringify({
      schemaVersion: 1, version: '9.9.9', channel: 'stable', notes: 'only on the chosen service',
      artifacts: [{
        url: 'lumeno-9.9.9.tgz', filetype: 'tgz', platform: 'linux', arch: 'amd64',
        digestAlgo: 'sha256', digest: Buffer.alloc(32).toString('base64'),
      }],
    }))
    const check = await page.evaluate(async () => {
      const answer = await (window as unknown as { bound: { AppService: { CheckUpdate: () => Promise<{ message: string }> } } }).bound.AppService.CheckUpdate()
      return answer.message
    })
    expect(check).toBe('发现新版本 9.9.9')
  })

  it('shows a self-signed certificate\'s fingerprint, trusts it once confirmed, then signs in there', async () => {
    await openDialog()
    await typeAddress(selfService.url)
    const trust = page.locator('[data-test=server-trust]')
    await trust.waitFor({ timeout: 20_000 })
    expect(await trust.textContent()).toContain('证书问题：证书的签发者不受本机信任')
    expect(await page.locator('[data-test=server-fingerprint]').textContent()).toBe(self.fingerprint)
    expect(await serviceInConfig()).toBe(plainService.url)

    await page.locator('[data-test=server-confirm]').click()
    await keptAndReloaded(selfService.url)
    const saved = JSON.parse(readFileSync(join(home.path, 'Lumeno', 'service.json'), 'utf8'))
    expect(saved.trustedCertificates).toEqual([expect.objectContaining({ hostAndPort: `127.0.0.1:${selfPort}`, sha256: self.fingerprint, publicKeySha256: self.spki })])

    // An account on that service, and the real sign-in page.
    const account = `tls${Date.now() % 100000}`
    const registered = await page.evaluate(async ([url, nickname]) => {
      const res = await fetch(`${url}/web/register`, {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ nickname, password: 'Pa55-word!' }),
      })
      return res.status
    }, [selfService.url, account])
    expect(registered).toBe(200)
    const captcha = watchCaptcha(page)
    const answer = captcha.next()
    await page.reload()
    await page.waitForURL(/#\/login$/)
    await fillSignIn(page, account, 'Pa55-word!', await answer)
    await page.locator('.sign-in__submit').click()
    await page.waitForURL(/#\/N0101$/)
  })

  it('refuses the trusted host once it presents another certificate, naming both fingerprints', async () => {
    await selfService.stop()
    selfService = await startService({ tls: selfAgain, listen: `127.0.0.1:${selfPort}` })
    await page.evaluate(() => indexedDB.deleteDatabase('AuthStorage'))
    await openDialog()
    await typeAddress(selfService.url)
    const text = await messageShown()
    expect(text).toContain(`此前信任的证书指纹为 ${self.fingerprint}`)
    expect(text).toContain(`现在出示的证书指纹为 ${selfAgain.fingerprint}`)
    expect(await page.locator('[data-test=server-confirm]').count()).toBe(0)
  })

  it('the environment\'s address wins over the choice, which cannot be changed then', async () => {
    await host.stop()
    host = await startBrowserHost(plainService.url, hostEnv(), home.path)
    await openDialog()
    expect(await serviceInConfig()).toBe(plainService.url)
    expect(await page.locator('[data-test=server-dialog]').textContent()).toContain('由环境变量 LUMENO_SERVICE_URL 指定')
    expect(await page.locator('input[name=server-address]').count()).toBe(0)
    expect(existsSync(join(home.path, 'Lumeno', 'service.json'))).toBe(true)
  })
})
