// Brand themes and the colour arithmetic behind them. A theme is applied by
// writing CSS custom properties on the document root, which every stylesheet
// reads; the channel properties keep their commas so that stylesheets can use
// them inside rgba() with an alpha of their own.
import { toast } from '@/utils/toast'

export interface BrandTheme {
  key: string
  name: string
  color: string
  tokens: Record<string, string>
}

export type AppliedTheme = BrandTheme | { key: 'custom'; color: string }

type Channels = [number, number, number]

function channelText(hex: string): string {
  return parseHex(hex)!.join(', ')
}

function brandTokens(color: string, strong: string, light: string): Record<string, string> {
  const c = channelText(color)
  const s = channelText(strong)
  const l = channelText(light)
  return {
    '--brand': color,
    '--brand-strong': strong,
    '--brand-light': light,
    '--brand-rgb': c,
    '--brand-strong-rgb': s,
    '--brand-light-rgb': l,
    '--brand-soft': `rgba(${c}, 0.12)`,
    '--brand-softer': `rgba(${c}, 0.07)`,
    '--brand-gradient': `linear-gradient(135deg, ${light} 0%, ${color} 100%)`,
    '--brand-shadow': `rgba(${c}, 0.3)`,
    '--brand-shadow-strong': `rgba(${s}, 0.42)`,
    '--el-color-primary': color,
    '--el-color-primary-dark-2': strong,
    '--el-color-primary-light-3': light,
    '--el-color-primary-light-5': `rgba(${l}, 0.72)`,
    '--el-color-primary-light-7': `rgba(${l}, 0.42)`,
    '--el-color-primary-light-8': `rgba(${l}, 0.26)`,
    '--el-color-primary-light-9': `rgba(${c}, 0.1)`,
  }
}

function brand(key: string, name: string, color: string, strong: string, light: string): BrandTheme {
  return { key, name, color, tokens: brandTokens(color, strong, light) }
}

export const BRAND_THEMES: readonly BrandTheme[] = Object.freeze([
  brand('orange', '落日熔金', '#ff720e', '#f0680a', '#ff9a4d'),
  brand('blue', '雨过天青', '#2f6bff', '#1f56e0', '#6f9bff'),
  brand('green', '苔痕上阶', '#12b76a', '#0a9454', '#4fd18b'),
  brand('purple', '暮山凝紫', '#8b5cf6', '#7343e6', '#b18cff'),
])

export const DEFAULT_THEME_KEY = 'orange'
const DEFAULT_COLOR = '#ff720e'

export function isBrandKey(key: unknown): boolean {
  return typeof key === 'string' && BRAND_THEMES.some((t) => t.key === key)
}

export function themeByKey(key: string): BrandTheme {
  return BRAND_THEMES.find((t) => t.key === key) ?? BRAND_THEMES[0]
}

function writeTokens(tokens: Record<string, string>): void {
  const root = document.documentElement.style
  for (const [name, value] of Object.entries(tokens)) root.setProperty(name, value)
}

export function applyBrandTheme(key: string): BrandTheme {
  const theme = themeByKey(key)
  writeTokens(theme.tokens)
  return theme
}

function parseHex(hex: unknown): Channels | null {
  if (typeof hex !== 'string') return null
  const m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex.trim())
  return m ? [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)] : null
}

/** The three channels of a six-digit hex colour, or nothing (with a warning) for anything else. */
export function hexToRgb(hex: string): Channels | undefined {
  const channels = parseHex(hex)
  if (!channels) {
    toast.warning('输入错误的hex')
    return undefined
  }
  return channels
}

export function rgbToHex(r: number | string, g: number | string, b: number | string): string | undefined {
  const values = [r, g, b].map(String)
  if (!values.every((v) => /^\d{1,3}$/.test(v))) {
    toast.warning('输入错误的rgb颜色值')
    return undefined
  }
  return '#' + values.map((v) => Math.min(255, Number(v)).toString(16).padStart(2, '0')).join('')
}

function mix(hex: string, target: number, ratio: number): string | undefined {
  const channels = parseHex(hex)
  if (!channels) {
    toast.warning('输入错误的hex颜色值')
    return undefined
  }
  const mixed = channels.map((c) => Math.round(target * ratio + c * (1 - ratio)))
  return '#' + mixed.map((v) => v.toString(16).padStart(2, '0')).join('')
}

/** Mixes towards 20.5 per channel (a deep grey, not black). */
export function getDarkColor(hex: string, ratio: number): string | undefined {
  return mix(hex, 20.5, ratio)
}

/** Mixes with white. */
export function getLightColor(hex: string, ratio: number): string | undefined {
  return mix(hex, 255, ratio)
}

/**
 * Applies a brand theme by key, or derives a theme from a custom colour.
 * The derived theme leaves --brand-soft, --brand-softer and
 * --brand-shadow-strong as they were.
 */
export function changeThemeColor(value: string): AppliedTheme | undefined {
  if (isBrandKey(value)) return applyBrandTheme(value)
  let color = value
  if (!color) {
    color = DEFAULT_COLOR
    toast.success('主题颜色已重置为默认主题🌻')
  }
  const channels = hexToRgb(color)
  if (!channels) return undefined
  const light = getLightColor(color, 0.2)!
  const strong = getDarkColor(color, 0.3)!
  const tokens: Record<string, string> = {
    '--brand': color,
    '--brand-strong': strong,
    '--brand-light': light,
    '--brand-rgb': channels.join(', '),
    '--brand-strong-rgb': channelText(strong),
    '--brand-light-rgb': channelText(light),
    '--brand-gradient': `linear-gradient(135deg, ${light} 0%, ${color} 100%)`,
    '--brand-shadow': `rgba(${channels.join(', ')}, 0.3)`,
    '--el-color-primary': color,
    '--el-color-primary-dark-2': strong,
    '--el-color-primary-navbar': color,
  }
  for (let i = 1; i <= 9; i++) tokens[`--el-color-primary-light-${i}`] = getLightColor(color, i / 10)!
  writeTokens(tokens)
  return { key: 'custom', color: value }
}

export function useTheme() {
  return { changeThemeColor, applyBrandTheme, getDarkColor, getLightColor }
}

/** Applies the stored theme colour: a brand key as its theme, anything else as a custom colour. */
export function applyStoredThemeColor(themeColor: string): AppliedTheme | undefined {
  return isBrandKey(themeColor) ? applyBrandTheme(themeColor) : changeThemeColor(themeColor)
}
