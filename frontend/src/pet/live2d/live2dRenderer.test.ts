import { describe, expect, it, vi } from 'vitest'
import type { PetEntry } from '../catalogue'
import { createLive2dRenderer, fetchInstalled, parseModelSettings } from './live2dRenderer'

const BASE = 'http://127.0.0.1:9000'
const reply = (status: number, body: string) => Promise.resolve({ ok: status < 400, status, text: () => Promise.resolve(body) })
const entry = (file: string): PetEntry => ({ key: 'Mao', file, name: 'Mao', kind: 'live2d', hasThumbnail: false })

describe('Live2D models from the service', () => {
  it.each([
    ['not json', '{not json', '模型文件损坏'],
    ['an array', '[1]', '模型文件损坏'],
    ['no model reference', '{"Version":3}', '模型文件损坏'],
  ])('rejects a model file that is %s', (_, text, message) => {
    expect(() => parseModelSettings(text)).toThrow(message)
  })

  it.each([
    ['Cubism 3+', '{"Version":3,"FileReferences":{"Moc":"a.moc3"}}'],
    ['Cubism 2', '{"model":"a.moc","textures":[]}'],
  ])('accepts a %s model file', (_, text) => {
    expect(parseModelSettings(text)).toBeTypeOf('object')
  })

  it.each([
    ['a folder without a model file', '', () => reply(200, '{}'), '模型文件缺失'],
    ['a missing file', 'model.json', () => reply(404, ''), '模型文件缺失 (404)'],
    ['a broken file', 'model.json', () => reply(200, '{not json'), '模型文件损坏'],
    ['a runtime that cannot be loaded', 'model.json', () => reply(200, '{"model":"a.moc"}'), '未安装 Live2D 运行时'],
  ])('mounting %s rejects and draws nothing', async (_, file, fetchFn, message) => {
    const layer = document.createElement('div')
    const loadRuntime = vi.fn(async () => Promise.reject(new Error('未安装 Live2D 运行时')))
    await expect(createLive2dRenderer(entry(file), BASE, { fetchFn, loadRuntime }).mount(layer)).rejects.toThrow(message)
    expect(layer.childNodes).toHaveLength(0)
  })

  it('draws through the renderer it is given, with the first motion group', async () => {
    const urls: string[] = []
    const played: string[] = []
    const element = document.createElement('canvas')
    const renderer = createLive2dRenderer(entry('sub dir/Mao.model3.json'), BASE, {
      fetchFn: (url) => (urls.push(url), reply(200, '{"FileReferences":{}}')),
      loadRuntime: async () => ({ element, motionGroups: () => ['Idle', 'Tap'], playMotion: (g) => played.push(g), destroy() {} }),
    })
    const layer = document.createElement('div')
    await renderer.mount(layer)
    expect(urls).toEqual([`${BASE}/live2d/Mao/sub%20dir/Mao.model3.json`])
    expect(layer.firstChild).toBe(element)
    expect(renderer.playMotion()).toBe(true)
    expect(played).toEqual(['Idle'])
    renderer.destroy()
    expect(element.isConnected).toBe(false)
  })

  it('hands the drawing the activity the widget last reported, before and after mounting', async () => {
    const reported: boolean[] = []
    const renderer = createLive2dRenderer(entry('Mao.model3.json'), BASE, {
      fetchFn: () => reply(200, '{"FileReferences":{}}'),
      loadRuntime: async () => ({
        element: document.createElement('canvas'),
        motionGroups: () => [],
        playMotion() {},
        setActive: (active) => reported.push(active),
        destroy() {},
      }),
    })
    const mounting = renderer.mount(document.createElement('div'))
    renderer.setActive!(true)
    await mounting
    renderer.setActive!(false)
    expect(reported).toEqual([true, false])
  })

  it.each([
    ['an unreachable service', () => Promise.reject(new Error('offline'))],
    ['a refused request', () => reply(404, '')],
    ['a broken index', () => reply(200, 'nope')],
  ])('lists nothing for %s', async (_, fetchFn) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    expect(await fetchInstalled(BASE, fetchFn)).toEqual({ models: [], runtime: false })
  })
})
