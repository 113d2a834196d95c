// WebKitWebDriver driving the desktop host over plain HTTP (the W3C WebDriver
// protocol). The driver starts `lumeno --automation` itself, with the
// environment the driver was given; every window the host opens is then a
// browsing context the session can switch to.
import { spawn, type ChildProcess } from 'node:child_process'
import { createServer } from 'node:net'
import { join } from 'node:path'
import { binDir, stopProcess } from './processes'
import bindings from '../../frontend/src/runtime/bindings.json'
import { waitFor } from './xvfb'

export async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer()
    server.once('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number }
      server.close(() => resolve(port))
    })
  })
}

export interface Driver {
  url: string
  proc: ChildProcess
  /** What the driver and the host it started wrote to standard error. */
  output: () => string
  stop: () => Promise<void>
}

export async function startDriver(env: NodeJS.ProcessEnv): Promise<Driver> {
  const port = await freePort()
  const proc = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'ignore', 'pipe'],
  })
  // The host's standard error reaches us through the driver; it is read as
  // it comes so that a full pipe never stalls the host.
  let err = ''
  proc.stderr!.on('data', (d) => { err = (err + d).slice(-200_000) })
  const url = `http://127.0.0.1:${port}`
  await waitFor(async () => ((await fetch(`${url}/status`)).ok ? true : undefined), 'WebKitWebDriver')
  return { url, proc, output: () => err, stop: () => stopProcess(proc) }
}

export class WebDriverError extends Error {}

export class Session {
  private constructor(readonly driver: Driver, readonly id: string) {}

  /** Starts the host with `--automation` (and `args`) under this driver. */
  static async start(driver: Driver, args: string[] = []): Promise<Session> {
    const body = {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary: join(binDir, 'lumeno'), args: ['--automation', ...args] },
        },
      },
    }
    const value = await request(driver.url, 'POST', '/session', body)
    return new Session(driver, value.sessionId)
  }

  command(method: string, path: string, body?: unknown): Promise<any> {
    return request(this.driver.url, method, `/session/${this.id}${path}`, body)
  }

  handles(): Promise<string[]> { return this.command('GET', '/window/handles') }
  switchTo(handle: string): Promise<void> { return this.command('POST', '/window', { handle }) }
  navigate(url: string): Promise<void> { return this.command('POST', '/url', { url }) }
  closeWindow(): Promise<string[]> { return this.command('DELETE', '/window') }

  /** Runs a function body in the page and answers its return value. */
  execute<T = any>(script: string, ...args: unknown[]): Promise<T> {
    return this.command('POST', '/execute/sync', { script, args })
  }

  /** Runs an async function body; its promise's value is the answer. */
  executeAsync<T = any>(body: string, ...args: unknown[]): Promise<T> {
    const script = `const done = arguments[arguments.length - 1];
      (async () => { ${body} })().then(done, (e) => done({ thrown: String(e) }))`
    return this.command('POST', '/execute/async', { script, args })
  }

  /** A bound call in wire form from the current window; answers the reply object. */
  boundCall(id: number, args: unknown[]): Promise<{ result?: unknown; error?: string }> {
    return this.executeAsync('return await window.webkit.messageHandlers.lumeno.postMessage(arguments[0])',
      { id, args })
  }

  /** The window name the host gave the current page ("main", "widget-todo", ...). */
  windowName(): Promise<string> { return this.execute('return window.__LUMENO_CONFIG__ && window.__LUMENO_CONFIG__.window') }

  /** Switches to the window whose page has the given name. */
  async switchToWindow(name: string): Promise<string> {
    return waitFor(async () => {
      for (const handle of await this.handles()) {
        await this.switchTo(handle)
        if ((await this.windowName()) === name) return handle
      }
      return undefined
    }, `the window "${name}"`)
  }

  async end(): Promise<void> {
    await request(this.driver.url, 'DELETE', `/session/${this.id}`).catch(() => undefined)
  }
}

async function request(base: string, method: string, path: string, body?: unknown): Promise<any> {
  const res = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  const json = (await res.json()) as { value: any }
  if (!res.ok || (json.value && typeof json.value === 'object' && 'error' in json.value && 'message' in json.value)) {
    throw new WebDriverError(`${method} ${path}: ${JSON.stringify(json.value)}`)
  }
  return json.value
}

/** Call identifiers of the `WidgetService` operations, read from the web application's bindings. */
export const calls: Readonly<Record<string, number>> = Object.fromEntries(
  bindings.filter((b) => b.service === 'WidgetService').map((b) => [b.operation, b.id]),
)
