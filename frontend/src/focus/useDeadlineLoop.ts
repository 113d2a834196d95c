// The one repeating tick of a focus countdown. The tick reads the countdown
// off its deadline, so the loop only decides when to look; there is never
// more than one timer handle, since resuming clears the old one first.
import { tryOnScopeDispose, useIntervalFn } from '@vueuse/core'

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
   * Watched for the page becoming visible again: a hidden page gets its ticks
   * late or not at all, so a running loop ticks at once when it is shown.
   * @default none: no catching up
   */
  document?: Document
}

/** `resume` (re)starts the ticks, `pause` stops them; both also end with the surrounding scope. */
export function useDeadlineLoop(tick: () => void, options: UseDeadlineLoopOptions) {
  const loop = useIntervalFn(tick, options.tickMs, { immediate: options.immediate ?? false })
  const doc = options.document
  // Listened to at once (not after the next render), so a page that is shown
  // again right after it was set up already catches up.
  function onVisibility() {
    if (doc?.visibilityState === 'visible' && loop.isActive.value) tick()
  }
  doc?.addEventListener('visibilitychange', onVisibility)
  tryOnScopeDispose(() => doc?.removeEventListener('visibilitychange', onVisibility))
  return loop
}

export type DeadlineLoop = ReturnType<typeof useDeadlineLoop>
