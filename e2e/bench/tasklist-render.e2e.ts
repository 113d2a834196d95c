// Benchmark, not a test of behaviour: the task list's 1,000 rows from the
// reply arriving to the rows painted, in the desktop window (WebKitGTK, the
// real host under Xvfb driven by WebKitWebDriver) and in chromium (browser
// mode), in the same run against one stand-in for the task service that
// answers the open view with 1,000 tasks (the real one pages by 100). Each figure is the
// median of 5 loads of the view in a page that has finished starting; the
// figures are printed, and the desktop one is held to its target.
//
//   cd e2e && LUMENO_BIN_DIR=$PWD/../build/release/bin npx vitest run --project bench
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { createServer, type Server } from 'node:http'
import { launchBrowser, type TestBrowser } from '../support/browser'
import { startDesktop, type Desktop } from '../support/desktop'
import { tempDir } from '../support/processes'
import { startBrowserHost, type BrowserHost } from '../support/stack'
import { Session, startDriver, type Driver } from '../support/webdriver'
import { waitFor } from '../support/xvfb'

const ROWS = 1000
const RUNS = 5
const TARGET_MS = 300

// Page scripts (plain text, so that both drivers can run them).
const STORE_TOKEN = `
  const token = arguments[0]
  await new Promise((resolve, reject) => {
    const open = indexedDB.open('AuthStorage', 1)
    open.onupgradeneeded = () => {
      const store = open.result.createObjectStore('authData', { keyPath: 'id' })
      store.createIndex('type', 'type')
      store.createIndex('timestamp', 'timestamp')
    }
    open.onerror = () => reject(open.error)
    open.onsuccess = () => {
      const tx = open.result.transaction('authData', 'readwrite')
      tx.objectStore('authData').put({ id: 'token', type: 'token',
        data: { token, refreshToken: '', expiresAt: Date.now() + 3600000, timestamp: Date.now() }, timestamp: Date.now() })
      tx.oncomplete = () => resolve(null)
      tx.onerror = () => reject(tx.error)
    }
  })
  return true`

// One load of the open view after switching away: the time from its reply
// being read to the frame after the rows appeared.
const ONE_LOAD = `
  const rows = arguments[0]
  const view = (name) => [...document.querySelectorAll('.task-list__view')].find((v) => v.textContent.includes(name))
  if (!window.__replyProbe) {
    window.__replyProbe = true
    const open = XMLHttpRequest.prototype.open
    XMLHttpRequest.prototype.open = function (method, url, ...rest) {
      if (String(url).endsWith('/web/getTasks')) {
        this.addEventListener('readystatechange', () => { if (this.readyState === 4) window.__replyAt = performance.now() })
      }
      return open.call(this, method, url, ...rest)
    }
  }
  view('已完成').click()
  await new Promise((r) => { const t = setInterval(() => { if (document.querySelector('.el-empty')) { clearInterval(t); r(null) } }, 20) })
  await new Promise((r) => setTimeout(r, 300))
  const painted = new Promise((resolve) => {
    const check = () => {
      if (!document.querySelector('.task-rows[data-count="' + rows + '"] .task-row')) return false
      requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now())))
      return true
    }
    const watcher = new MutationObserver(() => check() && watcher.disconnect())
    watcher.observe(document.body, { childList: true, subtree: true })
  })
  view('待完成').click()
  const end = await painted
  return end - window.__replyAt`

function median(times: number[]): number {
  const sorted = [...times].sort((a, b) => a - b)
  return sorted[Math.floor(sorted.length / 2)]
}

const line = (where: string, times: number[]) =>
  `${where}: ${ROWS} rows, reply to rows painted: median ${median(times).toFixed(0)} ms over ${RUNS} loads ` +
  `(${times.map((t) => t.toFixed(0)).join(', ')})`

