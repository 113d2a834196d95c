// Stopping: a termination request (a logout, systemctl, a package upgrade)
// ends the host as "退出" does, with exit status 0 — on the desktop once its
// main window is up and while it is still starting, and in browser mode —
// and the widget state file keeps what was stored. Further requests while
// the host ends change nothing.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { spawn, type ChildProcess } from 'node:child_process'
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { binDir, tempDir } from '../support/processes'
import { findWindows, startDesktop, type Desktop } from '../support/desktop'
import { calls } from '../support/bindings'
import { startBrowserHost, type BrowserHost } from '../support/stack'
import { waitFor } from '../support/xvfb'

interface Ended { code: number | null; signal: NodeJS.Signals | null }

/** Resolves with how `proc` ended. */
function ended(proc: ChildProcess): Promise<Ended> {
  if (proc.exitCode !== null || proc.signalCode !== null) {
    return Promise.resolve({ code: proc.exitCode, signal: proc.signalCode })
  }
  return new Promise((resolve) => proc.once('exit', (code, signal) => resolve({ code, signal })))
}

/**
 * Sends SIGTERM, then again every 50 ms until the process is gone, so that
 * all but the first arrive while it is ending. Resolves with how it ended.
 */
async function terminate(proc: ChildProcess): Promise<Ended> {
  const done = ended(proc)
  proc.kill('SIGTERM')
  const again = setInterval(() => { if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGTERM') }, 50)
  // A host that does not end by itself is killed, and the test fails on the signal.
  const kill = setTimeout(() => proc.kill('SIGKILL'), 20_000)
  try {
    return await done
  } finally {
    clearInterval(again)
    clearTimeout(kill)
  }
}

/** Whether the process has a handler for SIGTERM (the SigCgt mask in /proc). */
function catchesSigterm(pid: number): boolean {
  let status: string
  try { status = readFileSync(`/proc/${pid}/status`, 'utf8') } catch { return false }
  const caught = status.match(/^SigCgt:\s*([0-9a-f]+)/m)
  return caught !== null && (BigInt('0x' + caught[1]) & (1n << 14n)) !== 0n // SIGTERM is signal 15: bit 14
}

/** Pids of the processes whose parent is `pid` (the host's web processes). */
function childrenOf(pid: number): number[] {
  const children: number[] = []
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      // Fields after the command's closing parenthesis: state, then the parent's pid.
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8')
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid) children.push(Number(entry))
    } catch { /* gone meanwhile */ }
  }
  return children
}

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0)
    return true
  } catch {
    return false
  }
}

// A state file as an earlier run left it: a widget's place and settings and
// a record a page stored under a kind of its own.
const keptState = JSON.stringify({
  calendar: { open: false, x: 0, y: 0, width: 0, height: 0, pinned: true, hasPos: false, alpha: 0 },
  todo: { open: false, x: 200, y: 150, width: 300, height: 420, pinned: false, hasPos: true, alpha: 0.5 },
}, null, 2)

