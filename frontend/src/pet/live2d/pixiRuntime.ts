// Draws installed Live2D models with pixi-live2d-display. Nothing of it is in
// the main bundle: the library and its pixi.js are imported (their own chunk)
// only when such a model is shown, after the Live2D core runtime the user
// placed in the task service's live2d/ folder has been loaded from there.
// Cubism 3 and later models need `live2dcubismcore.min.js`, Cubism 2 models
// `live2d.min.js`; without it the mount rejects and the pet host keeps the
// pet it has.
import { PET_SIZE } from '../widget'
import type { Live2dModelView, Live2dRuntimeLoader } from './live2dRenderer'

export type CubismGeneration = 2 | 4

/** The core runtime file of each model generation, in the service's live2d/ folder. */
export const CORE_FILES: Readonly<Record<CubismGeneration, string>> = Object.freeze({
  2: 'live2d.min.js',
  4: 'live2dcubismcore.min.js',
})

/** The global each core runtime script defines. */
const CORE_GLOBALS: Readonly<Record<CubismGeneration, string>> = Object.freeze({ 2: 'Live2D', 4: 'Live2DCubismCore' })

/** The highest frame rate an installed model is drawn at. */
export const LIVE2D_MAX_FPS = 30

export const RUNTIME_MISSING = '未安装 Live2D 运行时'
export const LIBRARY_FAILED = 'Live2D 渲染组件加载失败'

/** The parts of a drawn model this renderer uses. */
export interface Live2dModelLike {
  width: number
  height: number
  x: number
  y: number
  scale: { set(value: number): void }
  internalModel: { motionManager: { definitions: Record<string, unknown> } }
  motion(group: string): unknown
  destroy(): void
}

/** The parts of pixi.js and pixi-live2d-display this renderer uses. */
export interface RuntimeModules {
  pixi: {
    Application: new (options: Record<string, unknown>) => {
      view: unknown
      stage: { addChild(child: unknown): void }
      /** The frame loop; a stand-in may leave it out. */
      ticker?: { start(): void; stop(): void; maxFPS: number }
      destroy(removeView?: boolean, options?: Record<string, unknown>): void
    }
    Ticker: unknown
  }
  live2d: {
    Live2DModel: {
      registerTicker(ticker: unknown): void
      from(source: string, options?: Record<string, unknown>): Promise<Live2dModelLike>
    }
  }
}

export interface PixiRuntimeOptions {
  /** Loads a classic script; rejects when it cannot be loaded. */
  loadScript?: (url: string) => Promise<void>
  /** Imports pixi.js and the library's entry for one model generation. */
  importModules?: (generation: CubismGeneration) => Promise<RuntimeModules>
}

/** Cubism 3 and later settings name their files under FileReferences; Cubism 2 settings name a model. */
export function generationOf(settings: unknown): CubismGeneration {
  const s = settings && typeof settings === 'object' ? (settings as Record<string, unknown>) : {}
  return s.FileReferences && typeof s.FileReferences === 'object' ? 4 : 2
}

const scripts = new Map<string, Promise<void>>()

/** Adds a classic script once per address; a failed load may be tried again later. */
export function loadScript(url: string): Promise<void> {
  const known = scripts.get(url)
  if (known) return known
  const loading = new Promise<void>((resolve, reject) => {
    const script = document.createElement('script')
    script.src = url
    script.async = true
    script.dataset.live2dRuntime = ''
    script.onload = () => resolve()
    script.onerror = () => {
      script.remove()
      reject(new Error(RUNTIME_MISSING))
    }
    document.head.appendChild(script)
  })
  scripts.set(url, loading)
  loading.catch(() => scripts.delete(url))
  return loading
}

async function importModules(generation: CubismGeneration): Promise<RuntimeModules> {
  const [pixi, live2d] = await Promise.all([
    import('pixi.js'),
    generation === 2 ? import('pixi-live2d-display/cubism2') : import('pixi-live2d-display/cubism4'),
  ])
  return { pixi, live2d } as unknown as RuntimeModules
}

function hasGlobal(name: string): boolean {
  return !!(globalThis as Record<string, unknown>)[name]
}

/** The runtime loader for models of the service at `base`. */
export function createPixiRuntimeLoader(base: string, options: PixiRuntimeOptions = {}): Live2dRuntimeLoader {
  const load = options.loadScript ?? loadScript
  const modules = options.importModules ?? importModules

  return async (modelUrl, settings): Promise<Live2dModelView> => {
    const generation = generationOf(settings)
    if (!hasGlobal(CORE_GLOBALS[generation])) {
      try {
        await load(`${base}/live2d/${CORE_FILES[generation]}`)
      } catch (e) {
        throw new Error(RUNTIME_MISSING, { cause: e })
      }
      if (!hasGlobal(CORE_GLOBALS[generation])) throw new Error(RUNTIME_MISSING)
    }

    let parts: RuntimeModules
    try {
      parts = await modules(generation)
    } catch (e) {
      console.warn('[l2d-widget]', LIBRARY_FAILED, e)
      throw new Error(LIBRARY_FAILED, { cause: e })
    }
    const { pixi, live2d } = parts
    live2d.Live2DModel.registerTicker(pixi.Ticker)
    // The frame loop starts when the widget reports the page shown.
    const app = new pixi.Application({ width: PET_SIZE, height: PET_SIZE, backgroundAlpha: 0, antialias: true, autoStart: false })
    // An idle model moves slowly: half the display's rate is smooth enough
    // and halves what drawing it costs.
    if (app.ticker) app.ticker.maxFPS = LIVE2D_MAX_FPS
    let model: Live2dModelLike
    try {
      // The model moves with the application's own frame loop, so that
      // stopping it stops the model's updates too.
      model = await live2d.Live2DModel.from(modelUrl, { autoFocus: true, autoHitTest: false, ...(app.ticker ? { ticker: app.ticker } : {}) })
    } catch (e) {
      app.destroy(true, { children: true })
      throw e
    }
    // The whole model in the frame, standing on its bottom edge.
    const scale = Math.min(PET_SIZE / (model.width || PET_SIZE), PET_SIZE / (model.height || PET_SIZE))
    model.scale.set(scale)
    model.x = (PET_SIZE - model.width) / 2
    model.y = PET_SIZE - model.height
    app.stage.addChild(model)

    const element = app.view as HTMLElement
    element.classList.add('lumeno-pet__live2d')
    return {
      element,
      motionGroups: () => Object.keys(model.internalModel.motionManager.definitions ?? {}),
      playMotion: (group) => void model.motion(group),
      setActive: (active) => (active ? app.ticker?.start() : app.ticker?.stop()),
      destroy: () => app.destroy(true, { children: true }),
    }
  }
}
