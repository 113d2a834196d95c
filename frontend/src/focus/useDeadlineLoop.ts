// The one repeating tick of a focus countdown. The tick reads the countdown
// off its deadline, so the loop only decides when to look; there is never
// more than one timer handle, since resuming clears the old one first.
//
// Nobody reads the seconds of a hidden page, so while it is hidden the loop
// wakes only where something happens: at the deadline, where the period ends
// (and is recorded, notified or followed by the next one), then every tick
// until the tick has ended it. Shown again, it ticks at once and goes on.
import { readonly, ref } from 'vue'
import { tryOnScopeDispose } from '@vueuse/core'

export interface UseDeadlineLoopOptions {
  /** Milliseconds between ticks. */
  tickMs: number
  /**
   * Ticks from creation on, whether or not a countdown runs (the tick itself
   * does nothing while idle); otherwise only between `resume` and `pause`.
   * @default false
   */
  immediate?: boolean
  /**
   * Watched for the page being hidden and shown again: a hidden page gets its
   * ticks late or not at all, so a running loop ticks at once when it is shown.
   * @default none: no catching up
   */
  document?: Document
  /**
   * The running countdown's deadline in epoch milliseconds, 0 while idle.
   * Given with `document`, a hidden page sleeps until the deadline instead of
   * ticking. @default none: the loop ticks whether hidden or not
   */
  deadline?: () => number
  /** The wall clock in milliseconds. @default Date.now */
  now?: () => number
}

/** `resume` (re)starts the ticks, `pause` stops them; both also end with the surrounding scope. */
export function useDeadlineLoop(tick: () => void, options: UseDeadlineLoopOptions) {
  const { tickMs, document: doc, deadline } = options
  const now = options.now ?? Date.now
  const isActive = ref(false)
  let interval: ReturnType<typeof setInterval> | undefined
  let wake: ReturnType<typeof setTimeout> | undefined

  function clear() {
    clearInterval(interval)
    clearTimeout(wake)
    interval = undefined
    wake = undefined
  }

  function arm() {
    clear()
    if (!isActive.value) return
    if (!deadline || doc?.visibilityState !== 'hidden') {
      interval = setInterval(tick, tickMs)
      return
    }
    const at = deadline()
    if (at <= 0) return
    const left = at - now()
    wake = setTimeout(
      () => {
        wake = undefined
        tick()
        arm()
      },
      left > 0 ? left : tickMs,
    )
  }

  function resume() {
    isActive.value = true
    arm()
  }

  function pause() {
    isActive.value = false
    clear()
  }

  // Listened to at once (not after the next render), so a page that is shown
  // again right after it was set up already catches up.
  function onVisibility() {
    if (!isActive.value) return
    if (doc?.visibilityState === 'visible') tick()
    if (deadline) arm()
  }

  doc?.addEventListener('visibilitychange', onVisibility)
  if (options.immediate) resume()
  tryOnScopeDispose(() => {
    pause()
    doc?.removeEventListener('visibilitychange', onVisibility)
  })
  return { isActive: readonly(isActive), pause, resume }
}

export type DeadlineLoop = ReturnType<typeof useDeadlineLoop>
