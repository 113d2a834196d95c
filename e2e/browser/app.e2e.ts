import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchBrowser, type TestBrowser } from '../support/browser'
import { startStack, type Stack } from '../support/stack'

describe('browser mode', () => {
  let stack: Stack
  let browser: TestBrowser
  beforeAll(async () => {
    stack = await startStack()
    browser = await launchBrowser()
  })
  afterAll(async () => {
    await browser?.close()
    await stack?.stop()
  })

  it('serves the web application, which mounts and sees the service address', async () => {
    const page = await browser.newPage()
    await page.goto(stack.host.secretUrl)
    await page.waitForSelector('#app *')
    const config = await page.evaluate(() => (window as any).__LUMENO_CONFIG__)
    expect(config.serviceUrl).toBe(stack.service.url)
  })

  it('the service answers its health check', async () => {
    const res = await fetch(`${stack.service.url}/healthz`)
    expect(res.status).toBe(200)
  })
})
