// The pet widget: one fixed frame in the bottom-right corner of the window
// holding the current model's drawing, its tip bubble and its menu. What the
// model looks like is the renderer's business (ours in SVG, or Live2D). Only
// the drawing (an SVG's painted shapes; any other renderer's element) and the
// shown menu take the pointer: the rest of the frame lets clicks through to
// the page below, and the menu stays a moment after the pointer leaves the
// drawing, so that it can be reached.
//
// Nobody sees a hidden page: while the page reports itself hidden the widget
// pauses. No tip is shown or scheduled, the renderer stops moving, and any
// animation or transition left in the frame holds still; all resume when the
// page is shown again.
import type { PetEntry } from './catalogue'
import { pageVisible, watchVisibility } from './liveliness'

export interface PetRenderer {
  /** Draws the model into the stage; rejects when the model cannot be shown. */
  mount(stage: HTMLElement): Promise<void>
  /** Plays the model's first motion; false when it has none. */
  playMotion(): boolean
  setAsleep(asleep: boolean): void
  /**
   * Whether anyone can see the model: false stops its animations and
   * timers until it is active again. A mounted model starts inactive.
   */
  setActive?(active: boolean): void
  destroy(): void
}

export type RendererFactory = (entry: PetEntry) => PetRenderer

export const PET_SIZE = 220
// Above the pages, below the component library's dialogs, menus and messages
// (whose layers start at 2000), so the pet never covers a dialog's buttons.
export const PET_Z_INDEX = 1999
export const PRIMARY_COLOR = 'rgba(41,146,255,0.9)'
export const TIP_SHOWN_MS = 4000
export const TIP_EVERY_MS = 6000
export const FADE_MS = 600
export const IDLE_MESSAGES = ['记得多喝水哦！', '休息一下眼睛吧～', '今天也要加油！']
export const CLICK_MESSAGES = ['喵～', '摸摸头，好开心！', '要一起专注一会儿吗？']

export function welcomeMessages(name: string): string[] {
  return [`你好，我是${name}！`, '今天也要加油哦～']
}

export interface PetWidgetOptions {
  models: PetEntry[]
  createRenderer: RendererFactory
  /** Picks a message index; tests pass a fixed one. */
  pick?: (count: number) => number
  parent?: HTMLElement
  /** The document whose visibility pauses the widget. */
  doc?: Document
}

export interface PetWidget {
  /** The widget's own element, a direct child of the page body. */
  readonly element: HTMLElement
  /** The menu panel with "播放动作" and "休眠". */
  readonly menu: HTMLElement
  /** The part showing the character: it takes the clicks and the grab cursor. */
  readonly grip: HTMLElement
  current(): PetEntry
  /** Shows the model at this position of the model list; the old one stays on failure. */
  switchModel(index: number): Promise<void>
  playMotion(): void
  sleep(): void
  showTip(text: string, ms?: number): void
  destroy(): void
}

const ICONS = {
  // A smiling face and a bed, drawn for the menu.
  motion:
    'M12 2a10 10 0 1 0 0 20 10 10 0 0 0 0-20Zm0 18a8 8 0 1 1 0-16 8 8 0 0 1 0 16Zm-3.5-9a1.5 1.5 0 1 0 0-3 1.5 1.5 0 0 0 0 3Zm7 0a1.5 1.5 0 1 0 0-3 1.5 1.5 0 0 0 0 3ZM12 17.5c2.33 0 4.31-1.46 5.11-3.5H6.89c.8 2.04 2.78 3.5 5.11 3.5Z',
  sleep:
    'M3 6h2v7h7V8h6a3 3 0 0 1 3 3v8h-2v-3H5v3H3V6Zm5 6a2.2 2.2 0 1 1 0-4.4A2.2 2.2 0 0 1 8 12Zm6-2v3h5v-2a1 1 0 0 0-1-1h-4Z',
}

function menuButton(label: string, path: string, onClick: () => void): HTMLButtonElement {
  const button = document.createElement('button')
  button.type = 'button'
  button.className = 'lumeno-pet__menu-item'
  button.title = label
  button.setAttribute('aria-label', label)
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg')
  svg.setAttribute('viewBox', '0 0 24 24')
  svg.setAttribute('aria-hidden', 'true')
  const shape = document.createElementNS('http://www.w3.org/2000/svg', 'path')
  shape.setAttribute('d', path)
  shape.setAttribute('fill', 'currentColor')
  svg.appendChild(shape)
  button.appendChild(svg)
  button.addEventListener('click', (e) => {
    e.stopPropagation()
    onClick()
  })
  return button
}

