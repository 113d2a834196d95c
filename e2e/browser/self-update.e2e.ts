// A release made by scripts/release.sh, served by a real task service,
// installed by a running program through its bound calls: the program that
// comes back after the restart is the new version. A tampered archive and a
// signature by another key are refused, and the old program keeps running.
//
// Builds two executables of the desktop program that carry the public half
// of a throwaway signing key, one after the other in one build folder:
// version A (the project's version), kept aside, then, through the release
// script, version B (the next major version). Between the two only the files
// that hold the version are compiled again.
import { execFile, spawnSync } from 'node:child_process'
import { chmodSync, copyFileSync, cpSync, existsSync, mkdirSync, readFileSync, readdirSync, readlinkSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { promisify } from 'node:util'
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { callId } from '../support/bindings'
import { repoRoot, startProcess, tempDir, type Started } from '../support/processes'
import { startService, type Service } from '../support/stack'

const run = promisify(execFile)

const CheckUpdate = callId('AppService', 'CheckUpdate')
const DownloadUpdate = callId('AppService', 'DownloadUpdate')
const QuitAndInstall = callId('AppService', 'QuitAndInstall')
const GetSystemInfo = callId('AppService', 'GetSystemInfo')

const buildDir = join(repoRoot, process.env.LUMENO_SELFUPDATE_BUILD_DIR ?? 'build/selfupdate')

interface UpdateInfo { ok: boolean; message: string; updateInfo: { version: string } | null }

async function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const server = createServer()
    server.once('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number }
      server.close(() => resolvePort(port))
    })
  })
}

/** The throwaway signing key, kept outside the repository between runs. */
function signingKey(dir: string): string {
  mkdirSync(dir, { recursive: true, mode: 0o700 })
  const key = join(dir, 'key.pem')
  if (!existsSync(key)) {
    const made = spawnSync('openssl', ['genpkey', '-algorithm', 'ed25519', '-out', key])
    if (made.status !== 0) throw new Error(`openssl genpkey failed: ${made.stderr}`)
  }
  chmodSync(key, 0o600)
  return key
}

function publicKey(key: string): string {
  const der = spawnSync('openssl', ['pkey', '-in', key, '-pubout', '-outform', 'DER'])
  if (der.status !== 0) throw new Error(`openssl pkey failed: ${der.stderr}`)
  return der.stdout.subarray(der.stdout.length - 32).toString('base64')
}

function sign(key: string, file: string): string {
  const sig = spawnSync('openssl', ['pkeyutl', '-sign', '-rawin', '-inkey', key, '-in', file])
  if (sig.status !== 0) throw new Error(`openssl pkeyutl failed: ${sig.stderr}`)
  return sig.stdout.toString('base64')
}

/** The pid of the process running the given executable file, if any. */
function pidRunning(executable: string): number | undefined {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const exe = readlinkSync(`/proc/${entry}/exe`)
      if (exe === executable || exe === `${executable} (deleted)`) return Number(entry)
    } catch { /* gone, or not ours */ }
  }
  return undefined
}