describe('stopping the desktop host', () => {
  let desktop: Desktop
  const homes: { path: string; remove: () => void }[] = []
  const running: ChildProcess[] = []

  /** Starts the host on the desktop with the state file above; no driver, so that its exit status is ours. */
  function startHost(): { proc: ChildProcess; home: string; stateFile: string; output: () => string } {
    const home = tempDir('stop-home')
    homes.push(home)
    const stateFile = join(home.path, 'Lumeno', 'widgets.json')
    mkdirSync(join(home.path, 'Lumeno'), { recursive: true })
    writeFileSync(stateFile, keptState)
    const proc = spawn(join(binDir, 'lumeno'), [], {
      env: {
        ...process.env, DISPLAY: desktop.display, HOME: home.path, XDG_CONFIG_HOME: home.path,
        LUMENO_SERVICE_URL: 'http://127.0.0.1:9', ASAN_OPTIONS: 'detect_leaks=0',
      },
      stdio: ['ignore', 'ignore', 'pipe'],
    })
    running.push(proc)
    let out = ''
    proc.stderr!.on('data', (d) => { out = (out + d).slice(-20_000) })
    return { proc, home: home.path, stateFile, output: () => out }
  }

  beforeAll(async () => { desktop = await startDesktop() })
  afterAll(async () => {
    for (const proc of running) if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGKILL')
    await desktop?.stopAll()
    for (const home of homes) home.remove()
  })

  it('closes its windows on SIGTERM and exits 0, the widget state kept', async () => {
    const host = startHost()
    // The machine may be busy with other builds: the first start gets time.
    await waitFor(async () => (await findWindows(desktop.display, '^Lumeno$'))[0], 'the main window', 45_000)
    // The web processes have started by the time the page is shown.
    const webProcesses = await waitFor(async () => {
      const children = childrenOf(host.proc.pid!)
      return children.length ? children : undefined
    }, 'the web processes')

    const how = await terminate(host.proc)
    expect(how, host.output()).toEqual({ code: 0, signal: null })
    expect(host.output()).toContain('[shell] 收到 SIGTERM，退出')
    expect(await findWindows(desktop.display, '^Lumeno$')).toEqual([])
    // Its web processes go with it.
    await waitFor(async () => (webProcesses.some(alive) ? undefined : true), 'the web processes to end')
    // "退出" saves nothing: the file is as the run found it.
    expect(readFileSync(host.stateFile, 'utf8')).toBe(keptState)
    expect(readdirSync(join(host.home, 'Lumeno')).filter((name) => name.endsWith('.tmp'))).toEqual([])
  })

  it('exits 0 on SIGTERM while it is still starting', async () => {
    const host = startHost()
    // The request is sent as soon as the host catches SIGTERM, which it does
    // before anything that takes time: it has no web process yet, nor a window.
    const pid = host.proc.pid!
    const end = Date.now() + 45_000
    while (!catchesSigterm(pid)) {
      expect(alive(pid) && Date.now() < end, 'the host to catch SIGTERM').toBe(true)
      await new Promise((r) => setTimeout(r, 5))
    }
    expect(childrenOf(pid)).toEqual([])
    expect(await findWindows(desktop.display, '^Lumeno$')).toEqual([])

    const how = await terminate(host.proc)
    expect(how, host.output()).toEqual({ code: 0, signal: null })
    expect(readFileSync(host.stateFile, 'utf8')).toBe(keptState)
  })
})

describe('stopping the host in browser mode', () => {
  let host: BrowserHost

  beforeAll(async () => {
    host = await startBrowserHost('http://127.0.0.1:9', { ASAN_OPTIONS: 'detect_leaks=0' })
  })
  afterAll(async () => { await host?.stop() })

  it('exits 0 on SIGTERM, keeping what the page stored', async () => {
    const secret = new URL(host.secretUrl).searchParams.get('k')!
    const call = async (id: number, args: unknown[]) => {
      const res = await fetch(`${host.url}/__bound/call`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', cookie: `lumeno_key=${secret}` },
        body: JSON.stringify({ id, args }),
      })
      return res.json()
    }
    expect(await call(calls.SetWidgetPinned, ['memo', false])).toEqual({ result: null })
    expect(await call(calls.SetWidgetAlpha, ['memo', 0.4])).toEqual({ result: null })
    // A kind the state file may not hold is refused in the call's answer.
    expect(await call(calls.SetWidgetPinned, ['', true])).toEqual({ error: 'invalid widget kind: empty' })

    const how = await terminate(host.proc)
    expect(how, host.output()).toEqual({ code: 0, signal: null })
    const file = join(host.home, 'Lumeno', 'widgets.json')
    expect(existsSync(file)).toBe(true)
    expect(JSON.parse(readFileSync(file, 'utf8')).memo).toMatchObject({ pinned: false, alpha: 0.4 })
  })
})