const STYLE_ID = 'lumeno-pet-style'
const STYLE = `
.lumeno-pet { position: fixed; right: 24px; bottom: 12px; width: ${PET_SIZE}px; height: ${PET_SIZE}px;
  transition: opacity ${FADE_MS}ms ease; user-select: none; -webkit-user-select: none; pointer-events: none; }
.lumeno-pet__layer > * { pointer-events: auto; }
.lumeno-pet__layer > svg { pointer-events: none; }
.lumeno-pet__layer > svg * { pointer-events: visiblePainted; }
.lumeno-pet__stage { position: absolute; inset: 0; transition: opacity ${FADE_MS / 2}ms ease; }
.lumeno-pet__stage--fading { opacity: 0; }
.lumeno-pet__layer { position: absolute; inset: 0; }
.lumeno-pet__layer > * { width: 100%; height: 100%; }
.lumeno-pet__tip { position: absolute; left: 50%; bottom: calc(100% - 8px); transform: translate(calc(-50% + 10px), 6px);
  max-width: 200px; width: max-content; padding: 8px 12px; border-radius: 12px; font-size: 13px; line-height: 1.5;
  color: #fff; background: ${PRIMARY_COLOR}; box-shadow: 0 6px 18px rgba(41,146,255,0.28);
  opacity: 0; pointer-events: none; text-align: center;
  font-family: "Microsoft YaHei","PingFang SC","Noto Sans CJK SC",sans-serif; }
.lumeno-pet__tip::after { content: ""; position: absolute; left: 50%; top: 100%; margin-left: -6px;
  border: 6px solid transparent; border-top-color: ${PRIMARY_COLOR}; }
/* A tip fades in over two frames and goes at once: each frame is a repaint. */
.lumeno-pet__tip--shown { opacity: 1; transform: translate(calc(-50% + 10px), 0); transition: opacity .24s steps(2), transform .24s steps(2); }
.lumeno-pet__menu { position: absolute; right: -4px; top: 50%; display: flex; flex-direction: column; gap: 8px;
  transform: translate(0, -50%); opacity: 0; visibility: hidden; pointer-events: auto;
  transition: opacity .2s ease, visibility 0s linear .6s; }
.lumeno-pet:hover .lumeno-pet__menu, .lumeno-pet:focus-within .lumeno-pet__menu { opacity: 1; visibility: visible;
  transition: opacity .2s ease, visibility 0s; }
.lumeno-pet[data-dragging] .lumeno-pet__menu { opacity: 0; visibility: hidden; transition: none; }
.lumeno-pet__menu-item { display: grid; place-items: center; width: 32px; height: 32px; padding: 0; border: none;
  border-radius: 50%; color: #fff; background: ${PRIMARY_COLOR}; cursor: pointer;
  box-shadow: 0 4px 12px rgba(41,146,255,0.3); transition: transform .15s ease, background .15s ease; }
.lumeno-pet__menu-item:hover { transform: scale(1.1); background: rgba(41,146,255,1); }
.lumeno-pet__menu-item svg { width: 18px; height: 18px; }
.lumeno-pet[data-paused], .lumeno-pet[data-paused] * { animation-play-state: paused !important; transition: none !important; }
@media (prefers-reduced-motion: reduce) { .lumeno-pet, .lumeno-pet * { transition: none !important; } }
`

function ensureStyle() {
  if (document.getElementById(STYLE_ID)) return
  const style = document.createElement('style')
  style.id = STYLE_ID
  style.textContent = STYLE
  document.head.appendChild(style)
}

