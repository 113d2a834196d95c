// A slow clock for what only matters while someone looks at it, such as
// relative due times and overdue marks. It ticks on the period's boundaries
// of the wall clock (each whole minute for 60 s), so what it moves on changes
// when the clock on the desktop does. Nobody sees a hidden page, nor a
// kept-alive page while another one shows, so it sleeps then; seen again, it
// ticks at once (the time moved on meanwhile) and then on the boundaries.
import { getCurrentInstance, onActivated, onDeactivated, onScopeDispose } from 'vue'

export interface UseVisibleTickerOptions {
  /** Milliseconds between ticks, on boundaries of the wall clock. */
  periodMs: number
  /** Watched for the page being hidden and shown. @default document */
  document?: Document
  /** The wall clock in milliseconds. @default Date.now */
  now?: () => number
}

/** Call during setup: the ticks end with the surrounding scope. */
export function useVisibleTicker(tick: () => void, options: UseVisibleTickerOptions): void {
  const doc = options.document ?? (typeof document === 'undefined' ? undefined : document)
  const now = options.now ?? Date.now
  let timer: ReturnType<typeof setTimeout> | undefined
  let deactivated = false
  let ended = false

  const seen = () => !ended && !deactivated && doc?.visibilityState !== 'hidden'

  function stop() {
    clearTimeout(timer)
    timer = undefined
  }

  function schedule() {
    stop()
    if (!seen()) return
    const wait = options.periodMs - (now() % options.periodMs)
    timer = setTimeout(() => {
      timer = undefined
      tick()
      schedule()
    }, wait)
  }

  /** Sleeps when no longer seen; once seen again, catches up at once. */
  function follow() {
    if (!seen()) return stop()
    if (timer !== undefined) return
    tick()
    schedule()
  }

  schedule()
  doc?.addEventListener('visibilitychange', follow)
  // A kept-alive page's first activation follows its mount: the ticker
  // already runs then, so it does not tick twice.
  if (getCurrentInstance()) {
    onActivated(() => {
      deactivated = false
      follow()
    })
    onDeactivated(() => {
      deactivated = true
      follow()
    })
  }
  onScopeDispose(() => {
    ended = true
    stop()
    doc?.removeEventListener('visibilitychange', follow)
  })
}
