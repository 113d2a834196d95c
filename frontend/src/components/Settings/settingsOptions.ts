// What replaces the host in the settings dialog's unit tests.
import type { SystemInfoOptions } from './systemInfo'
import type { AutostartOptions } from './useAutostart'
import type { UpdateCheckOptions } from './useUpdateCheck'
import type { HostBridgeApi } from '@/runtime'

export interface SettingsOptions {
  systemInfo?: SystemInfoOptions
  autostart?: AutostartOptions
  update?: Omit<UpdateCheckOptions, 'close'>
  reminderHost?: () => Pick<HostBridgeApi, 'setReminderEnabled'> | undefined
}
