#!/usr/bin/env node
// Statistics benchmark against a real task service:
//  1. the four statistics endpoints for one user with 100,000 tasks spread
//     over the last year (median of 20 calls each, after one warm-up call);
//  2. the statistics page from navigation to its three charts drawn, for a
//     user with 10,000 tasks over the last year, median of 5 in headless
//     chromium.
//
//   node bench/frontend/statistics-bench.mjs      (after `npx vite build` in frontend/)
//
// The service binary is LUMENO_SERVER_BIN, else the first of build/release,
// build/bench and build/test that has one (the figures of a sanitized build
// are slower). The database lives in a temporary folder and is removed at the
// end; the tasks are written straight into it (python3's sqlite3), since the
// service sets creation and finishing times itself.
import { spawn, execFileSync } from 'node:child_process'
import { createServer } from 'node:http'
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { extname, join, normalize, resolve } from 'node:path'
import { createRequire } from 'node:module'

const root = resolve(import.meta.dirname, '../..')
const dist = join(root, 'frontend/dist')
const require = createRequire(join(root, 'e2e/package.json'))
const { chromium } = require('playwright-core')

const SERVICE_TASKS = Number(process.env.BENCH_SERVICE_TASKS ?? 100_000)
const PAGE_TASKS = Number(process.env.BENCH_PAGE_TASKS ?? 10_000)
const ENDPOINT_CALLS = 20
const PAGE_RUNS = 5
const ENDPOINT_TARGET_MS = 50
const PAGE_TARGET_MS = 600
const ENDPOINTS = ['getTaskStatistics', 'getLast3MonthTasks', 'getLast3MonthFinishedTasks', 'getTasksType']
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' }
const PASSWORD = 'bench-password'

if (!existsSync(join(dist, 'index.html'))) {
  console.error('frontend/dist/index.html is missing: run `npx vite build` in frontend/ first')
  process.exit(2)
}
const serverBin =
  process.env.LUMENO_SERVER_BIN ??
  ['release', 'bench', 'test'].map((d) => join(root, 'build', d, 'bin/lumeno-server')).find((p) => existsSync(p))
if (!serverBin) {
  console.error('no lumeno-server found: build it, or set LUMENO_SERVER_BIN')
  process.exit(2)
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
const work = mkdtempSync(join(tmpdir(), 'lumeno-stats-bench-'))
let service = null

function startService() {
  return new Promise((resolveStarted, reject) => {
    const child = spawn(serverBin, ['--listen', '127.0.0.1:0', '--data-dir', work], {
      stdio: ['ignore', 'pipe', 'inherit'],
      env: { ...process.env, ASAN_OPTIONS: process.env.ASAN_OPTIONS ?? 'detect_leaks=0' },
    })
    let out = ''
    child.stdout.on('data', (chunk) => {
      out += chunk
      const m = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out)
      if (m) resolveStarted({ child, url: m[1] })
    })
    child.on('exit', (code) => reject(new Error(`lumeno-server ended (${code}) before listening`)))
  })
}

async function stopService() {
  if (!service) return
  const { child } = service
  service = null
  const ended = new Promise((r) => child.once('exit', r))
  child.kill('SIGTERM')
  await ended
}

