import { defineConfig } from 'vitest/config'

// Two groups: "browser" drives Debian's chromium against the host in browser
// mode; "desktop" runs the real GTK host under Xvfb. Files run one at a time,
// since each starts its own service, host and browser.
export default defineConfig({
  test: {
    fileParallelism: false,
    testTimeout: 60_000,
    // One more try for a test that fails: the window, the browser and two
    // servers share a small machine, where a click can land in a bad moment.
    // Tests that needed it are listed by support/flaky-reporter.ts.
    retry: 1,
    hookTimeout: 60_000,
    projects: [
      { extends: true, test: { name: 'browser', include: ['browser/**/*.e2e.ts'] } },
      { extends: true, test: { name: 'desktop', include: ['desktop/**/*.e2e.ts'] } },
      // Benchmarks that need the whole system; run on demand, never by make test.
      { extends: true, test: { name: 'bench', include: ['bench/**/*.e2e.ts'] } },
    ],
  },
})
