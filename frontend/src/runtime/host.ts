// Typed accessors for what the host publishes on the window. Pages and
// composables take these as defaults of a `host` option (tests pass their
// own), so that no code outside the page runtime reads the globals.
import type { AppService, WidgetService } from './bound'
import type { HostBridgeApi } from './bridge'
import type { NativeRuntime } from './native'

export type WidgetServiceApi = typeof WidgetService
export type AppServiceApi = typeof AppService

/** The bound `WidgetService`, or nothing where the runtime is not installed. */
export function widgetService(): Partial<WidgetServiceApi> | undefined {
  return window.bound?.WidgetService
}

/** The bound `AppService`, or nothing where the runtime is not installed. */
export function appService(): Partial<AppServiceApi> | undefined {
  return window.bound?.AppService
}

/** The host bridge script's object (`electronAPI`, else `api`), when it has run. */
export function hostBridge(): HostBridgeApi | undefined {
  return window.electronAPI ?? window.api
}

/** The native runtime object (`window.runtime`). */
export function nativeRuntime(): Partial<NativeRuntime> | undefined {
  return window.runtime
}
