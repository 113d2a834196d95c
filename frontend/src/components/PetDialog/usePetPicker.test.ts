import { afterEach, describe, expect, it, vi } from 'vitest'
import { OWN_PETS, type PetEntry } from '@/pet/catalogue'
import { usePetPicker } from './usePetPicker'

const mao: PetEntry = { key: 'Mao', file: 'Mao.model3.json', name: 'Mao', kind: 'live2d', hasThumbnail: false }

afterEach(() => vi.restoreAllMocks())

describe('pet picker', () => {
  it('"确定" saves the pending choice and sends pet-change; "取消" returns to the saved one', async () => {
    const saved: string[] = []
    const sent: unknown[] = []
    const onChange = (e: Event) => sent.push((e as CustomEvent).detail)
    window.addEventListener('pet-change', onChange)
    const picker = usePetPicker({ loadCatalogue: async () => [...OWN_PETS, mao], readSaved: () => 'Mao', save: (k) => saved.push(k) })
    expect(picker.saved.value).toBe('cat-black')
    await picker.refresh()
    expect([picker.saved.value, picker.pending.value, picker.total.value]).toEqual(['Mao', 'Mao', 3])

    picker.choose('cat-white')
    picker.cancel()
    expect(picker.pending.value).toBe('Mao')

    picker.choose('cat-white')
    picker.confirm()
    expect(saved).toEqual(['cat-white'])
    expect(sent).toEqual([{ key: 'cat-white' }])
    expect(picker.saved.value).toBe('cat-white')
    window.removeEventListener('pet-change', onChange)
  })

  it('a storage failure is logged and the pet still changes', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const sent: unknown[] = []
    const onChange = (e: Event) => sent.push((e as CustomEvent).detail)
    window.addEventListener('pet-change', onChange)
    const picker = usePetPicker({
      loadCatalogue: async () => [...OWN_PETS],
      readSaved: () => null,
      save: () => {
        throw new Error('QuotaExceededError')
      },
    })
    picker.choose('cat-white')
    picker.confirm()
    expect(warn).toHaveBeenCalledWith('保存宠物选择失败', expect.any(Error))
    expect(sent).toEqual([{ key: 'cat-white' }])
    window.removeEventListener('pet-change', onChange)
  })

  it('the count is the whole catalogue whatever the search shows', async () => {
    const picker = usePetPicker({ loadCatalogue: async () => [...OWN_PETS, mao], readSaved: () => null })
    await picker.refresh()
    picker.search.value = '白'
    expect(picker.shown.value.map((p) => p.key)).toEqual(['cat-white'])
    expect(picker.total.value).toBe(3)
  })
})
