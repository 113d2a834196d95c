import { describe, expect, it } from 'vitest'
import { buildCatalogue, filterPets, orderForCreate, resolveChosen, type InstalledModel } from './catalogue'

const BASE = 'http://127.0.0.1:9000'
const installed = (key: string, thumbnail: string | null = null, file: string | null = 'model.json'): InstalledModel => ({
  key,
  file,
  thumbnail,
})

describe('pet catalogue', () => {
  it('lists our pets and the installed models, known keys in catalogue order, unknown ones last by key', () => {
    const list = buildCatalogue(
      [installed('zeta'), installed('shizuku'), installed('Haru', 'thumbnail.png'), installed('alpha'), installed('rem_2')],
      BASE,
    )
    expect(list.map((p) => [p.key, p.name])).toEqual([
      ['Haru', 'Haru'],
      ['cat-black', '黑猫'],
      ['cat-white', '白猫'],
      ['rem_2', 'Rem 2'],
      ['shizuku', 'Shizuku'],
      ['alpha', 'alpha'],
      ['zeta', 'zeta'],
    ])
    expect(list[0]).toMatchObject({ kind: 'live2d', hasThumbnail: true, thumbnailUrl: `${BASE}/live2d/Haru/thumbnail.png` })
    expect(list[1]).toMatchObject({ kind: 'own', hasThumbnail: true })
  })

  it('never lets an installed folder replace one of our pets, and keeps folders without a model file', () => {
    const list = buildCatalogue([installed('cat-black', 'x.png'), installed('empty', null, null)], BASE)
    expect(list.map((p) => [p.key, p.kind, p.file])).toEqual([
      ['cat-black', 'own', 'model.json'],
      ['cat-white', 'own', 'model.json'],
      ['empty', 'live2d', ''],
    ])
  })

  const all = buildCatalogue(
    [installed('shizuku'), installed('shizuku_48', 'a.png'), installed('shizuku_pajama', 'b.png'), installed('Mao')],
    BASE,
  )
  it.each([
    ['shizuku', ['shizuku_48', 'shizuku_pajama', 'shizuku']],
    ['  SHIZUKU 睡衣 ', ['shizuku_pajama']],
    ['猫', ['cat-black', 'cat-white']],
    ['CAT-', ['cat-black', 'cat-white']],
    ['', ['cat-black', 'cat-white', 'shizuku_48', 'shizuku_pajama', 'Mao', 'shizuku']],
    ['   ', ['cat-black', 'cat-white', 'shizuku_48', 'shizuku_pajama', 'Mao', 'shizuku']],
    ['狗', []],
  ])('search %j shows %j, pictures first', (text, keys) => {
    expect(filterPets(all, text).map((p) => p.key)).toEqual(keys)
  })

  it.each([
    ['cat-white', 'cat-white'],
    ['Mao', 'Mao'],
    ['not-a-pet', 'cat-black'],
    ['', 'cat-black'],
    [null, 'cat-black'],
  ])('a stored %j means %j', (stored, key) => {
    expect(resolveChosen(stored, all)).toBe(key)
  })

  it('orders the chosen model first and remembers each position', () => {
    const { order, positions } = orderForCreate(all, 'shizuku')
    expect(order.map((p) => p.key)).toEqual(['shizuku', 'Mao', 'cat-black', 'cat-white', 'shizuku_48', 'shizuku_pajama'])
    expect(Object.fromEntries(positions)).toEqual({ shizuku: 0, Mao: 1, 'cat-black': 2, 'cat-white': 3, shizuku_48: 4, shizuku_pajama: 5 })
  })
})
