// Browser mode against a page on another local port: every port of
// 127.0.0.1 is the same site, so the host's SameSite cookie goes along with
// that page's requests. The host must still refuse every call and the event
// stream that do not come from its own origin as JSON.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { createServer, type Server } from 'node:http'
import type { AddressInfo } from 'node:net'
import type { Page } from 'playwright-core'
import { launchBrowser, type TestBrowser } from '../support/browser'
import { callId } from '../support/bindings'
import { startBrowserHost, type BrowserHost } from '../support/stack'

const ids = {
  SetAuthToken: callId('WidgetService', 'SetAuthToken'),
  GetAuthToken: callId('WidgetService', 'GetAuthToken'),
  SetAutostartEnabled: callId('AppService', 'SetAutostartEnabled'),
  IsAutostartEnabled: callId('AppService', 'IsAutostartEnabled'),
  SetWidgetAlpha: callId('WidgetService', 'SetWidgetAlpha'),
  GetWidgetAlpha: callId('WidgetService', 'GetWidgetAlpha'),
}

/** The attacker's page: every request a page of another origin can make without a preflight. */
function attackerPage(host: string): string {
  const call = (id: number, args: unknown[]) => JSON.stringify({ id, args })
  return `<!doctype html><meta charset="utf-8"><title>attacker</title>
<form id="form" method="POST" action="${host}/__bound/call" enctype="text/plain" target="sink">
  <input name='${call(ids.SetWidgetAlpha, ['todo', 0.3]).slice(0, -1)},"x":"' value='"}'>
</form>
<iframe name="sink"></iframe>
<script>
window.attack = async () => {
  const results = {}
  const post = (body, init) => fetch('${host}/__bound/call', { method: 'POST', credentials: 'include', body, ...init })
    .then((r) => r.type === 'opaque' ? 'opaque' : r.status).catch((e) => 'blocked')
  results.token = await post('${call(ids.SetAuthToken, ['stolen'])}', { mode: 'no-cors' })
  results.autostart = await post('${call(ids.SetAutostartEnabled, [true])}',
    { mode: 'no-cors', headers: { 'Content-Type': 'application/json' } })
  results.cors = await post('${call(ids.SetAutostartEnabled, [true])}', { headers: { 'Content-Type': 'application/json' } })
  results.stream = await new Promise((resolve) => {
    const stream = new EventSource('${host}/__bound/events', { withCredentials: true })
    stream.onopen = () => { stream.close(); resolve('open') }
    stream.onerror = () => { stream.close(); resolve('refused') }
  })
  await new Promise((resolve) => {
    document.querySelector('iframe').onload = resolve
    document.getElementById('form').submit()
  })
  return results
}
</script>`
}

describe('browser mode against a page on another local port', () => {
  let host: BrowserHost
  let browser: TestBrowser
  let ownTab: Page
  let attacker: Server
  let attackerUrl: string

  const call = (id: number, args: unknown[]) => ownTab.evaluate(async ({ id, args }) => {
    const res = await fetch('/__bound/call', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ id, args }),
    })
    return res.json()
  }, { id, args })

  beforeAll(async () => {
    host = await startBrowserHost('http://127.0.0.1:9')
    browser = await launchBrowser()
    ownTab = await browser.newPage()
    await ownTab.goto(host.secretUrl)
    attacker = createServer((_req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' })
      res.end(attackerPage(host.url))
    })
    await new Promise<void>((resolve) => attacker.listen(0, '127.0.0.1', resolve))
    attackerUrl = `http://127.0.0.1:${(attacker.address() as AddressInfo).port}/`
  })
  afterAll(async () => {
    await browser?.close()
    await host?.stop()
    await new Promise((resolve) => attacker?.close(resolve))
  })

  it('changes nothing for the attacker, while the own tab works', async () => {
    expect(await call(ids.SetAuthToken, ['signed-in-token'])).toEqual({ result: null })

    const page = await browser.newPage()
    await page.goto(attackerUrl)
    const results = await page.evaluate(() => (window as unknown as { attack: () => Promise<unknown> }).attack())
    // no-cors answers are opaque to the page; the CORS request fails its preflight.
    expect(results).toEqual({ token: 'opaque', autostart: 'opaque', cors: 'blocked', stream: 'refused' })
    await page.close()

    expect(await call(ids.GetAuthToken, [])).toEqual({ result: 'signed-in-token' })
    expect(await call(ids.IsAutostartEnabled, [])).toEqual({ result: false })
    expect(await call(ids.GetWidgetAlpha, ['todo'])).toEqual({ result: 1 })
  })

  it('answers the forged requests 403 and a call that is not JSON 415', async () => {
    const forged = await fetch(`${host.url}/__bound/call`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Origin: attackerUrl.slice(0, -1), Cookie: await cookie() },
      body: JSON.stringify({ id: ids.GetAuthToken, args: [] }),
    })
    expect(forged.status).toBe(403)
    const form = await ownTab.evaluate(async (id) => {
      const res = await fetch('/__bound/call', { method: 'POST', body: JSON.stringify({ id, args: [] }) })
      return res.status
    }, ids.GetAuthToken)
    expect(form).toBe(415)
  })

  async function cookie(): Promise<string> {
    const cookies = await browser.context.cookies(host.url)
    return cookies.map((c) => `${c.name}=${c.value}`).join('; ')
  }
})
