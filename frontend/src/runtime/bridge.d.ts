// The globals of the host bridge script (public/js/host-bridge.js).
export interface HostBridgeApi {
  setReminderEnabled?: (flag: boolean) => Promise<boolean>
  getSystemInfo?: () => Promise<unknown>
  checkUpdate?: () => Promise<unknown>
  downloadUpdate?: () => Promise<unknown>
  quitAndInstall?: () => Promise<boolean>
  openURL?: (address: string) => Promise<boolean>
  onQuickAdd?: (callback: () => void) => () => void
  [name: string]: unknown
}

declare global {
  interface Window {
    api?: HostBridgeApi
    electronAPI?: HostBridgeApi
    appAPI?: HostBridgeApi
    notificationAPI?: Record<string, unknown>
  }
}
