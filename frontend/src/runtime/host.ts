// Typed accessors for what the host publishes on the window, one per host
// service. Pages and composables take these as defaults of a `host` option
// (tests pass their own), so that no code outside the page runtime reads the
// globals. Each answers nothing where the host has not published the service
// (a plain browser tab, the dev server, a unit test).
import type { AppService, ServerService, WidgetService } from './bound'
import type { HostBridgeApi } from './bridge'
import type { NativeRuntime } from './native'
import type { ServerCheck, ServerInfo, SystemInfo, UpdateInfo, WidgetState } from './records'

/** The bound `WidgetService` as pages call it. */
export interface WidgetServiceApi {
  OpenWidget(kind: string): Promise<void>
  CloseWidget(kind: string): Promise<void>
  ToggleWidget(kind: string): Promise<void>
  ListWidgets(): Promise<WidgetState[]>
  SetWidgetPinned(kind: string, pinned: boolean): Promise<void>
  SetWidgetAlpha(kind: string, alpha: number): Promise<void>
  GetWidgetAlpha(kind: string): Promise<number>
  SetAuthToken(token: string): Promise<void>
  GetAuthToken(): Promise<string>
  NotifyDataChanged(source: string): Promise<void>
}

/** The bound `AppService` as pages call it. */
export interface AppServiceApi {
  CheckUpdate(): Promise<UpdateInfo>
  DownloadUpdate(): Promise<UpdateInfo>
  QuitAndInstall(): Promise<UpdateInfo>
  GetSystemInfo(): Promise<SystemInfo>
  IsAutostartEnabled(): Promise<boolean>
  SetAutostartEnabled(enabled: boolean): Promise<void>
}

/** The bound `ServerService`: the task service this host uses, checked from the host's side. */
export interface ServerServiceApi {
  GetServer(): Promise<ServerInfo>
  CheckServer(url: string): Promise<ServerCheck>
  /** Keeps `url` once it answers; `trustFingerprint` / `allowPlain` carry the user's confirmation. */
  SetServer(url: string, trustFingerprint: string, allowPlain: boolean): Promise<ServerCheck>
  ResetServer(): Promise<ServerInfo>
}

type Fits<A, B> = A extends B ? true : false
/** Compiles only while ServerService's page functions keep the shape above. */
export type ServerServiceFits<T extends true = Fits<typeof ServerService, ServerServiceApi>> = T
/** Compiles only while the page functions of bound.ts keep the shapes above. */
export type BoundServicesFit<
  T extends [true, true] = [Fits<typeof WidgetService, WidgetServiceApi>, Fits<typeof AppService, AppServiceApi>],
> = T

/** A host option: returns the service, or nothing where it is not published. */
export type HostSource<S> = () => Partial<S> | undefined

/** The bound `WidgetService`. */
export function widgetService(): Partial<WidgetServiceApi> | undefined {
  return window.bound?.WidgetService
}

/** The bound `AppService`. */
export function appService(): Partial<AppServiceApi> | undefined {
  return window.bound?.AppService
}

/** The bound `ServerService`. */
export function serverService(): Partial<ServerServiceApi> | undefined {
  return window.bound?.ServerService
}

/** The host bridge script's object (`electronAPI`, else `api`), when it has run. */
export function hostBridge(): HostBridgeApi | undefined {
  return window.electronAPI ?? window.api
}

/** The native runtime object (`window.runtime`). */
export function nativeRuntime(): Partial<NativeRuntime> | undefined {
  return window.runtime
}

export const WIDGET_SERVICE_MISSING = 'WidgetService 不可用'

type WidgetOperation = keyof WidgetServiceApi

/**
 * Calls one operation of a widget service (a widget page may be opened
 * outside a widget window); rejects with "WidgetService 不可用" when the
 * service or the operation is missing, never throws.
 */
export function callWidgetService<K extends WidgetOperation>(
  service: Partial<Pick<WidgetServiceApi, K>> | undefined,
  operation: K,
  ...args: Parameters<WidgetServiceApi[K]>
): ReturnType<WidgetServiceApi[K]> {
  type Answer = ReturnType<WidgetServiceApi[K]>
  const fn = service && typeof service === 'object' ? (service[operation] as unknown) : undefined
  if (typeof fn !== 'function') return Promise.reject(new Error(WIDGET_SERVICE_MISSING)) as Answer
  try {
    return Promise.resolve(fn.apply(service, args)) as Answer
  } catch (e) {
    return Promise.reject(e) as Answer
  }
}
