// Starting and stopping the processes a test needs. Every process is ended
// by its own pid when the test is done; nothing is matched by name.
import { spawn, type ChildProcess } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'

export const repoRoot = resolve(import.meta.dirname, '../..')
export const binDir = process.env.LUMENO_BIN_DIR ?? join(repoRoot, 'build/test/bin')

export interface Started {
  proc: ChildProcess
  /** Everything the process wrote, for failure messages. */
  output: () => string
  stop: () => Promise<void>
}

export function tempDir(prefix: string): { path: string; remove: () => void } {
  const path = mkdtempSync(join(tmpdir(), `lumeno-${prefix}-`))
  return { path, remove: () => rmSync(path, { recursive: true, force: true }) }
}

/**
 * Spawns a program and waits until a line of its standard output matches
 * `ready`; resolves with the match.
 */
export async function startProcess(
  command: string,
  args: string[],
  ready: RegExp,
  options: { env?: NodeJS.ProcessEnv; timeoutMs?: number } = {},
): Promise<Started & { match: RegExpMatchArray }> {
  const proc = spawn(command, args, {
    env: { ...process.env, ...options.env },
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  let out = ''
  const output = () => out
  proc.stderr!.on('data', (d) => { out += d })
  const match = await new Promise<RegExpMatchArray>((resolvePromise, reject) => {
    const timer = setTimeout(
      () => reject(new Error(`${command} did not become ready:\n${out}`)),
      options.timeoutMs ?? 40_000,
    )
    proc.stdout!.on('data', (d) => {
      out += d
      const m = out.match(ready)
      if (m) { clearTimeout(timer); resolvePromise(m) }
    })
    proc.on('exit', (code) => {
      clearTimeout(timer)
      reject(new Error(`${command} exited with ${code} before it was ready:\n${out}`))
    })
  })
  const stop = () => stopProcess(proc)
  return { proc, output, stop, match }
}

export function stopProcess(proc: ChildProcess, signal: NodeJS.Signals = 'SIGTERM'): Promise<void> {
  if (proc.exitCode !== null || proc.signalCode !== null) return Promise.resolve()
  return new Promise((resolvePromise) => {
    const kill = setTimeout(() => proc.kill('SIGKILL'), 5_000)
    proc.once('exit', () => { clearTimeout(kill); resolvePromise() })
    proc.kill(signal)
  })
}
