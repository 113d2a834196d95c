import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { h, render } from 'vue'
import { OWN_PETS, type PetEntry } from './catalogue'
import { NOTICE_MS, createOwnRenderer } from './own/ownRenderer'
import { CLICK_MESSAGES, FADE_MS, TIP_EVERY_MS, TIP_SHOWN_MS, createPetWidget, type PetRenderer } from './widget'

const broken: PetEntry = { key: 'broken', file: 'model.json', name: 'broken', kind: 'live2d', hasThumbnail: false }
const failing = (): PetRenderer => ({
  mount: () => Promise.reject(new Error('模型文件缺失')),
  playMotion: () => false,
  setAsleep() {},
  destroy() {},
})
const renderer = (entry: PetEntry) => (entry.kind === 'own' ? createOwnRenderer(entry) : failing())

let visibility: DocumentVisibilityState = 'visible'
Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility })

/** Tells the page it is hidden or shown, as the browser does. */
function setVisibility(next: DocumentVisibilityState) {
  visibility = next
  document.dispatchEvent(new Event('visibilitychange'))
}

beforeAll(() => {
  // Vue's first render sets a timer of its own (the devtools hook): it is
  // set here, before any test counts timers.
  const warm = document.createElement('div')
  render(h('i'), warm)
  render(null, warm)
})

afterEach(() => {
  vi.useRealTimers()
  visibility = 'visible'
  document.body.replaceChildren()
})

describe('pet widget with our own cats', () => {
  it('shows the cat above the pages with its welcome tips, menu, motion and sleep', async () => {
    vi.useFakeTimers()
    const widget = await createPetWidget({ models: [...OWN_PETS, broken], createRenderer: renderer, pick: () => 0 })
    const tip = () => widget.element.querySelector('.lumeno-pet__tip')!.textContent
    expect(widget.element.parentElement).toBe(document.body)
    expect(widget.element.getAttribute('style')).toContain('z-index: 1999')
    expect(widget.element.querySelector('[data-pet-figure]')?.getAttribute('aria-label')).toBe('黑猫')
    expect(tip()).toBe('你好，我是黑猫！')
    vi.advanceTimersByTime(TIP_EVERY_MS)
    expect(tip()).toBe('今天也要加油哦～')
    vi.advanceTimersByTime(TIP_EVERY_MS)
    expect(tip()).toBe('记得多喝水哦！')

    expect([...widget.menu.querySelectorAll('button')].map((b) => b.getAttribute('aria-label'))).toEqual(['播放动作', '休眠'])
    ;(widget.menu.querySelector('[aria-label="休眠"]') as HTMLElement).click()
    await vi.advanceTimersByTimeAsync(0)
    expect(widget.element.querySelector('.cat--sleep')).not.toBeNull()
    vi.advanceTimersByTime(TIP_EVERY_MS * 2)
    expect(tip()).toContain('Zzz')

    // A click on the character wakes it; the next click answers.
    widget.grip.click()
    await vi.advanceTimersByTimeAsync(0)
    expect(widget.element.querySelector('.cat--idle')).not.toBeNull()
    widget.grip.click()
    expect(tip()).toBe(CLICK_MESSAGES[0])
    // A tip of any kind holds until a full period has passed.
    vi.advanceTimersByTime(TIP_EVERY_MS - 1)
    expect(tip()).toBe(CLICK_MESSAGES[0])
    vi.advanceTimersByTime(1)
    expect(tip()).toBe('记得多喝水哦！')
    widget.destroy()
    expect(document.body.children).toHaveLength(0)
  })

  it('switches to another cat, and keeps the current one when the next cannot be shown', async () => {
    const widget = await createPetWidget({ models: [...OWN_PETS, broken], createRenderer: renderer })
    const switched = widget.switchModel(1)
    await new Promise((resolve) => setTimeout(resolve, FADE_MS / 2 + 20))
    await switched
    expect(widget.current().key).toBe('cat-white')
    expect(widget.element.querySelector('[data-pet-figure]')?.getAttribute('aria-label')).toBe('白猫')
    await expect(widget.switchModel(2)).rejects.toThrow('模型文件缺失')
    expect(widget.current().key).toBe('cat-white')
    expect(widget.element.querySelectorAll('[data-pet-figure]')).toHaveLength(1)
    widget.destroy()
  })

  it('a first model that cannot be shown adds nothing to the page', async () => {
    await expect(createPetWidget({ models: [broken], createRenderer: renderer })).rejects.toThrow()
    expect(document.body.children).toHaveLength(0)
  })
})

