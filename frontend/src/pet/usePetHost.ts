// The pet host: creates the pet when the switch is on, obeys the window
// events `pet-toggle` and `pet-change`, makes the pet draggable and removes
// only its own elements.
import { DEFAULT_PET, orderForCreate, readPetModel, resolveChosen, type PetEntry } from './catalogue'
import { makeDraggable, type Draggable } from './drag'
import { createPetWidget, type PetWidget, type RendererFactory } from './widget'

export interface PetHostOptions {
  loadCatalogue: () => Promise<PetEntry[]>
  createRenderer: RendererFactory
  readChosen?: () => string | null
  createWidget?: typeof createPetWidget
  view?: Window
}

export const WARN_INIT = '[l2d-widget] Live2D 初始化失败，已降级'
export const WARN_SWITCH = '[l2d-widget] Live2D switchModel 失败，已降级'
export const WARN_RECREATE = '[l2d-widget] Live2D 切换模型失败，已降级'

export interface PetHost {
  /** Creates the pet unless one exists (or is being created). */
  create(): Promise<void>
  remove(): void
  change(key: string): Promise<void>
  widget(): PetWidget | null
  /** Starts listening to the window events. */
  listen(): void
  /** Stops listening and removes the pet. */
  dispose(): void
}

export function createPetHost(options: PetHostOptions): PetHost {
  const view = options.view ?? window
  const readChosen = options.readChosen ?? readPetModel
  const makeWidget = options.createWidget ?? createPetWidget
  let widget: PetWidget | null = null
  let drag: Draggable | null = null
  let positions = new Map<string, number>()
  // Each create or remove starts a new generation; a creation that finishes
  // after the pet was removed again throws its widget away.
  let generation = 0
  let pending: Promise<void> | null = null

  async function build(gen: number) {
    const list = await options.loadCatalogue()
    const chosen = resolveChosen(readChosen(), list)
    let made: { widget: PetWidget; positions: Map<string, number> }
    try {
      const { order, positions: at } = orderForCreate(list, chosen)
      made = { widget: await makeWidget({ models: order, createRenderer: options.createRenderer }), positions: at }
    } catch (e) {
      if (chosen === DEFAULT_PET) throw e
      // The chosen model cannot be shown: our default pet takes its place.
      console.warn(WARN_INIT, e)
      const { order, positions: at } = orderForCreate(list, DEFAULT_PET)
      made = { widget: await makeWidget({ models: order, createRenderer: options.createRenderer }), positions: at }
    }
    if (gen !== generation) {
      made.widget.destroy()
      return
    }
    widget = made.widget
    positions = made.positions
    drag = makeDraggable(widget.element, widget.grip, view)
  }

  function create(): Promise<void> {
    if (widget) return Promise.resolve()
    if (pending) return pending
    const gen = ++generation
    pending = build(gen)
      .catch((e) => console.warn(WARN_INIT, e))
      .finally(() => {
        if (gen === generation) pending = null
      })
    return pending
  }

  function remove() {
    generation++
    pending = null
    drag?.detach()
    drag = null
    widget?.destroy()
    widget = null
    positions = new Map()
  }

  async function change(key: string) {
    if (!widget) return
    const at = positions.get(key)
    if (at !== undefined) {
      try {
        await widget.switchModel(at)
      } catch (e) {
        console.warn(WARN_SWITCH, e)
      }
      return
    }
    remove()
    try {
      await create()
    } catch (e) {
      console.warn(WARN_RECREATE, e)
    }
  }

  function onToggle(e: Event) {
    const enabled = (e as CustomEvent<{ enabled?: unknown }>).detail?.enabled
    if (enabled === false) remove()
    else if (enabled === true) void create()
  }

  function onChange(e: Event) {
    const key = (e as CustomEvent<{ key?: unknown }>).detail?.key
    if (typeof key === 'string') void change(key)
  }

  return {
    create,
    remove,
    change,
    widget: () => widget,
    listen() {
      view.addEventListener('pet-toggle', onToggle)
      view.addEventListener('pet-change', onChange)
    },
    dispose() {
      view.removeEventListener('pet-toggle', onToggle)
      view.removeEventListener('pet-change', onChange)
      remove()
    },
  }
}
