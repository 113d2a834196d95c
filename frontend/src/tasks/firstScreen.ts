// The first screen of a window, and what waits for it. At start-up the task
// list's first rows come first; the code that screen does not need (the
// hosted dialogs, the pet, the command palette, the list's editors) is loaded
// once they have been painted. A window that opens elsewhere has nothing to
// wait for, and a first load that hangs (the service is down) holds nothing
// back for longer than a few seconds.
import { ref, type Ref } from 'vue'

/** The longest the rest waits for the first screen. */
export const FIRST_SCREEN_GRACE_MS = 3000

export interface FirstScreenDeps {
  /** @default window.requestAnimationFrame */
  nextFrame?: (callback: () => void) => void
  /** @default window.setTimeout */
  setTimeout?: (callback: () => void, ms: number) => unknown
}

let settle: () => void = () => {}
let shown = false
let waiting: Promise<void> = newWait()
let deps: FirstScreenDeps = {}

function newWait(): Promise<void> {
  return new Promise<void>((resolve) => {
    settle = () => {
      shown = true
      resolve()
    }
  })
}

/**
 * Starts the wait: a window opening on the task list waits for its rows (or
 * for the grace time), any other is shown at once.
 */
export function awaitFirstScreen(opensOnList: boolean, options: FirstScreenDeps = {}): void {
  deps = options
  if (!opensOnList) return settle()
  const later = deps.setTimeout ?? ((callback, ms) => window.setTimeout(callback, ms))
  later(() => settle(), FIRST_SCREEN_GRACE_MS)
}

/** The first screen's content is in the document: it counts as shown once painted (two frames on). */
export function firstScreenReady(): void {
  if (shown) return
  const frame = deps.nextFrame ?? ((callback) => window.requestAnimationFrame(() => callback()))
  frame(() => frame(() => settle()))
}

/** Resolves once the first screen has been shown. */
export function afterFirstScreen(): Promise<void> {
  return waiting
}

/**
 * A flag for a component's deferred parts: false until the first screen has
 * been shown, then true for good. The component may set it earlier itself
 * (when the user opens one of those parts before then).
 */
export function useAfterFirstScreen(): Ref<boolean> {
  const ready = ref(shown)
  if (!shown) void waiting.then(() => (ready.value = true))
  return ready
}

/** For tests. */
export function forgetFirstScreen(): void {
  shown = false
  deps = {}
  waiting = newWait()
}
