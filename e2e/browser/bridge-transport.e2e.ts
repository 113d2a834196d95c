// Browser mode's transport: bound calls over POST /__bound/call and host
// events over server-sent events, both only for the tab that came in with
// the per-run secret.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { launchBrowser, type TestBrowser } from '../support/browser'
import { calls } from '../support/bindings'
import { startBrowserHost, type BrowserHost } from '../support/stack'

const { ListWidgets, NotifyDataChanged } = calls
const json = { 'Content-Type': 'application/json' }

describe('browser-mode transport', () => {
  let host: BrowserHost
  let browser: TestBrowser
  let page: Page

  beforeAll(async () => {
    host = await startBrowserHost('http://127.0.0.1:9')
    browser = await launchBrowser()
    page = await browser.newPage()
    await page.goto(host.secretUrl)
  })
  afterAll(async () => {
    await browser?.close()
    await host?.stop()
  })

  it('refuses bound calls and the event stream without the secret cookie', async () => {
    const call = await fetch(`${host.url}/__bound/call`, {
      method: 'POST', headers: json, body: JSON.stringify({ id: ListWidgets, args: [] }),
    })
    expect(call.status).toBe(403)
    expect((await fetch(`${host.url}/__bound/events`)).status).toBe(403)
    const forged = await fetch(`${host.url}/__bound/call`, {
      method: 'POST', headers: { ...json, cookie: 'lumeno_key=0000' }, body: JSON.stringify({ id: ListWidgets, args: [] }),
    })
    expect(forged.status).toBe(403)
  })

  it('takes the secret out of the address and keeps it in an HttpOnly cookie', async () => {
    expect(page.url().startsWith(`${host.url}/`)).toBe(true)
    expect(page.url()).not.toContain('k=')
    const cookies = await browser.context.cookies(host.url)
    expect(cookies.find((c) => c.name === 'lumeno_key')).toMatchObject({ httpOnly: true, sameSite: 'Strict' })
    expect(await page.evaluate(() => document.cookie)).not.toContain('lumeno_key')
  })

  it('answers bound calls from the tab in wire form', async () => {
    const answers = await page.evaluate(async (ids) => {
      const call = async (body: unknown) => {
        const res = await fetch('/__bound/call', {
          method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
        })
        return { status: res.status, answer: await res.json() }
      }
      return [await call({ id: ids.ListWidgets, args: [] }), await call({ id: 7, args: [] })]
    }, { ListWidgets })
    expect(answers[0].status).toBe(200)
    expect(answers[0].answer.result.map((w: { kind: string }) => w.kind)).toEqual(['todo', 'pomodoro', 'memo'])
    expect(answers[1]).toEqual({ status: 200, answer: { error: 'unknown call id 7' } })
  })

  it('delivers host events over the stream', async () => {
    const event = await page.evaluate(async (id) => {
      const stream = new EventSource('/__bound/events')
      await new Promise((resolve, reject) => {
        stream.onopen = resolve
        stream.onerror = reject
      })
      const received = new Promise((resolve) => {
        stream.onmessage = (e) => resolve(JSON.parse(e.data))
      })
      await fetch('/__bound/call', {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ id, args: ['todo-widget'] }),
      })
      const value = await received
      stream.close()
      return value
    }, NotifyDataChanged)
    expect(event).toEqual({ name: 'todo:changed', data: null })
  })
})