/** Creates the widget showing the first model of the list; rejects when it cannot be shown. */
export async function createPetWidget(options: PetWidgetOptions): Promise<PetWidget> {
  const { models, createRenderer } = options
  const pick = options.pick ?? ((count: number) => Math.floor(Math.random() * count))
  const doc = options.doc ?? document
  if (models.length === 0) throw new Error('没有可用的宠物模型')
  ensureStyle()

  const element = document.createElement('div')
  element.className = 'lumeno-pet'
  element.dataset.lumenoPet = ''
  element.style.zIndex = String(PET_Z_INDEX)
  element.style.opacity = '0'
  const stage = document.createElement('div')
  stage.className = 'lumeno-pet__stage'
  const tip = document.createElement('div')
  tip.className = 'lumeno-pet__tip'
  tip.setAttribute('role', 'status')
  const menu = document.createElement('div')
  menu.className = 'lumeno-pet__menu'
  menu.dataset.petMenu = ''
  element.append(stage, tip, menu)

  let index = 0
  let renderer = createRenderer(models[0])
  let asleep = false
  let destroyed = false
  let tipTimer: ReturnType<typeof setTimeout> | undefined
  let nextTimer: ReturnType<typeof setTimeout> | undefined
  let queue: string[] = []
  let visible = pageVisible(doc)
  // A tip asked for while the page is hidden waits to be seen.
  let waitingTip: { text: string; ms: number } | null = null

  const firstLayer = document.createElement('div')
  firstLayer.className = 'lumeno-pet__layer'
  try {
    await renderer.mount(firstLayer)
    stage.appendChild(firstLayer)
  } catch (e) {
    renderer.destroy()
    throw e
  }
  // The page may have been hidden while the model loaded.
  visible = pageVisible(doc)
  renderer.setActive?.(visible)
  element.toggleAttribute('data-paused', !visible)
  ;(options.parent ?? document.body).appendChild(element)
  // The next frame fades the pet in.
  requestAnimationFrame(() => {
    if (!destroyed && element.style.opacity === '0') element.style.opacity = '1'
  })

  // The next timed message comes a full period after the last tip of any kind,
  // so a greeting or an answer is never cut short.
  function scheduleNext() {
    clearTimeout(nextTimer)
    nextTimer = setTimeout(() => {
      if (asleep) return scheduleNext()
      showTip(queue.shift() ?? IDLE_MESSAGES[pick(IDLE_MESSAGES.length) % IDLE_MESSAGES.length])
    }, TIP_EVERY_MS)
  }

  function showTip(text: string, ms = TIP_SHOWN_MS) {
    if (destroyed) return
    if (!visible) {
      waitingTip = { text, ms }
      return
    }
    tip.textContent = text
    tip.classList.add('lumeno-pet__tip--shown')
    clearTimeout(tipTimer)
    tipTimer = setTimeout(() => tip.classList.remove('lumeno-pet__tip--shown'), ms)
    scheduleNext()
  }

  function greet() {
    const [first, ...rest] = welcomeMessages(models[index].name)
    queue = rest
    showTip(first)
  }

  function setAsleep(next: boolean) {
    asleep = next
    element.toggleAttribute('data-asleep', next)
    renderer.setAsleep(next)
  }

  function playMotion() {
    if (asleep) setAsleep(false)
    renderer.playMotion()
  }

  function sleep() {
    setAsleep(true)
    showTip('Zzz… 困了，先睡一会儿', 2500)
  }

  function pause() {
    element.toggleAttribute('data-paused', true)
    clearTimeout(nextTimer)
    clearTimeout(tipTimer)
    nextTimer = tipTimer = undefined
    tip.classList.remove('lumeno-pet__tip--shown')
    renderer.setActive?.(false)
  }

  function resume() {
    element.removeAttribute('data-paused')
    renderer.setActive?.(true)
    const waiting = waitingTip
    waitingTip = null
    if (waiting) showTip(waiting.text, waiting.ms)
    else scheduleNext()
  }

  const unwatchVisibility = watchVisibility((now) => {
    if (destroyed || now === visible) return
    visible = now
    if (now) resume()
    else pause()
  }, doc)

  menu.append(menuButton('播放动作', ICONS.motion, playMotion), menuButton('休眠', ICONS.sleep, sleep))

  // A click on the character: it wakes up, or answers.
  stage.addEventListener('click', () => {
    if (asleep) {
      setAsleep(false)
      showTip('喵～睡醒啦！')
      return
    }
    showTip(CLICK_MESSAGES[pick(CLICK_MESSAGES.length) % CLICK_MESSAGES.length])
  })

  greet()

  return {
    element,
    menu,
    grip: stage,
    current: () => models[index],
    async switchModel(next: number) {
      const entry = models[next]
      if (!entry) throw new Error(`没有第 ${next} 个模型`)
      const fresh = createRenderer(entry)
      const layer = document.createElement('div')
      layer.className = 'lumeno-pet__layer'
      try {
        await fresh.mount(layer)
      } catch (e) {
        fresh.destroy()
        throw e
      }
      if (destroyed) return fresh.destroy()
      stage.classList.add('lumeno-pet__stage--fading')
      await new Promise((resolve) => setTimeout(resolve, FADE_MS / 2))
      if (destroyed) return fresh.destroy()
      renderer.destroy()
      stage.replaceChildren(layer)
      renderer = fresh
      renderer.setActive?.(visible)
      index = next
      asleep = false
      element.removeAttribute('data-asleep')
      stage.classList.remove('lumeno-pet__stage--fading')
      greet()
    },
    playMotion,
    sleep,
    showTip,
    destroy() {
      if (destroyed) return
      destroyed = true
      unwatchVisibility()
      clearTimeout(nextTimer)
      clearTimeout(tipTimer)
      renderer.destroy()
      element.remove()
    },
  }
}
