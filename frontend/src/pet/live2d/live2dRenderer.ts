// Live2D models the user installed: the task service serves them from the
// live2d/ folder under its data folder. Nothing of Live2D ships with us; the
// model file is read and checked here, and `loadRuntime` draws it (by default
// pixi-live2d-display with the core runtime the user installed, see
// pixiRuntime.ts). Whatever is missing rejects the mount, and the pet host
// then keeps the pet it has.
import { buildCatalogue, modelFileUrl, type InstalledModel, type PetEntry } from '../catalogue'
import type { PetRenderer } from '../widget'
import { createPixiRuntimeLoader } from './pixiRuntime'

export interface Live2dIndex {
  models: InstalledModel[]
  runtime: boolean
}

type FetchLike = (url: string) => Promise<Pick<Response, 'ok' | 'status' | 'text'>>

/** The service's list of installed models; an unreachable service lists none. */
export async function fetchInstalled(base: string, fetchFn: FetchLike = (u) => fetch(u)): Promise<Live2dIndex> {
  try {
    const reply = await fetchFn(`${base}/live2d/index.json`)
    if (!reply.ok) return { models: [], runtime: false }
    const parsed = JSON.parse(await reply.text()) as Partial<Live2dIndex>
    return {
      models: Array.isArray(parsed.models) ? parsed.models.filter((m) => m && typeof m.key === 'string') : [],
      runtime: parsed.runtime === true,
    }
  } catch (e) {
    console.warn('[l2d-widget] 读取已安装的 Live2D 模型失败', e)
    return { models: [], runtime: false }
  }
}

/** Our pets plus what the service lists. */
export async function loadCatalogue(base: string, fetchFn?: FetchLike): Promise<PetEntry[]> {
  return buildCatalogue((await fetchInstalled(base, fetchFn)).models, base)
}

/** A drawn Live2D model, as a renderer library would hand it back. */
export interface Live2dModelView {
  element: HTMLElement
  motionGroups(): string[]
  playMotion(group: string): void
  /** Stops drawing frames while nobody can see the model; starts again when true. */
  setActive?(active: boolean): void
  destroy(): void
}

export type Live2dRuntimeLoader = (modelUrl: string, settings: unknown) => Promise<Live2dModelView>

/** Throws unless the text is a model settings file (Cubism 2 or 3+). */
export function parseModelSettings(text: string): Record<string, unknown> {
  let parsed: unknown
  try {
    parsed = JSON.parse(text)
  } catch {
    throw new Error('模型文件损坏')
  }
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) throw new Error('模型文件损坏')
  const settings = parsed as Record<string, unknown>
  const v3 = settings.FileReferences && typeof settings.FileReferences === 'object'
  const v2 = typeof settings.model === 'string'
  if (!v3 && !v2) throw new Error('模型文件损坏')
  return settings
}

export function createLive2dRenderer(
  entry: PetEntry,
  base: string,
  options: { fetchFn?: FetchLike; loadRuntime?: Live2dRuntimeLoader } = {},
): PetRenderer {
  const fetchFn = options.fetchFn ?? ((u: string) => fetch(u))
  const loadRuntime = options.loadRuntime ?? createPixiRuntimeLoader(base)
  let view: Live2dModelView | null = null
  let active = false

  return {
    async mount(layer) {
      if (!entry.file) throw new Error('模型文件缺失')
      const url = modelFileUrl(base, entry.key, entry.file)
      const reply = await fetchFn(url)
      if (!reply.ok) throw new Error(`模型文件缺失 (${reply.status})`)
      const settings = parseModelSettings(await reply.text())
      view = await loadRuntime(url, settings)
      // Nothing is drawn until the widget says the page can be seen.
      view.setActive?.(active)
      layer.appendChild(view.element)
    },
    playMotion() {
      const group = view?.motionGroups()[0]
      if (!view || group === undefined) return false
      view.playMotion(group)
      return true
    },
    setAsleep(asleep) {
      view?.element.toggleAttribute('data-asleep', asleep)
    },
    setActive(next) {
      active = next
      view?.setActive?.(next)
    },
    destroy() {
      view?.destroy()
      view?.element.remove()
      view = null
    },
  }
}
