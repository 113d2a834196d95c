// The pages' toasts. A toast stays for a few seconds only, and a busy machine
// can spend longer than that between the step that shows one and the check
// that looks for it; so every browser page records the toasts it shows, and a
// check takes the first recorded showing of its text that no check took
// before. A text shown again while its toast is still up is not a new toast
// but a count on the same one (its badge), and is counted as a showing.
import type { Page } from 'playwright-core'

interface ToastLog {
  shown: { element: Element; taken: number }[]
}

/** Runs in every page before its own scripts (see launchBrowser). */
export function recordToasts(): void {
  const log: ToastLog = { shown: [] }
  ;(window as unknown as { __lumenoToasts: ToastLog }).__lumenoToasts = log
  new MutationObserver((changes) => {
    for (const change of changes)
      for (const node of change.addedNodes)
        if (node instanceof Element && node.classList.contains('el-message')) log.shown.push({ element: node, taken: 0 })
  }).observe(document, { childList: true, subtree: true })
}

/** Waits until the page has shown a toast holding `text` that no earlier check took. */
export async function toastText(page: Page, text: string, timeout = 30_000): Promise<void> {
  await page.waitForFunction(
    (wanted) => {
      const normal = (s: string) => s.replace(/\s+/g, ' ').trim().toLowerCase()
      const log = (window as unknown as { __lumenoToasts?: ToastLog }).__lumenoToasts
      const showings = (toast: Element) => Number(toast.querySelector('.el-message__badge')?.textContent) || 1
      const text = (toast: Element) => normal(toast.querySelector('.el-message__content')?.textContent ?? '')
      const found = log?.shown.find((t) => t.taken < showings(t.element) && text(t.element).includes(normal(wanted)))
      if (!found) return false
      found.taken++
      return true
    },
    text,
    { timeout, polling: 100 },
  )
}
