import { afterEach, describe, expect, it, vi } from 'vitest'
import { LIVE2D_MAX_FPS, createPixiRuntimeLoader, generationOf, loadScript, type CubismGeneration, type Live2dModelLike, type RuntimeModules } from './pixiRuntime'

const BASE = 'http://127.0.0.1:9000'
const MODEL = `${BASE}/live2d/Mao/Mao.model3.json`
const V4 = { Version: 3, FileReferences: { Moc: 'Mao.moc3' } }
const V2 = { model: 'a.moc', textures: [] }
const CORE_GLOBALS = ['Live2DCubismCore', 'Live2D'] as const

type Globals = Record<string, unknown>

/** A stand-in for pixi.js and pixi-live2d-display that records what is asked of it. */
function fakeModules(options: { failModel?: boolean } = {}) {
  const canvas = document.createElement('canvas')
  const ticker = { start: vi.fn(), stop: vi.fn(), maxFPS: 0 }
  const app = { view: canvas, stage: { addChild: vi.fn() }, ticker, destroy: vi.fn() }
  const model: Live2dModelLike = {
    width: 440,
    height: 880,
    x: 0,
    y: 0,
    scale: { set: vi.fn() },
    internalModel: { motionManager: { definitions: { Idle: [], TapBody: [] } } },
    motion: vi.fn(),
    destroy: vi.fn(),
  }
  const Ticker = class {}
  const modules: RuntimeModules = {
    pixi: { Application: vi.fn(function Application() { return app }) as never, Ticker },
    live2d: {
      Live2DModel: {
        registerTicker: vi.fn(),
        from: vi.fn(async () => {
          if (options.failModel) throw new Error('Invalid moc data')
          return model
        }),
      },
    },
  }
  return { modules, app, model, canvas, Ticker }
}

/** A script loader that "runs" the runtime by defining its global, or fails like a 404. */
function fakeScripts(defines: Partial<Record<string, string>> = {}) {
  const loaded: string[] = []
  const load = vi.fn(async (url: string) => {
    loaded.push(url)
    const name = Object.entries(defines).find(([file]) => url.endsWith(`/${file}`))?.[1]
    if (name === undefined) throw new Error('404')
    if (name) (globalThis as Globals)[name] = {}
  })
  return { load, loaded }
}

afterEach(() => {
  for (const name of CORE_GLOBALS) delete (globalThis as Globals)[name]
  document.head.querySelectorAll('script[data-live2d-runtime]').forEach((s) => s.remove())
  vi.restoreAllMocks()
})

