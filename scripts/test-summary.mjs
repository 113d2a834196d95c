// Sums the JUnit reports of every suite into one closing line
// "N passed, N failed" and exits non-zero when anything failed.
import { readdirSync, readFileSync, existsSync } from 'node:fs'
import { join } from 'node:path'

const dir = process.argv[2]
const statuses = readFileSync(join(dir, 'status.txt'), 'utf8')
  .split('\n').filter(Boolean).map((line) => line.split(' '))

// Names of the failed tests, printed last so that a log kept only by its
// tail still says what failed.
const failures = []
const attr = (tag, name) => {
  const m = tag.match(new RegExp(`\\b${name}="([^"]*)"`))
  return m ? m[1].replace(/&quot;/g, '"').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&') : ''
}

const count = (suite, xml) => {
  let passed = 0, failed = 0, skipped = 0
  for (const m of xml.matchAll(/<testcase\b([^>]*?)(\/>|>([\s\S]*?)<\/testcase>)/g)) {
    const body = m[3] ?? ''
    if (/<(failure|error)\b/.test(body)) {
      failed++
      const [group, name] = [attr(m[1], 'classname'), attr(m[1], 'name')]
      failures.push(`${suite}: ${group && group !== name ? `${group} › ` : ''}${name}`)
    }
    else if (/<skipped\b/.test(body)) skipped++
    else passed++
  }
  return { passed, failed, skipped }
}

let passed = 0, failed = 0
for (const [suite, code] of statuses) {
  const file = join(dir, `${suite}.xml`)
  const c = existsSync(file) ? count(suite, readFileSync(file, 'utf8')) : { passed: 0, failed: 0, skipped: 0 }
  // ctest marks a disabled or not-run test with status="notrun"/"disabled".
  if (Number(code) !== 0 && c.failed === 0) c.failed = 1
  console.log(`  ${suite.padEnd(12)} ${c.passed} passed, ${c.failed} failed${c.skipped ? `, ${c.skipped} skipped` : ''}${Number(code) !== 0 ? ` (exit ${code})` : ''}`)
  passed += c.passed
  failed += c.failed
}
const flakyFile = join(dir, 'flaky.txt')
const flaky = existsSync(flakyFile) ? readFileSync(flakyFile, 'utf8').split('\n').filter(Boolean) : []
if (flaky.length > 0) {
  console.log('passed only when tried again:')
  for (const name of flaky) console.log(`  ${name}`)
}
if (failures.length > 0) {
  console.log('failed:')
  for (const name of failures) console.log(`  ${name}`)
}
console.log(`${passed} passed, ${failed} failed`)
process.exit(failed > 0 ? 1 : 0)
