// Restores the look stored by earlier runs before the first page shows.
import { usePreferencesStore } from '@/stores/preferences'
import { applyStoredThemeColor } from '@/theme/theme'
import { hostBridge } from '@/runtime/host'

export function restoreLook(): void {
  try {
    const preferences = usePreferencesStore()
    preferences.initConfig()
    applyStoredThemeColor(preferences.themeColor)
    const bridge = hostBridge()
    if (typeof bridge?.setReminderEnabled === 'function') {
      Promise.resolve(bridge.setReminderEnabled(preferences.config.reminder !== false)).catch(() => {})
    }
  } catch (e) {
    console.error('恢复主题配置失败:', e)
  }
}
