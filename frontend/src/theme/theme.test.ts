import { beforeEach, describe, expect, it, vi } from 'vitest'

const toasts = vi.hoisted(() => ({ success: vi.fn(), warning: vi.fn(), info: vi.fn(), error: vi.fn() }))
vi.mock('@/utils/toast', () => ({ toast: toasts }))

import {
  BRAND_THEMES, applyBrandTheme, changeThemeColor, getDarkColor, getLightColor, hexToRgb, rgbToHex, themeByKey,
} from './theme'

const root = () => document.documentElement.style
const prop = (name: string) => root().getPropertyValue(name)

beforeEach(() => {
  document.documentElement.removeAttribute('style')
  vi.clearAllMocks()
})

describe('colour arithmetic', () => {
  it.each([
    ['dark of white at 0.3 mixes towards 20.5', getDarkColor('#ffffff', 0.3), '#b9b9b9'],
    ['light of #00AAFF at 0.2', getLightColor('#00AAFF', 0.2), '#33bbff'],
    ['light at ratio 1 is white', getLightColor('123456', 1), '#ffffff'],
    ['dark at ratio 0 keeps the colour', getDarkColor('#8b5cf6', 0), '#8b5cf6'],
    ['rgb to hex pads and lower-cases', rgbToHex(0, 170, '15'), '#00aa0f'],
  ])('%s', (_name, actual, expected) => {
    expect(actual).toBe(expected)
  })

  it.each([
    ['hexToRgb', () => hexToRgb('red'), '输入错误的hex'],
    ['hexToRgb with three digits', () => hexToRgb('#fff'), '输入错误的hex'],
    ['rgbToHex', () => rgbToHex(1, 2, '1000'), '输入错误的rgb颜色值'],
    ['getDarkColor', () => getDarkColor('nope', 0.3), '输入错误的hex颜色值'],
    ['getLightColor', () => getLightColor('#12345', 0.3), '输入错误的hex颜色值'],
  ])('%s warns about bad input and gives nothing', (_name, run, message) => {
    expect(run()).toBeUndefined()
    expect(toasts.warning).toHaveBeenCalledWith(message)
  })
})

describe('brand themes', () => {
  it('build their tokens from colour, strong and light', () => {
    const blue = themeByKey('blue')
    expect(blue.tokens).toMatchObject({
      '--brand-rgb': '47, 107, 255',
      '--brand-soft': 'rgba(47, 107, 255, 0.12)',
      '--brand-shadow-strong': 'rgba(31, 86, 224, 0.42)',
      '--el-color-primary-light-5': 'rgba(111, 155, 255, 0.72)',
      '--brand-gradient': 'linear-gradient(135deg, #6f9bff 0%, #2f6bff 100%)',
    })
    expect(Object.keys(blue.tokens)).toHaveLength(18)
  })

  it('an unknown key falls back to the first theme', () => {
    expect(themeByKey('pink')).toBe(BRAND_THEMES[0])
    expect(applyBrandTheme('pink').key).toBe('orange')
    expect(prop('--brand')).toBe('#ff720e')
  })
})

describe('changeThemeColor', () => {
  it('derives a custom theme from a hex colour', () => {
    expect(changeThemeColor('#00AAFF')).toEqual({ key: 'custom', color: '#00AAFF' })
    expect(prop('--brand-rgb')).toBe('0, 170, 255')
    expect(prop('--brand-light')).toBe('#33bbff')
    expect(prop('--el-color-primary-dark-2')).toBe(prop('--brand-strong'))
    expect(prop('--el-color-primary-light-9')).toBe(getLightColor('#00AAFF', 0.9))
    expect(prop('--el-color-primary-navbar')).toBe('#00AAFF')
  })

  it('leaves soft, softer and strong shadow at the previous theme values', () => {
    applyBrandTheme('blue')
    const before = ['--brand-soft', '--brand-softer', '--brand-shadow-strong'].map(prop)
    changeThemeColor('#00AAFF')
    expect(['--brand-soft', '--brand-softer', '--brand-shadow-strong'].map(prop)).toEqual(before)
  })

  it('an invalid value warns and writes nothing', () => {
    expect(changeThemeColor('red')).toBeUndefined()
    expect(toasts.warning).toHaveBeenCalledWith('输入错误的hex')
    expect(root().length).toBe(0)
  })

  it('the empty value resets to the default colour as a custom colour', () => {
    changeThemeColor('')
    expect(toasts.success).toHaveBeenCalledWith('主题颜色已重置为默认主题🌻')
    expect(prop('--brand')).toBe('#ff720e')
    // Derived, not the orange theme's own strong colour.
    expect(prop('--brand-strong')).toBe(getDarkColor('#ff720e', 0.3))
    expect(prop('--brand-strong')).not.toBe('#f0680a')
  })

  it('a brand key applies that theme', () => {
    expect(changeThemeColor('green')).toBe(themeByKey('green'))
    expect(prop('--brand-strong')).toBe('#0a9454')
  })
})
