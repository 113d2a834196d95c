// The desktop window on a task service whose self-signed certificate the user
// trusted: the host checks the address, the web view is allowed that one
// certificate, and the choice and the trust hold after a restart.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { tempDir } from '../support/processes'
import { findWindows, startDesktop, type Desktop } from '../support/desktop'
import { callId } from '../support/bindings'
import { Session, startDriver, type Driver } from '../support/webdriver'
import { startService, type Service } from '../support/stack'
import { selfSigned, type CertificateFiles } from '../support/certificates'
import { waitFor } from '../support/xvfb'

const server = {
  GetServer: callId('ServerService', 'GetServer'),
  CheckServer: callId('ServerService', 'CheckServer'),
  SetServer: callId('ServerService', 'SetServer'),
}

describe('the desktop window on a service with a self-signed certificate', () => {
  let desktop: Desktop
  let driver: Driver
  let session: Session
  let service: Service
  let self: CertificateFiles
  const home = tempDir('desktop-server-home')
  const certs = tempDir('desktop-certs')

  async function startHost() {
    driver = await startDriver({
      DISPLAY: desktop.display, HOME: home.path, XDG_CONFIG_HOME: home.path,
      LUMENO_SERVICE_URL: '', ASAN_OPTIONS: 'detect_leaks=0',
    })
    session = await Session.start(driver)
    await waitFor(async () => (await findWindows(desktop.display, '^Lumeno$'))[0], 'the main window', 45_000)
    await session.switchToWindow('main')
  }

  async function stopHost() {
    await session?.end()
    await driver?.stop()
  }

  function fetchHealth() {
    return session.executeAsync(`
      try {
        const res = await fetch(window.__LUMENO_CONFIG__.serviceUrl + '/healthz')
        return { status: res.status, serviceUrl: window.__LUMENO_CONFIG__.serviceUrl }
      } catch (e) {
        return { failed: String(e), serviceUrl: window.__LUMENO_CONFIG__.serviceUrl }
      }`)
  }

  beforeAll(async () => {
    self = selfSigned(certs.path, 'desktop-home', ['IP:127.0.0.1'])
    desktop = await startDesktop()
    service = await startService({ tls: self })
    await startHost()
  })
  afterEach((context) => {
    if (context.task.result?.state === 'fail') console.error(driver.output().slice(-4000))
  })
  afterAll(async () => {
    await stopHost()
    await service?.stop()
    await desktop?.stopAll()
    home.remove()
    certs.remove()
  })

  it('shows the certificate the system does not trust, and keeps the address only once its fingerprint is confirmed', async () => {
    const check = (await session.boundCall(server.CheckServer, [service.url])).result as Record<string, unknown>
    expect(check).toMatchObject({ ok: false, problem: 'unknown-issuer', fingerprint: self.fingerprint })
    const unconfirmed = (await session.boundCall(server.SetServer, [service.url, '', false])).result
    expect(unconfirmed).toMatchObject({ ok: false, problem: 'unknown-issuer' })

    const kept = (await session.boundCall(server.SetServer, [service.url, self.fingerprint, false])).result
    expect(kept).toMatchObject({ ok: true, url: service.url })
    // The window reloads on the new address and reaches it through the allowance.
    const answer = await waitFor(async () => {
      const health = await fetchHealth().catch(() => undefined)
      return health && health.serviceUrl === service.url && health.status ? health : undefined
    }, 'the page on the chosen service', 30_000)
    expect(answer).toEqual({ status: 200, serviceUrl: service.url })
  })

  it('keeps the choice and the trust after a restart', async () => {
    await stopHost()
    await startHost()
    expect((await session.boundCall(server.GetServer, [])).result).toMatchObject({ url: service.url, source: 'user', encrypted: true })
    expect(await fetchHealth()).toEqual({ status: 200, serviceUrl: service.url })
  })
})
