#!/usr/bin/env node
// Task list render benchmark: the time from the task list's reply arriving
// to its 1,000 rows painted, in headless chromium, median of 5 loads of the
// view in a page that has finished starting.
//
//   node bench/frontend/tasklist-bench.mjs          (after `npx vite build` in frontend/)
//
// The built application and a small stand-in for the task service are served
// together on 127.0.0.1 at a port chosen at run time; the stand-in answers the
// list with 1,000 varied tasks and every other call with an empty envelope.
import { createServer } from 'node:http'
import { readFileSync, existsSync } from 'node:fs'
import { extname, join, normalize, resolve } from 'node:path'
import { createRequire } from 'node:module'

const root = resolve(import.meta.dirname, '../..')
const dist = join(root, 'frontend/dist')
const require = createRequire(join(root, 'e2e/package.json'))
const { chromium } = require('playwright-core')

const RUNS = 5
const ROWS = Number(process.env.BENCH_ROWS ?? 1000)
const TARGET_MS = 300
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' }

if (!existsSync(join(dist, 'index.html'))) {
  console.error('frontend/dist/index.html is missing: run `npx vite build` in frontend/ first')
  process.exit(2)
}

const pad = (n) => String(n).padStart(2, '0')
function stamp(offsetHours) {
  const d = new Date(Date.now() + offsetHours * 3600_000)
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:00`
}

const PRIORITIES = ['急', '高', '中', '低', '', '重要且紧急']
const TAGS = ['工作', '家', '读书会', '采购,家', '', '健身,工作,长期']
const tasks = Array.from({ length: ROWS }, (_, i) => ({
  id: i + 1,
  name: `第 ${i + 1} 项任务：整理本周的会议记录并发给相关同事确认`,
  status: '1',
  priority: PRIORITIES[i % PRIORITIES.length],
  endTime: i % 7 === 0 ? '' : stamp((i % 97) - 48),
  optime: '',
  memo: '',
  tags: TAGS[i % TAGS.length],
  types: '',
  delay: i % 11 === 0 ? '顺延' : '',
  isRepeat: '0',
  repeatType: 'daily',
  createdAt: stamp(-i),
  updatedAt: stamp(-i / 2),
}))
const LIST_REPLY = JSON.stringify({ code: 200, data: { data: tasks, recordCounts: ROWS, pageSize: 100, pageNum: 1 } })
const COUNT_REPLY = JSON.stringify({ code: 200, data: [{ countStatus1: ROWS, countStatus7: 0, countStatus8: 0, countStatus11: 0 }] })
const EMPTY_PAGE = JSON.stringify({ code: 200, data: { data: [], recordCounts: 0, pageSize: 100, pageNum: 1 } })

const server = createServer((req, res) => {
  const path = decodeURIComponent(new URL(req.url, 'http://x').pathname)
  if (path.startsWith('/web/')) {
    res.writeHead(200, { 'Content-Type': 'application/json' })
    if (path === '/web/getTasks') {
      // The list's own view gets the thousand tasks; "已完成" stays empty, so
      // that switching back draws every row afresh.
      let body = ''
      req.on('data', (chunk) => (body += chunk))
      req.on('end', () => res.end(JSON.parse(body || '{}').status === '1' ? LIST_REPLY : EMPTY_PAGE))
      return
    }
    else if (path === '/web/getTasksCount') res.end(COUNT_REPLY)
    else if (path === '/web/getTags' || path === '/web/getCategory') res.end(EMPTY_PAGE)
    else res.end('{"code":200,"data":null}')
    return
  }
  if (path === '/__lumeno/config.js') {
    res.writeHead(200, { 'Content-Type': 'text/javascript' })
    res.end(`window.__LUMENO_CONFIG__ = {"serviceUrl":"${base}","transport":"","window":""}`)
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
await new Promise((r) => server.listen(0, '127.0.0.1', r))
const base = `http://127.0.0.1:${server.address().port}`

// Notes when the list's reply has been read, and when the rows are on screen:
// the list holds all of them (it draws those in view) and the frame after the
// one in which they appeared has been painted.
function probe(rowCount) {
  const open = XMLHttpRequest.prototype.open
  XMLHttpRequest.prototype.open = function (method, url, ...rest) {
    if (String(url).endsWith('/web/getTasks')) {
      this.addEventListener('readystatechange', () => {
        if (this.readyState === 4) window.__replyAt = performance.now()
      })
    }
    return open.call(this, method, url, ...rest)
  }
  window.__watchRows = () =>
    new Promise((resolvePainted) => {
      const check = () => {
        if (!document.querySelector(`.task-rows[data-count="${rowCount}"] .task-row`)) return false
        requestAnimationFrame(() => requestAnimationFrame(() => resolvePainted(performance.now())))
        return true
      }
      if (check()) return
      const watcher = new MutationObserver(() => check() && watcher.disconnect())
      watcher.observe(document.body, { childList: true, subtree: true })
    })
}

const browser = await chromium.launch({
  executablePath: process.env.LUMENO_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
})

try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } })
  const page = await context.newPage()
  // A stored session, so that the sign-in guard lets the list open.
  await page.goto(`${base}/#/login`)
  await page.locator('input[name=account]').waitFor()
  await page.evaluate(
    () =>
      new Promise((resolveStored, reject) => {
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
            data: { token: 'bench', refreshToken: '', expiresAt: Date.now() + 3600_000, timestamp: Date.now() },
            timestamp: Date.now(),
          })
          tx.oncomplete = () => resolveStored()
          tx.onerror = () => reject(tx.error)
        }
      }),
  )
  await page.addInitScript(probe, ROWS)
  await page.goto(`${base}/#/N0101`)
  await page.reload()
  await page.evaluate(() => window.__watchRows())

  // Each run switches to the empty view and back: the reply of the list's
  // view arrives in a settled page, and all rows are drawn from nothing.
  const times = []
  for (let run = 0; run < RUNS; run++) {
    await page.locator('.task-list__view', { hasText: '已完成' }).click()
    await page.locator('.el-empty').waitFor()
    await page.waitForTimeout(300)
    const painted = page.evaluate(() => window.__watchRows())
    await page.locator('.task-list__view', { hasText: '待完成' }).click()
    const end = await painted
    const reply = await page.evaluate(() => window.__replyAt)
    times.push(end - reply)
  }
  times.sort((a, b) => a - b)
  const median = times[Math.floor(times.length / 2)]
  console.log(`task list with ${ROWS} rows, reply to rows painted: median ${median.toFixed(0)} ms over ${RUNS} loads ` +
    `(${times.map((t) => t.toFixed(0)).join(', ')}); target < ${TARGET_MS} ms`)
  if (median >= TARGET_MS) process.exitCode = 1
} finally {
  await browser.close()
  server.close()
}
