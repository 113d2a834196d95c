// What keeps the pet alive to the eye without costing anything while nobody
// looks. The program stays open all day, mostly untouched, and where there is
// no GPU every changed frame of the pet is painted in software: so the pet
// holds a still pose and makes a short movement now and then (a blink, a
// flick of the tail), its slow movements step at a few frames per second,
// and everything stops while its page is hidden (a minimised window, or one
// hidden to the tray) or the user asked for reduced motion.

/** True unless the page reports itself hidden. */
export function pageVisible(doc: Document = document): boolean {
  return doc.visibilityState !== 'hidden'
}

/** Calls `changed` with the page's visibility whenever it changes; returns the unsubscriber. */
export function watchVisibility(changed: (visible: boolean) => void, doc: Document = document): () => void {
  const listener = () => changed(pageVisible(doc))
  doc.addEventListener('visibilitychange', listener)
  return () => doc.removeEventListener('visibilitychange', listener)
}

const REDUCED_MOTION = '(prefers-reduced-motion: reduce)'

/** True when the user asked for reduced motion; false where the browser cannot tell. */
export function prefersReducedMotion(view: Window = window): boolean {
  return typeof view.matchMedia === 'function' && view.matchMedia(REDUCED_MOTION).matches
}

/** Calls `changed` whenever the reduced-motion preference changes; returns the unsubscriber. */
export function watchReducedMotion(changed: (reduced: boolean) => void, view: Window = window): () => void {
  if (typeof view.matchMedia !== 'function') return () => {}
  const query = view.matchMedia(REDUCED_MOTION)
  const listener = () => changed(query.matches)
  query.addEventListener?.('change', listener)
  return () => query.removeEventListener?.('change', listener)
}

/** One short movement and how long it lasts. */
export interface Gesture<Name extends string = string> {
  name: Name
  ms: number
}

export interface GesturePlayerOptions<Name extends string> {
  /** The movement to make now, or null to keep still this time. */
  next: () => Gesture<Name> | null
  /** Shows a movement, and null once it has ended or was cut short. */
  play: (gesture: Name | null) => void
  /** The still time between two movements, drawn evenly between these bounds. */
  gapMs: readonly [number, number]
  random?: () => number
}

export interface GesturePlayer {
  /** Starts (or restarts) the cycle; the first movement comes after `firstMs`, else after a gap. */
  start(firstMs?: number): void
  /** Ends the movement under way at once and schedules nothing more. */
  stop(): void
  readonly running: boolean
}

/**
 * Movements now and then, one at a time, with a still pause between them.
 * Only one timer is ever pending, and none once stopped.
 */
export function createGesturePlayer<Name extends string>(options: GesturePlayerOptions<Name>): GesturePlayer {
  const random = options.random ?? Math.random
  const [least, most] = options.gapMs
  let timer: ReturnType<typeof setTimeout> | undefined
  let running = false
  let playing = false

  const gap = () => least + (most - least) * random()

  function wait(ms: number) {
    clearTimeout(timer)
    timer = setTimeout(begin, ms)
  }

  function begin() {
    const gesture = options.next()
    if (!gesture) return wait(gap())
    playing = true
    options.play(gesture.name)
    timer = setTimeout(() => {
      playing = false
      options.play(null)
      wait(gap())
    }, gesture.ms)
  }

  return {
    start(firstMs) {
      if (playing) {
        playing = false
        options.play(null)
      }
      running = true
      wait(firstMs ?? gap())
    },
    stop() {
      clearTimeout(timer)
      timer = undefined
      running = false
      if (playing) {
        playing = false
        options.play(null)
      }
    },
    get running() {
      return running
    },
  }
}

/** Picks one of `choices` by weight with a number in [0, 1). */
export function pickWeighted<T extends { weight: number }>(choices: readonly T[], at: number): T {
  const total = choices.reduce((sum, c) => sum + c.weight, 0)
  let left = at * total
  for (const choice of choices) {
    left -= choice.weight
    if (left < 0) return choice
  }
  return choices[choices.length - 1]
}
