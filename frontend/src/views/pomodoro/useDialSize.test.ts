import { afterEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, ref } from 'vue'
import { mount, type VueWrapper } from '@vue/test-utils'
import { useDialSize } from './useDialSize'

class FakeWindow extends EventTarget {
  frames: FrameRequestCallback[] = []
  requestAnimationFrame = vi.fn((callback: FrameRequestCallback) => this.frames.push(callback))
  cancelAnimationFrame = vi.fn()
  runFrame() {
    this.frames.splice(0).forEach((f) => f(0))
  }
}

const mounted: VueWrapper[] = []
afterEach(() => mounted.splice(0).forEach((w) => w.unmount()))

function setup(width: number, height: number) {
  const win = new FakeWindow()
  const box = { width, height }
  let result!: ReturnType<typeof useDialSize>
  const Probe = defineComponent({
    setup() {
      const element = ref<HTMLElement>()
      result = useDialSize(element, { window: win as unknown as Window })
      return () =>
        h('div', {
          ref: (el) => {
            if (!el) return
            element.value = el as HTMLElement
            Object.defineProperty(el, 'clientWidth', { get: () => box.width, configurable: true })
            Object.defineProperty(el, 'clientHeight', { get: () => box.height, configurable: true })
          },
        })
    },
  })
  mounted.push(mount(Probe, { attachTo: document.body }))
  return { win, box, size: result.size }
}

describe('the page dial size', () => {
  it('is measured from the timer box when shown', () => {
    const { size } = setup(400, 800)
    expect(size.value).toBe(229)
  })

  it('follows the window at most once per frame', () => {
    const { win, box, size } = setup(400, 800)
    box.width = 600
    for (let i = 0; i < 5; i++) win.dispatchEvent(new Event('resize'))
    expect(size.value).toBe(229)
    expect(win.requestAnimationFrame).toHaveBeenCalledTimes(1)
    win.runFrame()
    expect(size.value).toBe(340)
    box.width = 10
    win.dispatchEvent(new Event('resize'))
    win.runFrame()
    expect(size.value).toBe(160)
  })

  it('keeps its size while the page is out of view (0 × 0)', () => {
    const { win, box, size } = setup(400, 800)
    box.width = 0
    box.height = 0
    win.dispatchEvent(new Event('resize'))
    win.runFrame()
    expect(size.value).toBe(229)
  })
})