describe('the Live2D runtime loader', () => {
  it.each([
    ['Cubism 3+', V4, 4],
    ['Cubism 2', V2, 2],
    ['unknown', null, 2],
  ])('tells a %s settings file by its shape', (_, settings, generation) => {
    expect(generationOf(settings)).toBe(generation)
  })

  it.each([
    { name: 'Cubism 3+', settings: V4, file: 'live2dcubismcore.min.js', global: 'Live2DCubismCore', generation: 4 },
    { name: 'Cubism 2', settings: V2, file: 'live2d.min.js', global: 'Live2D', generation: 2 },
  ])('loads the $name core from the service, then the library, and draws the model fitted in the frame', async ({ settings, file, global, generation }) => {
    const scripts = fakeScripts({ [file]: global })
    const fake = fakeModules()
    const importModules = vi.fn(async (_: CubismGeneration) => fake.modules)
    const view = await createPixiRuntimeLoader(BASE, { loadScript: scripts.load, importModules })(MODEL, settings)

    expect(scripts.loaded).toEqual([`${BASE}/live2d/${file}`])
    expect(importModules).toHaveBeenCalledWith(generation)
    expect(fake.modules.live2d.Live2DModel.registerTicker).toHaveBeenCalledWith(fake.Ticker)
    expect(fake.modules.live2d.Live2DModel.from).toHaveBeenCalledWith(MODEL, expect.any(Object))
    expect(fake.model.scale.set).toHaveBeenCalledWith(0.25)
    expect(fake.app.stage.addChild).toHaveBeenCalledWith(fake.model)
    expect(view.element).toBe(fake.canvas)
    expect(view.motionGroups()).toEqual(['Idle', 'TapBody'])
    view.playMotion('TapBody')
    expect(fake.model.motion).toHaveBeenCalledWith('TapBody')
    view.destroy()
    expect(fake.app.destroy).toHaveBeenCalledWith(true, { children: true })
  })

  it('draws frames only while active, at no more than its frame cap, with the model on the same frame loop', async () => {
    ;(globalThis as Globals).Live2DCubismCore = {}
    const fake = fakeModules()
    const view = await createPixiRuntimeLoader(BASE, { loadScript: fakeScripts().load, importModules: async () => fake.modules })(MODEL, V4)
    expect(fake.modules.pixi.Application).toHaveBeenCalledWith(expect.objectContaining({ autoStart: false }))
    expect(fake.modules.live2d.Live2DModel.from).toHaveBeenCalledWith(MODEL, expect.objectContaining({ ticker: fake.app.ticker }))
    expect(fake.app.ticker.maxFPS).toBe(LIVE2D_MAX_FPS)
    expect(fake.app.ticker.start).not.toHaveBeenCalled()
    view.setActive!(true)
    expect(fake.app.ticker.start).toHaveBeenCalledTimes(1)
    view.setActive!(false)
    expect(fake.app.ticker.stop).toHaveBeenCalledTimes(1)
  })

  it('does not load the core again once its global is there', async () => {
    ;(globalThis as Globals).Live2DCubismCore = {}
    const scripts = fakeScripts()
    const fake = fakeModules()
    await createPixiRuntimeLoader(BASE, { loadScript: scripts.load, importModules: async () => fake.modules })(MODEL, V4)
    expect(scripts.load).not.toHaveBeenCalled()
  })

  it.each([
    { name: 'the core file is not installed', defines: {} },
    { name: 'the core file defines nothing', defines: { 'live2dcubismcore.min.js': '' } },
  ])('rejects when $name, without importing the library', async ({ defines }) => {
    const importModules = vi.fn()
    const loader = createPixiRuntimeLoader(BASE, { loadScript: fakeScripts(defines).load, importModules })
    await expect(loader(MODEL, V4)).rejects.toThrow('未安装 Live2D 运行时')
    expect(importModules).not.toHaveBeenCalled()
  })

  it('rejects when the library cannot be imported', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const loader = createPixiRuntimeLoader(BASE, {
      loadScript: fakeScripts({ 'live2dcubismcore.min.js': 'Live2DCubismCore' }).load,
      importModules: async () => Promise.reject(new Error('chunk failed')),
    })
    await expect(loader(MODEL, V4)).rejects.toThrow('Live2D 渲染组件加载失败')
  })

  it('a model the library cannot read leaves no drawing surface behind', async () => {
    const fake = fakeModules({ failModel: true })
    const loader = createPixiRuntimeLoader(BASE, {
      loadScript: fakeScripts({ 'live2dcubismcore.min.js': 'Live2DCubismCore' }).load,
      importModules: async () => fake.modules,
    })
    await expect(loader(MODEL, V4)).rejects.toThrow('Invalid moc data')
    expect(fake.app.destroy).toHaveBeenCalledWith(true, { children: true })
  })
})

describe('loading the core script', () => {
  const scriptsFor = (url: string) => [...document.head.querySelectorAll<HTMLScriptElement>('script[data-live2d-runtime]')].filter((s) => s.src === url)

  // The test document runs no scripts: every load fails, as a missing file does.
  it('shares one load per address; a failed load removes its script and may be tried again', async () => {
    const url = `${BASE}/live2d/live2dcubismcore.min.js`
    const first = loadScript(url)
    expect(loadScript(url)).toBe(first)
    await expect(first).rejects.toThrow('未安装 Live2D 运行时')
    expect(scriptsFor(url)).toHaveLength(0)
    const again = loadScript(url)
    expect(again).not.toBe(first)
    await expect(again).rejects.toThrow('未安装 Live2D 运行时')
  })
})
