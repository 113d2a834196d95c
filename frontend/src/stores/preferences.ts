// The main window's interface preferences, mirrored in local storage.
import { defineStore } from 'pinia'
import { PAGE_SWITCHES, type PageSwitchKey } from './pageSwitches'

/** The page-switch record: one member per page switch, then the personal switches. */
export interface PageSwitches extends Record<PageSwitchKey, boolean> {
  /** Reserved: stored, but no page consults it. */
  key6: boolean
  firstDay: boolean
  reminder: boolean
  pet: boolean
}

/** Every switch on; the page switches first, in their order (key1 to key5). */
export const DEFAULT_SWITCHES: Readonly<PageSwitches> = Object.freeze({
  ...(Object.fromEntries(PAGE_SWITCHES.map((s) => [s.key, true])) as Record<PageSwitchKey, boolean>),
  key6: true,
  firstDay: true,
  reminder: true,
  pet: true,
})

export const DEFAULT_BG = '#f8f8f8'

/** Local-storage keys the shell writes, with their defaults. */
const STORED_DEFAULTS = {
  bgImg: DEFAULT_BG,
  theme: '1',
  themeColor: 'purple',
  petModel: 'cat-black',
} as const

type StoredKey = keyof typeof STORED_DEFAULTS

function readStored(key: StoredKey): string {
  try {
    return localStorage.getItem(key) ?? STORED_DEFAULTS[key]
  } catch {
    return STORED_DEFAULTS[key]
  }
}

export const usePreferencesStore = defineStore('preferences', {
  state: () => ({
    config: { ...DEFAULT_SWITCHES } as PageSwitches,
    bgImg: readStored('bgImg'),
    theme: readStored('theme'),
    themeColor: readStored('themeColor'),
    petModel: readStored('petModel'),
  }),
  actions: {
    initConfig() {
      try {
        const text = localStorage.getItem('userConfig')
        if (!text) return
        const stored = JSON.parse(text)
        if (!stored || typeof stored !== 'object' || Array.isArray(stored)) throw new TypeError('userConfig 不是对象')
        const next = { ...this.config, ...stored } as PageSwitches
        if (typeof next.pet !== 'boolean') next.pet = true
        this.config = next
      } catch (e) {
        console.error('初始化配置失败:', e)
      }
    },
    saveConfig() {
      try {
        localStorage.setItem('userConfig', JSON.stringify(this.config))
      } catch (e) {
        console.error('保存配置失败:', e)
      }
    },
    /** Called by a page switch after its value changed; the whole record is saved. */
    toggleSingleKey(_key?: keyof PageSwitches) {
      this.saveConfig()
    },
    CHANGE_SETTING({ key, value }: { key: StoredKey | string; value: string }) {
      ;(this as unknown as Record<string, unknown>)[key] = value
      try {
        localStorage.setItem(key, value)
      } catch (e) {
        console.error('保存设置失败:', e)
      }
    },
  },
})
