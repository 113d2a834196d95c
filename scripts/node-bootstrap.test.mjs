// The build's Node.js does not lean on the system's: scripts/deps.sh runs
// with every PATH directory that holds a node, npm or npx replaced by a copy
// without them, as on a Debian 12 without Node.js, and must still finish
// with the pinned Node.js in build/node. Run after `make deps` (make test
// does), it fetches nothing: npm is told to stay offline. Also the digest
// check that every download passes before it is unpacked.
//   node --test scripts/node-bootstrap.test.mjs
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import { createHash } from 'node:crypto'
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'

const root = resolve(import.meta.dirname, '..')
const nodeDir = join(root, 'build', 'node')
const bootstrap = readFileSync(join(root, 'scripts', 'node-bootstrap.sh'), 'utf8')
const pinned = (name) => bootstrap.match(new RegExp(`^${name}=(\\S+)$`, 'm'))[1]

const scratch = mkdtempSync(join(tmpdir(), 'lumeno-node-bootstrap-'))
process.on('exit', () => rmSync(scratch, { recursive: true, force: true }))

const nodeTools = new Set(['node', 'nodejs', 'npm', 'npx', 'corepack'])

// PATH as it is, less build/node/bin (deps.sh must put it there itself), and
// with each directory holding a Node.js tool swapped for links to all else
// in it: /usr/bin holds the shell tools as well as the system's node.
function pathWithoutSystemNode() {
  return process.env.PATH.split(':').filter((dir) => dir && resolve(dir) !== join(nodeDir, 'bin'))
    .map((dir, i) => {
      let names
      try { names = readdirSync(dir) } catch { return dir }
      if (!names.some((name) => nodeTools.has(name))) return dir
      const copy = join(scratch, `path-${i}`)
      mkdirSync(copy)
      for (const name of names) if (!nodeTools.has(name)) symlinkSync(join(dir, name), join(copy, name))
      return copy
    }).join(':')
}

const run = (command, args, env) => spawnSync(command, args, { cwd: root, env, encoding: 'utf8' })

test('scripts/deps.sh finishes without a system Node.js and leaves the pinned one in build/node', () => {
  const env = { ...process.env, PATH: pathWithoutSystemNode(), npm_config_offline: 'true' }
  for (const tool of ['node', 'npm', 'npx']) {
    assert.notEqual(run('sh', ['-c', `command -v ${tool}`], env).status, 0, `${tool} is still on the stripped PATH`)
  }
  const deps = run('sh', ['scripts/deps.sh'], env)
  assert.equal(deps.status, 0, `deps.sh failed:\n${deps.stdout}${deps.stderr}`)
  assert.doesNotMatch(deps.stdout, /fetching|installing Debian packages/, 'an installed bootstrap was fetched again')

  assert.equal(run(join(nodeDir, 'bin', 'node'), ['--version'], env).stdout.trim(), `v${pinned('NODE_VERSION')}`)
  // npm called by its path runs on the node beside it, not on whatever `node` PATH holds.
  const npm = run(join(nodeDir, 'bin', 'npm'), ['--version'], env)
  assert.equal(npm.status, 0, npm.stderr)
  assert.equal(npm.stdout.trim(), pinned('NPM_VERSION'))
})

test('a download is used only when its sha512 is the pinned one', async (t) => {
  const file = join(scratch, 'download.tgz')
  const content = Buffer.from('the tarball as the registry sent it\n')
  writeFileSync(file, content)
  const sri = (data, algorithm = 'sha512') => `${algorithm}-${createHash(algorithm).update(data).digest('base64')}`
  const good = sri(content)
  const cases = [
    { name: 'the pinned digest', file, integrity: good, ok: true },
    { name: 'one byte changed', file, integrity: sri(Buffer.from('the tarball as the registry sent it!\n')), ok: false },
    { name: 'a truncated digest', file, integrity: good.slice(0, 40), ok: false },
    { name: 'not base64', file, integrity: 'sha512-' + '%'.repeat(88), ok: false },
    { name: 'a weaker algorithm', file, integrity: sri(content, 'sha1'), ok: false },
    { name: 'no digest at all', file, integrity: '', ok: false },
    { name: 'a missing file', file: join(scratch, 'absent.tgz'), integrity: good, ok: false },
  ]
  for (const c of cases) {
    await t.test(c.name, () => {
      const check = run('sh', ['scripts/verify-integrity.sh', c.file, c.integrity], process.env)
      assert.equal(check.status === 0, c.ok, check.stderr)
      if (!c.ok) assert.match(check.stderr, /verify-integrity: /)
    })
  }
})
