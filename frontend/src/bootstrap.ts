// Restores the look stored by earlier runs before the first page shows.
import { usePreferencesStore } from '@/stores/preferences'
import { applyStoredThemeColor } from '@/theme/theme'

export function restoreLook(): void {
  try {
    const preferences = usePreferencesStore()
    preferences.initConfig()
    applyStoredThemeColor(preferences.themeColor)
    const bridge = window.electronAPI
    if (typeof bridge?.setReminderEnabled === 'function') {
      Promise.resolve(bridge.setReminderEnabled(preferences.config.reminder !== false)).catch(() => {})
    }
  } catch (e) {
    console.error('恢复主题配置失败:', e)
  }
}
