// Dragging the pet inside the window: a press becomes a drag only once the
// pointer has moved 4 px on either axis, and the pet never leaves the window.

export const DRAG_THRESHOLD = 4

export interface Box {
  left: number
  top: number
  width: number
  height: number
}

export interface Point {
  x: number
  y: number
}

/** True once the pointer is 4 px or more away from the start on either axis. */
export function pastThreshold(start: Point, now: Point): boolean {
  return Math.abs(now.x - start.x) >= DRAG_THRESHOLD || Math.abs(now.y - start.y) >= DRAG_THRESHOLD
}

function clampAxis(value: number, start: number, size: number, limit: number): number {
  const min = -start
  const max = limit - size - start
  // A pet larger than the window keeps its top left corner inside.
  // (+ 0 turns a negative zero into zero.)
  if (max < min) return min + 0
  return Math.min(Math.max(value, min), max) + 0
}

/**
 * The translation that moves the untranslated box by `wanted` as far as it
 * stays inside a viewport of the given size, per axis.
 */
export function clampTranslation(box: Box, wanted: Point, viewport: { width: number; height: number }): Point {
  return {
    x: clampAxis(wanted.x, box.left, box.width, viewport.width),
    y: clampAxis(wanted.y, box.top, box.height, viewport.height),
  }
}

/** Reads the translation of a computed transform ("none", matrix or matrix3d). */
export function readTranslation(transform: string): Point {
  const m = /^matrix\(([^)]*)\)$/.exec(transform)
  if (m) {
    const v = m[1].split(',').map(Number)
    return { x: v[4] || 0, y: v[5] || 0 }
  }
  const m3 = /^matrix3d\(([^)]*)\)$/.exec(transform)
  if (m3) {
    const v = m3[1].split(',').map(Number)
    return { x: v[12] || 0, y: v[13] || 0 }
  }
  const t = /^translate\(\s*(-?[\d.]+)px\s*,\s*(-?[\d.]+)px\s*\)$/.exec(transform)
  if (t) return { x: Number(t[1]), y: Number(t[2]) }
  return { x: 0, y: 0 }
}

export interface Draggable {
  /** Moves the pet back inside the window, e.g. after the window shrank. */
  reclamp(): void
  detach(): void
}

interface PointerLike {
  clientX: number
  clientY: number
}

function pointOf(e: MouseEvent | TouchEvent): Point | null {
  const p: PointerLike | undefined = 'touches' in e ? (e.touches[0] ?? e.changedTouches[0]) : (e as MouseEvent)
  return p ? { x: p.clientX, y: p.clientY } : null
}

/**
 * Listens on the window so a press on the pet can become a drag; `grip` is
 * the part that shows the grab cursor and stops taking pointer events while
 * dragged, so the release never lands as a click on the character.
 */
export function makeDraggable(element: HTMLElement, grip: HTMLElement, view: Window = window): Draggable {
  let pressed = false
  let dragging = false
  let start: Point = { x: 0, y: 0 }
  let startShift: Point = { x: 0, y: 0 }
  let box: Box = { left: 0, top: 0, width: 0, height: 0 }
  grip.style.cursor = 'grab'

  const viewport = () => ({ width: view.innerWidth, height: view.innerHeight })

  function untranslatedBox(): { box: Box; shift: Point } {
    const shift = readTranslation(view.getComputedStyle(element).transform)
    const r = element.getBoundingClientRect()
    return { box: { left: r.left - shift.x, top: r.top - shift.y, width: r.width, height: r.height }, shift }
  }

  function apply(shift: Point) {
    element.style.transform = `translate(${shift.x}px, ${shift.y}px)`
  }

  function onPress(e: MouseEvent | TouchEvent) {
    if ('button' in e && e.button !== 0) return
    const p = pointOf(e)
    if (!p) return
    // Only the pet's drawn shape takes presses: the rest of its box lets
    // them through to the page, and those never move the pet.
    if (!(e.target instanceof Node) || !element.contains(e.target)) return
    const r = element.getBoundingClientRect()
    if (p.x < r.left || p.x > r.right || p.y < r.top || p.y > r.bottom) return
    // Presses on the pet's own menu stay clicks.
    if (e.target instanceof Element && e.target.closest('[data-pet-menu]')) return
    element.style.transition = 'none'
    element.style.opacity = '1'
    const measured = untranslatedBox()
    box = measured.box
    startShift = measured.shift
    start = p
    pressed = true
    dragging = false
  }

  function onMove(e: MouseEvent | TouchEvent) {
    if (!pressed) return
    const p = pointOf(e)
    if (!p) return
    if (!dragging) {
      if (!pastThreshold(start, p)) return
      dragging = true
      grip.style.cursor = 'grabbing'
      grip.style.pointerEvents = 'none'
      element.dataset.dragging = ''
    }
    apply(clampTranslation(box, { x: startShift.x + p.x - start.x, y: startShift.y + p.y - start.y }, viewport()))
    if (e.cancelable) e.preventDefault()
  }

  function onRelease() {
    if (!pressed) return
    pressed = false
    if (dragging) {
      dragging = false
      grip.style.cursor = 'grab'
      grip.style.pointerEvents = ''
      delete element.dataset.dragging
    }
  }

  function reclamp() {
    const measured = untranslatedBox()
    const next = clampTranslation(measured.box, measured.shift, viewport())
    if (next.x !== measured.shift.x || next.y !== measured.shift.y) apply(next)
  }

  const options = { passive: false } as AddEventListenerOptions
  view.addEventListener('mousedown', onPress)
  view.addEventListener('touchstart', onPress, { passive: true })
  view.addEventListener('mousemove', onMove)
  view.addEventListener('touchmove', onMove, options)
  view.addEventListener('mouseup', onRelease)
  view.addEventListener('touchend', onRelease)
  view.addEventListener('touchcancel', onRelease)
  view.addEventListener('blur', onRelease)
  view.addEventListener('resize', reclamp)

  return {
    reclamp,
    detach() {
      view.removeEventListener('mousedown', onPress)
      view.removeEventListener('touchstart', onPress)
      view.removeEventListener('mousemove', onMove)
      view.removeEventListener('touchmove', onMove, options)
      view.removeEventListener('mouseup', onRelease)
      view.removeEventListener('touchend', onRelease)
      view.removeEventListener('touchcancel', onRelease)
      view.removeEventListener('blur', onRelease)
      view.removeEventListener('resize', reclamp)
      onRelease()
    },
  }
}
