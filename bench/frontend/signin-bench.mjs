#!/usr/bin/env node
// Sign-in route benchmark: the gzip size of the JavaScript and CSS the route
// loads, and the time from navigation to an interactive sign-in form in
// headless chromium (median of 5 fresh loads).
//
//   node bench/frontend/signin-bench.mjs            (after `npx vite build` in frontend/)
//
// The built application is served by a small static server on 127.0.0.1 at a
// port chosen at run time; the task service is not needed (the captcha
// request fails fast and the form is interactive without it).
import { createServer } from 'node:http'
import { readFileSync, existsSync } from 'node:fs'
import { gzipSync } from 'node:zlib'
import { extname, join, normalize, resolve } from 'node:path'
import { createRequire } from 'node:module'

const root = resolve(import.meta.dirname, '../..')
const dist = join(root, 'frontend/dist')
const require = createRequire(join(root, 'e2e/package.json'))
const { chromium } = require('playwright-core')

const RUNS = 5
const JS_LIMIT_KB = 250
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' }

if (!existsSync(join(dist, 'index.html'))) {
  console.error('frontend/dist/index.html is missing: run `npx vite build` in frontend/ first')
  process.exit(2)
}

const server = createServer((req, res) => {
  const path = decodeURIComponent(new URL(req.url, 'http://x').pathname)
  if (path === '/__lumeno/config.js') {
    res.writeHead(200, { 'Content-Type': 'text/javascript' })
    res.end('window.__LUMENO_CONFIG__ = {"serviceUrl":"http://127.0.0.1:9","transport":"","window":""}')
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

const browser = await chromium.launch({
  executablePath: process.env.LUMENO_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
})

try {
  const loaded = new Set()
  const times = []
  for (let run = 0; run < RUNS; run++) {
    const context = await browser.newContext()
    const page = await context.newPage()
    page.on('response', (r) => {
      const url = new URL(r.url())
      if (url.origin === base && /^\/(assets|js)\/.*\.(js|css)$/.test(url.pathname)) loaded.add(url.pathname)
    })
    await page.goto(`${base}/#/login`, { waitUntil: 'commit' })
    // Interactive: the form is drawn and the account field accepts typing.
    const field = page.locator('input[name=account]')
    await field.waitFor({ state: 'visible' })
    await field.fill('a')
    times.push(await page.evaluate(() => performance.now()))
    await context.close()
  }

  let js = 0
  let css = 0
  const rows = []
  for (const path of [...loaded].sort()) {
    const bytes = gzipSync(readFileSync(join(dist, path)), { level: 9 }).length
    if (path.endsWith('.js')) js += bytes
    else css += bytes
    rows.push(`  ${(bytes / 1024).toFixed(1).padStart(7)} kB  ${path}`)
  }
  times.sort((a, b) => a - b)
  const median = times[Math.floor(times.length / 2)]

  console.log('Files the sign-in route loads (gzip):')
  console.log(rows.join('\n'))
  console.log(`sign-in route JavaScript (gzip): ${(js / 1024).toFixed(1)} kB (target <= ${JS_LIMIT_KB} kB)`)
  console.log(`sign-in route CSS (gzip):        ${(css / 1024).toFixed(1)} kB`)
  console.log(`navigation to interactive form:  median ${median.toFixed(0)} ms over ${RUNS} runs ` +
    `(${times.map((t) => t.toFixed(0)).join(', ')})`)
  if (js / 1024 > JS_LIMIT_KB) process.exitCode = 1
} finally {
  await browser.close()
  server.close()
}
