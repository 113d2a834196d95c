// The page runtime: the only page code that knows how the host is reached.
import { bound, type Bound } from './bound'
import { installHostEvents, onHostEvent } from './events'
import { createNativeRuntime } from './native'
import { installDragRegions } from './drag'

declare global {
  interface Window {
    bound?: Bound
  }
}

/** Publishes window.bound and window.runtime; runs before the application mounts. */
export function installRuntime(): void {
  installHostEvents()
  window.runtime = Object.assign(window.runtime ?? {}, createNativeRuntime()) as Window['runtime']
  window.bound = bound
  installDragRegions()
}

export { bound, onHostEvent }
export { runtimeConfig, APP_VERSION } from './config'
export { askNotificationPermission, showNotification } from './notify'
export { WidgetKind, type WidgetKindValue } from './records'
export { widgetHost, callWidgetService, WIDGET_SERVICE_MISSING, type WidgetHost } from './widgetHost'
export {
  appBridge, autostartService, electronBridge, onUpdateEvent, quitAndInstall, UPDATE_EVENTS,
  type AutostartService, type RestartAnswer, type UpdateEventData,
} from './app'
export { appService, hostBridge, nativeRuntime, widgetService, type AppServiceApi, type WidgetServiceApi } from './host'