/** Answers the open view with ROWS tasks, every other view and call with nothing; any origin may call it. */
function startStandIn(): Promise<{ server: Server; url: string }> {
  const priorities = ['急', '高', '中', '低', '', '重要且紧急']
  const tags = ['工作', '家', '读书会', '采购,家', '', '健身,工作,长期']
  const tasks = Array.from({ length: ROWS }, (_, i) => ({
    id: i + 1, name: `第 ${i + 1} 项任务：整理本周的会议记录并发给相关同事确认`, status: '1',
    priority: priorities[i % 6], tags: tags[i % 6], types: '', memo: '', delay: i % 11 ? '' : '顺延',
    endTime: i % 7 ? '2030-01-02 12:00:00' : '', optime: '', isRepeat: '0', repeatType: 'daily',
    createdAt: '2026-01-02 10:00:00', updatedAt: '2026-01-03 11:00:00',
  }))
  const page = (data: unknown[]) => JSON.stringify({ code: 200, data: { data, recordCounts: data.length, pageSize: 100, pageNum: 1 } })
  const server = createServer((req, res) => {
    res.setHeader('Access-Control-Allow-Origin', req.headers.origin ?? '*')
    res.setHeader('Access-Control-Allow-Headers', 'Content-Type, Authorization')
    res.setHeader('Access-Control-Allow-Methods', 'GET, POST, OPTIONS')
    if (req.method === 'OPTIONS') return void res.writeHead(204).end()
    let body = ''
    req.on('data', (chunk) => (body += chunk))
    req.on('end', () => {
      res.writeHead(200, { 'Content-Type': 'application/json' })
      const path = new URL(req.url ?? '/', 'http://x').pathname
      if (path === '/web/getTasks') return void res.end(page(JSON.parse(body || '{}').status === '1' ? tasks : []))
      if (path === '/web/getTasksCount') return void res.end(JSON.stringify({ code: 200, data: [{ countStatus1: ROWS, countStatus7: 0, countStatus8: 0, countStatus11: 0 }] }))
      if (path === '/web/getTags' || path === '/web/getCategory') return void res.end(page([]))
      res.end('{"code":200,"data":null}')
    })
  })
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => resolve({ server, url: `http://127.0.0.1:${(server.address() as { port: number }).port}` })),
  )
}

describe('task list render', () => {
  const service = { url: '' }
  let standIn: Server
  const token = 'bench'

  beforeAll(async () => {
    const started = await startStandIn()
    standIn = started.server
    service.url = started.url
  })
  afterAll(() => new Promise<void>((resolve) => standIn?.close(() => resolve())))

  const results: string[] = []
  afterAll(() => console.log(results.join('\n')))

  describe('in the desktop window (WebKitGTK)', () => {
    let desktop: Desktop
    let driver: Driver
    let session: Session
    const home = tempDir('bench-home')

    beforeAll(async () => {
      desktop = await startDesktop()
      driver = await startDriver({
        DISPLAY: desktop.display, HOME: home.path, XDG_CONFIG_HOME: home.path,
        LUMENO_SERVICE_URL: service.url, ASAN_OPTIONS: 'detect_leaks=0',
      })
      session = await Session.start(driver)
      await session.switchToWindow('main')
    }, 120_000)
    afterAll(async () => {
      await session?.end()
      await driver?.stop()
      await desktop?.stopAll()
      home.remove()
    })

    it(`paints ${ROWS} rows within ${TARGET_MS} ms of the reply`, async () => {
      await session.executeAsync(STORE_TOKEN, token)
      await session.execute("location.hash = '#/N0101'; location.reload()")
      await waitFor(async () => ((await session.execute("return document.querySelectorAll('.task-row').length")) > 0 ? true : undefined),
        'the rows', 60_000)
      const times: number[] = []
      for (let run = 0; run < RUNS; run++) times.push(await session.executeAsync(ONE_LOAD, ROWS))
      results.push(line('desktop window (WebKitGTK)', times) + `; target < ${TARGET_MS} ms`)
      expect(median(times)).toBeLessThan(TARGET_MS)
    }, 300_000)
  })

  describe('in chromium (browser mode)', () => {
    let host: BrowserHost
    let browser: TestBrowser

    beforeAll(async () => {
      host = await startBrowserHost(service.url)
      browser = await launchBrowser()
    }, 120_000)
    afterAll(async () => {
      await browser?.close()
      await host?.stop()
    })

    it('is measured beside it', async () => {
      const page = await browser.newPage()
      await page.setViewportSize({ width: 940, height: 700 })
      await page.goto(host.secretUrl)
      await page.waitForURL(/#\/login$/)
      await page.evaluate(`(async (...args) => { const arguments_ = args; ${STORE_TOKEN.replace('arguments[0]', 'arguments_[0]')} })(${JSON.stringify(token)})`)
      await page.goto(`${host.url}/#/N0101`)
      await page.reload()
      await page.locator('.task-row').first().waitFor({ timeout: 60_000 })
      const times: number[] = []
      for (let run = 0; run < RUNS; run++) {
        times.push(await page.evaluate(`(async (...args) => { const arguments_ = args; ${ONE_LOAD.replace('arguments[0]', 'arguments_[0]')} })(${ROWS})`))
      }
      results.push(line('chromium', times))
    }, 300_000)
  })
})
