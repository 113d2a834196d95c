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
export { onUpdateEvent, UPDATE_EVENTS, type UpdateEventData } from './events'
export type { HostBridgeApi } from './bridge'
export {
  appService, callWidgetService, hostBridge, nativeRuntime, widgetService, WIDGET_SERVICE_MISSING,
  type AppServiceApi, type HostSource, type WidgetServiceApi,
} from './host'
