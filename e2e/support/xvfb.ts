// A private X server for the desktop tests, on a display number Xvfb picks.
import { spawn, execFile } from 'node:child_process'
import { promisify } from 'node:util'
import { stopProcess } from './processes'

const run = promisify(execFile)

export interface Display { display: string; stop: () => Promise<void> }

export async function startXvfb(size = '1600x1000x24'): Promise<Display> {
  const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', size, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  })
  const number = await new Promise<string>((resolve, reject) => {
    let text = ''
    const timer = setTimeout(() => reject(new Error('Xvfb did not start')), 15_000)
    proc.stdio[3]!.on('data', (d: Buffer) => {
      text += d
      if (text.includes('\n')) { clearTimeout(timer); resolve(text.trim()) }
    })
    proc.on('exit', (code) => { clearTimeout(timer); reject(new Error(`Xvfb exited with ${code}`)) })
  })
  return { display: `:${number}`, stop: () => stopProcess(proc) }
}

/** Runs an X client (xdotool, xprop, xwininfo, import) on the given display. */
export async function x11(display: string, command: string, args: string[]): Promise<string> {
  const { stdout } = await run(command, args, { env: { ...process.env, DISPLAY: display } })
  return stdout
}

/** Polls until `probe` resolves to a value, or fails after `timeoutMs`. */
export async function waitFor<T>(probe: () => Promise<T | undefined>, what: string, timeoutMs = 20_000): Promise<T> {
  const end = Date.now() + timeoutMs
  let last: unknown
  while (Date.now() < end) {
    try {
      const value = await probe()
      if (value !== undefined) return value
    } catch (e) { last = e }
    await new Promise((r) => setTimeout(r, 200))
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last}` : ''}`)
}
