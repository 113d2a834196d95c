import { afterEach, describe, expect, it } from 'vitest'
import { clampTranslation, makeDraggable, pastThreshold, readTranslation } from './drag'

describe('drag threshold and clamping', () => {
  it.each([
    [0, 0, false],
    [3, 3, false],
    [-3, 3, false],
    [4, 0, true],
    [0, -4, true],
    [3.9, 3.9, false],
    [200, 0, true],
  ])('a pointer moved by (%d, %d) drags: %s', (dx, dy, drags) => {
    expect(pastThreshold({ x: 100, y: 100 }, { x: 100 + dx, y: 100 + dy })).toBe(drags)
  })

  // A 220 × 220 pet whose untranslated box sits at the bottom right of a 940 × 700 window.
  const box = { left: 696, top: 468, width: 220, height: 220 }
  const viewport = { width: 940, height: 700 }
  it.each([
    ['inside', { x: -200, y: -100 }, { x: -200, y: -100 }],
    ['past the right and bottom edges', { x: 500, y: 500 }, { x: 24, y: 12 }],
    ['past the left and top edges', { x: -5000, y: -5000 }, { x: -696, y: -468 }],
    ['flush with the left edge', { x: -696, y: 0 }, { x: -696, y: 0 }],
  ])('a translation %s is clamped', (_, wanted, expected) => {
    expect(clampTranslation(box, wanted, viewport)).toEqual(expected)
  })

  it('keeps the top left corner inside a window smaller than the pet', () => {
    expect(clampTranslation({ left: 0, top: 0, width: 220, height: 220 }, { x: 50, y: -50 }, { width: 100, height: 100 })).toEqual({ x: 0, y: 0 })
  })

  it.each([
    ['none', { x: 0, y: 0 }],
    ['matrix(1, 0, 0, 1, -200, 15.5)', { x: -200, y: 15.5 }],
    ['matrix3d(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 12, -7, 0, 1)', { x: 12, y: -7 }],
    ['translate(-30px, 40px)', { x: -30, y: 40 }],
  ])('reads the translation of %s', (transform, expected) => {
    expect(readTranslation(transform)).toEqual(expected)
  })
})

describe('dragging the pet element', () => {
  let detach = () => {}
  afterEach(() => {
    detach()
    document.body.replaceChildren()
  })

  function setup() {
    Object.assign(window, { innerWidth: 940, innerHeight: 700 })
    const element = document.createElement('div')
    const grip = document.createElement('div')
    element.appendChild(grip)
    document.body.appendChild(element)
    // The element's box follows its translation, as in a browser.
    element.getBoundingClientRect = () => {
      const t = readTranslation(element.style.transform)
      return DOMRect.fromRect({ x: 696 + t.x, y: 468 + t.y, width: 220, height: 220 })
    }
    const drag = makeDraggable(element, grip)
    detach = drag.detach
    pressTarget = grip
    return { element, grip, drag }
  }

  // Presses land on the drawn pet (the grip) unless another target is given;
  // the rest goes to the window, as a moving pointer does.
  let pressTarget: EventTarget | null = null
  const mouse = (type: string, x: number, y: number, button = 0, target?: EventTarget) =>
    (target ?? (type === 'mousedown' ? pressTarget : null) ?? window).dispatchEvent(
      new MouseEvent(type, { clientX: x, clientY: y, button, cancelable: true, bubbles: true }),
    )

  it('moves only after the threshold, follows the pointer, and stops at the window edge', () => {
    const { element, grip } = setup()
    mouse('mousedown', 800, 600)
    mouse('mousemove', 803, 597)
    expect(element.style.transform).toBe('')
    expect(grip.style.pointerEvents).toBe('')
    mouse('mousemove', 600, 600)
    expect(element.style.transform).toBe('translate(-200px, 0px)')
    expect(grip.style.pointerEvents).toBe('none')
    expect(grip.style.cursor).toBe('grabbing')
    mouse('mouseup', 600, 600)
    expect(grip.style.pointerEvents).toBe('')
    expect(grip.style.cursor).toBe('grab')

    // A second drag starts from where the first one left the pet.
    mouse('mousedown', 600, 600)
    mouse('mousemove', -3000, 9000)
    expect(element.style.transform).toBe('translate(-696px, 12px)')
    mouse('mouseup', 0, 0)
  })

  it.each([
    ['a press outside the pet', 100, 100, 0, 'grip'],
    ['a secondary button press', 800, 600, 2, 'grip'],
    // The empty part of the pet's box lets the press through to the page below.
    ['a press on a page control under the pet\'s box', 700, 470, 0, 'page'],
  ])('%s does not drag', (_, x, y, button, on) => {
    const { element, grip } = setup()
    const control = document.createElement('button')
    document.body.appendChild(control)
    mouse('mousedown', x, y, button, on === 'page' ? control : grip)
    mouse('mousemove', x - 100, y - 100)
    expect(element.style.transform).toBe('')
  })

  it('a window blur ends the drag, and a smaller window pulls the pet back inside', () => {
    const { element, drag } = setup()
    mouse('mousedown', 800, 600)
    mouse('mousemove', 700, 600)
    window.dispatchEvent(new Event('blur'))
    mouse('mousemove', 500, 600)
    expect(element.style.transform).toBe('translate(-100px, 0px)')

    element.getBoundingClientRect = () => DOMRect.fromRect({ x: 596, y: 468, width: 220, height: 220 })
    Object.assign(window, { innerWidth: 700, innerHeight: 500 })
    drag.reclamp()
    expect(element.style.transform).toBe('translate(-216px, -188px)')
  })
})
