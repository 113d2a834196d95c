// The page runtime's table of bound operations must be what the host binds.
import { execFile } from 'node:child_process'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { promisify } from 'node:util'
import { describe, expect, it } from 'vitest'
import { binDir, repoRoot } from '../support/processes'

const run = promisify(execFile)

describe('bound operations', () => {
  it('the web application carries exactly the output of lumeno --print-bindings', async () => {
    const { stdout } = await run(join(binDir, 'lumeno'), ['--print-bindings'], { env: { ...process.env, DISPLAY: '' } })
    const host = JSON.parse(stdout)
    const page = JSON.parse(readFileSync(join(repoRoot, 'frontend/src/runtime/bindings.json'), 'utf8'))
    const key = (b: { service: string; operation: string }) => `${b.service}.${b.operation}`
    const sorted = (list: { service: string; operation: string }[]) => [...list].sort((a, b) => key(a).localeCompare(key(b)))
    expect(sorted(page)).toEqual(sorted(host))
  })
})