async function post(path, body = {}, token = '') {
  const res = await fetch(`${service.url}${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: token } : {}) },
    body: JSON.stringify(body),
  })
  return res.json()
}

// Tasks spread evenly over the last 365 days: a third finished (some of them
// later the same week), a fifth deleted or awaiting verification, the rest
// open; priorities and a few user-made priority names vary.
const SEED = `
import random, sqlite3, sys
from datetime import datetime, timedelta
db = sqlite3.connect(sys.argv[1])
db.execute("PRAGMA synchronous=OFF")
random.seed(11)
now = datetime.now()
fmt = "%Y-%m-%d %H:%M:%S"
priorities = ["急", "高", "中", "低", "", "重要且紧急", "不急"]
def rows(uid, count):
    for i in range(count):
        created = now - timedelta(seconds=random.randint(0, 365 * 86400))
        roll = random.random()
        status = "7" if roll < 0.34 else "6" if roll < 0.44 else "8" if roll < 0.54 else "11" if roll < 0.6 else "1"
        finished = None
        if status == "7":
            finished = min(now, created + timedelta(seconds=random.randint(0, 7 * 86400))).strftime(fmt)
        stamp = created.strftime(fmt)
        yield (uid, f"统计基准任务 {i}", status, random.choice(priorities), "", "", "", "", "", "", "0", "",
               stamp, stamp, finished)
for arg in sys.argv[2:]:
    name, count = arg.split("=")
    (uid,) = db.execute("SELECT id FROM users WHERE nickname = ?", (name,)).fetchone()
    db.executemany(
        "INSERT INTO tasks (user_id, name, status, priority, end_time, optime, memo, tags, types, delay, "
        "is_repeat, repeat_type, created_at, updated_at, finished_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        rows(uid, int(count)))
db.commit()
db.execute("ANALYZE")
db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
db.close()
`

function serveDist(serviceUrl) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname)
    if (path === '/__lumeno/config.js') {
      res.writeHead(200, { 'Content-Type': 'text/javascript' })
      res.end(`window.__LUMENO_CONFIG__ = {"serviceUrl":"${serviceUrl}","transport":"","version":"1.0.4","window":""}`)
      return
    }
    const file = normalize(join(dist, path === '/' ? 'index.html' : path))
    if (!file.startsWith(dist) || !existsSync(file)) {
      res.writeHead(404).end()
      return
    }
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' })
    res.end(readFileSync(file))
  })
  return new Promise((r) => server.listen(0, '127.0.0.1', () => r(server)))
}

/** Stores a session in the page's storage, as a sign-in would. */
function storeSession(token) {
  return new Promise((resolveStored, reject) => {
    const open = indexedDB.open('AuthStorage', 1)
    open.onupgradeneeded = () => {
      const store = open.result.createObjectStore('authData', { keyPath: 'id' })
      store.createIndex('type', 'type')
      store.createIndex('timestamp', 'timestamp')
    }
    open.onerror = () => reject(open.error)
    open.onsuccess = () => {
      const tx = open.result.transaction('authData', 'readwrite')
      tx.objectStore('authData').put({
        id: 'token',
        type: 'token',
        data: { token, refreshToken: '', expiresAt: Date.now() + 3600_000, timestamp: Date.now() },
        timestamp: Date.now(),
      })
      tx.oncomplete = () => resolveStored()
      tx.onerror = () => reject(tx.error)
    }
  })
}

/** Resolves when the three charts have been drawn and painted. */
function chartsDrawn() {
  return new Promise((resolvePainted) => {
    const selector = '.statistics__chart[aria-label] canvas'
    const check = () => {
      if (document.querySelectorAll(selector).length < 3) return false
      requestAnimationFrame(() => requestAnimationFrame(() => resolvePainted(performance.now())))
      return true
    }
    if (check()) return
    const watcher = new MutationObserver(() => check() && watcher.disconnect())
    watcher.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['aria-label'] })
  })
}

let browser = null
let site = null
try {
  console.log(`lumeno-server: ${serverBin}`)
  service = await startService()
  for (const nickname of ['bench', 'page']) await post('/web/register', { nickname, password: PASSWORD })
  await stopService()
  execFileSync('python3', ['-c', SEED, join(work, 'lumeno.db'), `bench=${SERVICE_TASKS}`, `page=${PAGE_TASKS}`], {
    stdio: 'inherit',
  })
  service = await startService()
  const benchToken = (await post('/web/login', { nickname: 'bench', password: PASSWORD })).data.token
  const pageToken = (await post('/web/login', { nickname: 'page', password: PASSWORD })).data.token

  let slow = false
  for (const name of ENDPOINTS) {
    await post(`/web/${name}`, {}, benchToken)
    const times = []
    for (let i = 0; i < ENDPOINT_CALLS; i++) {
      const start = performance.now()
      const reply = await post(`/web/${name}`, {}, benchToken)
      times.push(performance.now() - start)
      if (reply.code !== 200) throw new Error(`${name} answered ${reply.code}`)
    }
    const m = median(times)
    slow ||= m >= ENDPOINT_TARGET_MS
    console.log(`${name} at ${SERVICE_TASKS} tasks: median ${m.toFixed(1)} ms over ${ENDPOINT_CALLS} calls ` +
      `(max ${Math.max(...times).toFixed(1)}); target < ${ENDPOINT_TARGET_MS} ms`)
  }

  site = await serveDist(service.url)
  const base = `http://127.0.0.1:${site.address().port}`
  browser = await chromium.launch({
    executablePath: process.env.LUMENO_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  })
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } })
  const page = await context.newPage()
  await page.goto(`${base}/#/login`)
  await page.locator('input[name=account]').waitFor()
  await page.evaluate(storeSession, pageToken)

  // Each run starts from a freshly loaded memo page with the code cached, so
  // the statistics page is created anew: its chunk, its four requests and
  // its three charts are all inside the measured time.
  const times = []
  const waits = []
  for (let run = 0; run < PAGE_RUNS; run++) {
    await page.goto(`${base}/#/N0107`)
    await page.reload()
    await page.waitForLoadState('networkidle')
    const { elapsed, service } = await page.evaluate(async (drawnSource) => {
      const drawn = new Function(`return (${drawnSource})()`)
      const start = performance.now()
      location.hash = '#/N0108'
      const end = await drawn()
      // The last statistics reply to arrive: the part of the time spent waiting for the service.
      const replies = performance.getEntriesByType('resource').filter((e) => e.name.includes('/web/') && e.startTime >= start)
      return { elapsed: end - start, service: Math.max(0, ...replies.map((e) => e.responseEnd - start)) }
    }, chartsDrawn.toString())
    times.push(elapsed)
    waits.push(service)
  }
  const m = median(times)
  console.log(`statistics page at ${PAGE_TASKS} tasks, navigation to three charts drawn: median ${m.toFixed(0)} ms over ` +
    `${PAGE_RUNS} loads (${times.map((t) => t.toFixed(0)).join(', ')}); target < ${PAGE_TARGET_MS} ms; ` +
    `last service reply at median ${median(waits).toFixed(0)} ms`)
  if (slow || m >= PAGE_TARGET_MS) process.exitCode = 1
} finally {
  await browser?.close()
  site?.close()
  await stopService()
  rmSync(work, { recursive: true, force: true })
}
