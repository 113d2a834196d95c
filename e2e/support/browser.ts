// Debian's chromium driven by playwright-core; never a downloaded browser.
import { chromium, type BrowserContext, type Page } from 'playwright-core'
import { tempDir } from './processes'
import { recordToasts } from './toasts'

export const chromiumPath = process.env.LUMENO_CHROMIUM ?? '/usr/bin/chromium'

export interface TestBrowser {
  context: BrowserContext
  newPage: () => Promise<Page>
  close: () => Promise<void>
}

/** A headless chromium with a fresh profile folder of its own. */
export async function launchBrowser(extraArgs: string[] = []): Promise<TestBrowser> {
  const profile = tempDir('chromium')
  const context = await chromium.launchPersistentContext(profile.path, {
    executablePath: chromiumPath,
    headless: true,
    acceptDownloads: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      ...extraArgs,
    ],
  })
  await context.addInitScript(recordToasts)
  return {
    context,
    newPage: () => context.newPage(),
    close: async () => { await context.close(); profile.remove() },
  }
}