async function until<T>(what: string, probe: () => Promise<T | undefined> | T | undefined, timeoutMs = 60_000): Promise<T> {
  const end = Date.now() + timeoutMs
  for (;;) {
    const value = await probe()
    if (value !== undefined) return value
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`)
    await new Promise((r) => setTimeout(r, 200))
  }
}

/** One running copy of the program in browser mode, from its own folder. */
class Program {
  started!: Started & { match: RegExpMatchArray }
  secret = ''
  base = ''
  readonly folder = tempDir('app')
  readonly home = tempDir('app-home')
  readonly executable = join(this.folder.path, 'lumeno')

  constructor(source: string, private port: number, private serviceUrl: string) {
    copyFileSync(source, this.executable)
    chmodSync(this.executable, 0o755)
  }

  async start(): Promise<void> {
    this.started = await startProcess(
      this.executable,
      ['--serve', '--listen', `127.0.0.1:${this.port}`],
      /serving at (http:\/\/127\.0\.0\.1:\d+)\/\?k=([0-9a-f]+)/,
      { env: { LUMENO_SERVICE_URL: this.serviceUrl, XDG_CONFIG_HOME: this.home.path, HOME: this.home.path }, timeoutMs: 60_000 },
    )
    this.base = this.started.match[1]
    this.secret = this.started.match[2]
  }

  /** The secret of the most recent start announced on the shared output. */
  latestSecret(): string | undefined {
    const all = [...this.started.output().matchAll(/serving at http:\/\/127\.0\.0\.1:\d+\/\?k=([0-9a-f]+)/g)]
    return all.length > 1 ? all[all.length - 1][1] : undefined
  }

  async call<T>(id: number, secret = this.secret): Promise<T> {
    const res = await fetch(`${this.base}/__bound/call`, {
      method: 'POST', headers: { cookie: `lumeno_key=${secret}`, 'Content-Type': 'application/json' }, body: JSON.stringify({ id, args: [] }),
    })
    const answer = await res.json() as { result?: T; error?: string }
    if (answer.error) throw new Error(answer.error)
    return answer.result as T
  }

  async stop(): Promise<void> {
    await this.started?.stop()
    const left = pidRunning(this.executable)
    if (left) process.kill(left, 'SIGTERM')
    await until('the program to end', () => (pidRunning(this.executable) ? undefined : true), 10_000).catch(() => {
      const stuck = pidRunning(this.executable)
      if (stuck) process.kill(stuck, 'SIGKILL')
    })
    this.folder.remove()
    this.home.remove()
  }
}

describe('self-update from a published release', () => {
  const keyDir = join(tmpdir(), 'lumeno-selfupdate-test-key')
  let key: string
  let versionA: string
  let versionB: string
  let executableA: string
  const published = tempDir('published')
  let service: Service | undefined
  let program: Program | undefined

  beforeAll(async () => {
    key = signingKey(keyDir)
    const pub = publicKey(key)
    await run('cmake', ['-S', repoRoot, '-B', buildDir, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=Debug',
      '-DLUMENO_BUILD_TESTS=OFF', '-DLUMENO_VERSION_OVERRIDE=', `-DLUMENO_UPDATE_PUBLIC_KEY=${pub}`])
    await run('cmake', ['--build', buildDir, '--target', 'lumeno'], { maxBuffer: 64 << 20 })
    executableA = join(buildDir, 'lumeno-a')
    copyFileSync(join(buildDir, 'bin/lumeno'), executableA)
    versionA = (await run(executableA, ['--version'])).stdout.trim().split(' ')[1]
    versionB = `${Number(versionA.split('.')[0]) + 1}.0.0`
    await run(join(repoRoot, 'scripts/release.sh'), [versionB], {
      env: {
        ...process.env,
        LUMENO_RELEASE_KEY: key,
        LUMENO_RELEASES_DIR: published.path,
        LUMENO_RELEASE_BUILD_DIR: buildDir,
        LUMENO_RELEASE_BUILD_TYPE: 'Debug',
        LUMENO_RELEASE_NOTES: 'Self-update test release',
      },
      maxBuffer: 64 << 20,
    })
  }, 3_600_000)

  afterEach(async () => {
    await program?.stop()
    program = undefined
    await service?.stop()
    service = undefined
  })
  afterAll(() => published.remove())

  const artifact = () => `lumeno-${versionB}-linux-amd64.tgz`

  /** A service whose releases folder holds the published release, changed by `edit`. */
  async function serve(edit: (releases: string) => void = () => {}): Promise<Service> {
    const started = await startService()
    const releases = join(started.dataDir, 'releases')
    cpSync(published.path, releases, { recursive: true })
    edit(releases)
    service = started
    return started
  }

  async function runA(serviceUrl: string): Promise<Program> {
    program = new Program(executableA, await freePort(), serviceUrl)
    await program.start()
    return program
  }

  it('publishes the archive, its digests and signature, and a manifest the updater reads', () => {
    const files = readdirSync(published.path).sort()
    expect(files).toEqual([artifact(), `${artifact()}.sha256`, `${artifact()}.sha512`, `${artifact()}.sig`, 'update-manifest.json'])
    const manifest = JSON.parse(readFileSync(join(published.path, 'update-manifest.json'), 'utf8'))
    expect(manifest).toMatchObject({
      schemaVersion: 1, version: versionB, channel: 'stable', notes: 'Self-update test release',
      artifacts: [{ url: artifact(), filetype: 'tgz', platform: 'linux', arch: 'amd64', digestAlgo: 'sha256', signatureAlgo: 'ed25519' }],
    })
    expect(Date.parse(manifest.publishedAt)).not.toBeNaN()
    const sums = spawnSync('sha256sum', ['-c', `${artifact()}.sha256`], { cwd: published.path })
    expect(sums.status).toBe(0)
    const listing = spawnSync('tar', ['-tzf', join(published.path, artifact())]).stdout.toString()
    expect(listing.trim()).toBe('lumeno')
  })

  it('checks, downloads, verifies, installs and restarts into the new version', async () => {
    const svc = await serve()
    const app = await runA(svc.url)
    expect((await app.call<{ appVersion: string }>(GetSystemInfo)).appVersion).toBe(versionA)

    const check = await app.call<UpdateInfo>(CheckUpdate)
    expect(check).toMatchObject({ ok: true, message: `发现新版本 ${versionB}`, updateInfo: { version: versionB } })
    expect(await app.call<UpdateInfo>(DownloadUpdate)).toMatchObject({ ok: true, message: '下载完成' })

    const oldProcess = app.started.proc
    // The answer may not arrive: the program is already quitting.
    const restart = await app.call<UpdateInfo>(QuitAndInstall).catch(() => undefined)
    if (restart) expect(restart).toMatchObject({ ok: true, message: '正在重启' })
    await until('the old program to end', () => (oldProcess.exitCode !== null || oldProcess.signalCode !== null ? true : undefined))

    // The new program writes to the same output and listens on the same port.
    const secret = await until('the new program to start', () => app.latestSecret())
    const info = await until('the new program to answer', () =>
      app.call<{ appVersion: string }>(GetSystemInfo, secret).catch(() => undefined))
    expect(info.appVersion).toBe(versionB)
    expect((await run(app.executable, ['--version'])).stdout.trim()).toBe(`lumeno ${versionB}`)
    expect(pidRunning(app.executable)).toBeDefined()
    // Nothing is left beside the executable.
    expect(readdirSync(app.folder.path).filter((f) => !f.startsWith('.'))).toEqual(['lumeno'])
  }, 240_000)

  it.each([
    {
      name: 'a tampered archive',
      edit: (releases: string) => {
        const file = join(releases, artifact())
        const bytes = readFileSync(file)
        bytes[bytes.length >> 1] ^= 0xff
        writeFileSync(file, bytes)
      },
      message: '下载失败：安装包摘要不匹配（sha256）',
    },
    {
      name: 'a signature by another key',
      edit: (releases: string) => {
        const other = tempDir('other-key')
        try {
          const otherKey = signingKey(other.path)
          const manifestFile = join(releases, 'update-manifest.json')
          const manifest = JSON.parse(readFileSync(manifestFile, 'utf8'))
          manifest.artifacts[0].signature = sign(otherKey, join(releases, artifact()))
          writeFileSync(manifestFile, JSON.stringify(manifest))
        } finally {
          other.remove()
        }
      },
      message: '下载失败：安装包签名无效',
    },
  ])('refuses $name and keeps the running version', async ({ edit, message }) => {
    const svc = await serve(edit)
    const app = await runA(svc.url)
    expect(await app.call<UpdateInfo>(CheckUpdate)).toMatchObject({ ok: true, updateInfo: { version: versionB } })
    expect(await app.call<UpdateInfo>(DownloadUpdate)).toEqual({ ok: false, message, updateInfo: null })
    const restart = await app.call<UpdateInfo>(QuitAndInstall)
    expect(restart.ok).toBe(false)
    expect(restart.message).toMatch(/^重启失败：/)

    expect(app.started.proc.exitCode).toBeNull()
    expect((await app.call<{ appVersion: string }>(GetSystemInfo)).appVersion).toBe(versionA)
    expect((await run(app.executable, ['--version'])).stdout.trim()).toBe(`lumeno ${versionA}`)
    // Nothing was staged: the refused download left no file behind.
    expect(readdirSync(app.folder.path)).toEqual(['lumeno'])
  }, 180_000)
})
