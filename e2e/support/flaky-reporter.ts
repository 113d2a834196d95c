// Lists the tests that failed first and passed when tried again, one per
// line, in the file named by LUMENO_FLAKY_FILE: a retry keeps one bad moment
// of a loaded machine from failing the whole run, and this list keeps such
// tests in sight so that their cause gets mended.
import { appendFileSync } from 'node:fs'
import type { Reporter, TestCase } from 'vitest/node'

export default class FlakyReporter implements Reporter {
  onTestCaseResult(test: TestCase): void {
    const file = process.env.LUMENO_FLAKY_FILE
    if (!file || !test.diagnostic()?.flaky) return
    appendFileSync(file, `${test.module.moduleId.replace(/^.*\/e2e\//, '')} › ${test.fullName}\n`)
  }
}
