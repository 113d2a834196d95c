import { it } from 'vitest'
import { execFile } from 'node:child_process'
import { promisify } from 'node:util'
import { tempDir } from '../support/processes'
import { findWindows, geometry, startDesktop } from '../support/desktop'
import { Session, startDriver } from '../support/webdriver'
import { waitFor, x11 } from '../support/xvfb'
const run = promisify(execFile)
it('debug', async () => {
  const home = tempDir('dbg')
  const desktop = await startDesktop()
  const driver = await startDriver({ DISPLAY: desktop.display, HOME: home.path, XDG_CONFIG_HOME: home.path, LUMENO_SERVICE_URL: 'http://127.0.0.1:9', ASAN_OPTIONS: 'detect_leaks=0' })
  const t0 = Date.now(); const log = (m: string) => console.log(((Date.now() - t0) / 1000).toFixed(1), m)
  try {
    const session = await Session.start(driver); log('session')
    const mainId = await waitFor(async () => (await findWindows(desktop.display, '^Lumeno$'))[0], 'main'); log('main ' + mainId)
    await session.switchToWindow('main'); log('switched')
    log(JSON.stringify(await geometry(desktop.display, mainId)))
    await x11(desktop.display, 'import', ['-window', mainId, '/tmp/shelltest/dbg/a.png']); log('import')
    const { stdout } = await run('convert', ['/tmp/shelltest/dbg/a.png', '-format', '%[fx:standard_deviation]', 'info:']); log('sd ' + stdout)
    await x11(desktop.display, 'xdotool', ['windowsize', '--sync', mainId, '400', '300']).catch((e) => log('size err ' + e))
    log('resized ' + JSON.stringify(await geometry(desktop.display, mainId)))
    await new Promise((r) => setTimeout(r, 500))
    await x11(desktop.display, 'xdotool', ['windowsize', mainId, '940', '700'])
    await x11(desktop.display, 'xdotool', ['windowraise', mainId])
    log('raised')
    await new Promise((r) => setTimeout(r, 3000))
    await x11(desktop.display, 'import', ['-window', mainId, '/tmp/shelltest/dbg/b.png']); log('import b')
    await x11(desktop.display, 'import', ['-window', 'root', '/tmp/shelltest/dbg/root.png']); log('import root')
    log(String(await session.execute('return document.querySelector("#app").children.length')))
    log(JSON.stringify(await session.boundCall(3600667914, [])))
    await session.end()
  } finally {
    log(driver.output().slice(-3000))
    await driver.stop(); await desktop.stopAll()
  }
}, 120000)