describe('pet widget while its page is hidden', () => {
  const tipOf = (widget: { element: HTMLElement }) => widget.element.querySelector('.lumeno-pet__tip')!
  const shown = (widget: { element: HTMLElement }) => tipOf(widget).classList.contains('lumeno-pet__tip--shown')

  it('pauses its tips, timers and movements, and takes them up again when shown', async () => {
    vi.useFakeTimers()
    const widget = await createPetWidget({
      models: [...OWN_PETS],
      createRenderer: (entry) => createOwnRenderer(entry, { random: () => 0 }),
      pick: () => 0,
    })
    // The next frame fades it in.
    await vi.advanceTimersByTimeAsync(20)
    expect(shown(widget)).toBe(true)
    expect(vi.getTimerCount()).toBeGreaterThan(0)

    setVisibility('hidden')
    expect(widget.element.hasAttribute('data-paused')).toBe(true)
    expect(shown(widget)).toBe(false)
    expect(vi.getTimerCount()).toBe(0)
    // Nothing happens while nobody looks, however long.
    await vi.advanceTimersByTimeAsync(TIP_EVERY_MS * 10)
    expect(tipOf(widget).textContent).toBe('你好，我是黑猫！')
    expect(shown(widget)).toBe(false)

    setVisibility('visible')
    expect(widget.element.hasAttribute('data-paused')).toBe(false)
    // The cat notices it is shown: with the least delay, a blink.
    await vi.advanceTimersByTimeAsync(NOTICE_MS[0])
    expect(widget.element.querySelector('[data-pet-figure]')!.classList).toContain('cat--blink')
    await vi.advanceTimersByTimeAsync(TIP_EVERY_MS - NOTICE_MS[0])
    expect(tipOf(widget).textContent).toBe('今天也要加油哦～')
    expect(shown(widget)).toBe(true)
    widget.destroy()
    expect(vi.getTimerCount()).toBe(0)
  })

  it('created in a hidden page, greets once it is shown; a tip asked for meanwhile waits too', async () => {
    vi.useFakeTimers()
    visibility = 'hidden'
    const widget = await createPetWidget({ models: [...OWN_PETS], createRenderer: renderer, pick: () => 0 })
    await vi.advanceTimersByTimeAsync(20)
    expect(widget.element.hasAttribute('data-paused')).toBe(true)
    expect(shown(widget)).toBe(false)
    expect(vi.getTimerCount()).toBe(0)
    await vi.advanceTimersByTimeAsync(TIP_EVERY_MS * 3)

    setVisibility('visible')
    expect(tipOf(widget).textContent).toBe('你好，我是黑猫！')
    expect(shown(widget)).toBe(true)
    await vi.advanceTimersByTimeAsync(TIP_SHOWN_MS)
    expect(shown(widget)).toBe(false)

    setVisibility('hidden')
    widget.showTip('喵～', 1000)
    expect(shown(widget)).toBe(false)
    setVisibility('visible')
    expect(tipOf(widget).textContent).toBe('喵～')
    expect(shown(widget)).toBe(true)
    widget.destroy()
  })

  it('no longer listens once destroyed', async () => {
    const widget = await createPetWidget({ models: [...OWN_PETS], createRenderer: renderer })
    widget.destroy()
    vi.useFakeTimers()
    setVisibility('hidden')
    setVisibility('visible')
    expect(vi.getTimerCount()).toBe(0)
  })
})
