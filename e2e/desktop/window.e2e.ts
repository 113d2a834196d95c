import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { join } from 'node:path'
import { binDir, stopProcess, tempDir } from '../support/processes'
import { startXvfb, waitFor, x11, type Display } from '../support/xvfb'
import { spawn, type ChildProcess } from 'node:child_process'

describe('desktop main window', () => {
  let display: Display
  let host: ChildProcess
  const home = tempDir('desktop-home')
  beforeAll(async () => {
    display = await startXvfb()
    host = spawn(join(binDir, 'lumeno'), [], {
      env: { ...process.env, DISPLAY: display.display, HOME: home.path, XDG_CONFIG_HOME: home.path,
             LUMENO_SERVICE_URL: 'http://127.0.0.1:9' },
      stdio: 'ignore',
    })
  })
  afterAll(async () => {
    if (host) await stopProcess(host)
    await display?.stop()
    home.remove()
  })

  it('opens a window titled "Lumeno"', async () => {
    const id = await waitFor(async () => {
      const out = await x11(display.display, 'xdotool', ['search', '--name', '^Lumeno$'])
      return out.trim().split('\n')[0] || undefined
    }, 'the main window')
    expect(id).toMatch(/^\d+$/)
  })
})
