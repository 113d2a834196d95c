import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { DEFAULT_SWITCHES, usePreferencesStore } from './preferences'

beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
})

describe('preferences store', () => {
  it('starts from the defaults', () => {
    const store = usePreferencesStore()
    expect(store.config).toEqual(DEFAULT_SWITCHES)
    expect([store.bgImg, store.theme, store.themeColor, store.petModel]).toEqual(['#f8f8f8', '1', 'purple', 'cat-black'])
  })

  it.each([
    ['key1 off and a non-boolean pet', '{"key1":false,"pet":"yes"}', { ...DEFAULT_SWITCHES, key1: false, pet: true }],
    ['pet off', '{"pet":false,"firstDay":false}', { ...DEFAULT_SWITCHES, pet: false, firstDay: false }],
  ])('initConfig merges %s over the defaults', (_name, stored, expected) => {
    localStorage.setItem('userConfig', stored)
    const store = usePreferencesStore()
    store.initConfig()
    expect(store.config).toEqual(expected)
  })

  it.each(['{broken', '[1,2]', '"text"'])('initConfig leaves the record unchanged for %s', (stored) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    localStorage.setItem('userConfig', stored)
    const store = usePreferencesStore()
    store.initConfig()
    expect(store.config).toEqual(DEFAULT_SWITCHES)
    expect(error).toHaveBeenCalledWith('初始化配置失败:', expect.anything())
  })

  it('a page switch saves the whole record, and CHANGE_SETTING mirrors into local storage', () => {
    const store = usePreferencesStore()
    store.config.key2 = false
    store.toggleSingleKey('key2')
    expect(JSON.parse(localStorage.getItem('userConfig')!)).toEqual({ ...DEFAULT_SWITCHES, key2: false })
    store.CHANGE_SETTING({ key: 'bgImg', value: 'linear-gradient(red, blue)' })
    expect(store.bgImg).toBe('linear-gradient(red, blue)')
    expect(localStorage.getItem('bgImg')).toBe('linear-gradient(red, blue)')
  })
})
