// The bound-service modules published as window.bound: one function per host
// operation, addressed by the identifiers in bindings.json.
import bindings from './bindings.json'
import { sendBoundCall, HostError } from './transport'
import {
  CPUInfo, MemInfo, OSInfo, PhysicalMem, ServerCheck, ServerInfo, SystemInfo, UpdateInfo, WidgetKind, WidgetState,
} from './records'

export interface Binding {
  service: string
  operation: string
  id: number
  params: string[]
  result: string
}

export const BINDINGS = bindings as Binding[]

/** A promise of a call's result that can be given up on. */
export interface CancellablePromise<T> extends Promise<T> {
  cancel(): void
}

function bindingId(service: string, operation: string): number {
  const found = BINDINGS.find((b) => b.service === service && b.operation === operation)
  if (!found) throw new Error(`no binding for ${service}.${operation}`)
  return found.id
}

/**
 * Makes the page function of one operation. The wire form has no way to stop a
 * call already on the host, so cancelling settles the page's promise at once
 * with a rejection and drops the answer when it comes.
 */
export function boundFunction<T>(service: string, operation: string, decode: (v: unknown) => T) {
  const id = bindingId(service, operation)
  return (...args: unknown[]): CancellablePromise<T> => {
    let cancel = () => {}
    const promise = new Promise<T>((resolve, reject) => {
      let settled = false
      cancel = () => {
        if (settled) return
        settled = true
        reject(new HostError('call cancelled'))
      }
      sendBoundCall(id, args).then(
        (value) => {
          if (settled) return
          settled = true
          try {
            resolve(decode(value))
          } catch (e) {
            reject(e)
          }
        },
        (error) => {
          if (settled) return
          settled = true
          reject(error)
        },
      )
    }) as CancellablePromise<T>
    promise.cancel = () => cancel()
    return promise
  }
}

const nothing = (): void => undefined
const asBoolean = (v: unknown): boolean => v === true
const asNumber = (v: unknown): number => (typeof v === 'number' ? v : Number(v ?? 0))
const asText = (v: unknown): string => (typeof v === 'string' ? v : v == null ? '' : String(v))
const asUpdateInfo = (v: unknown) => UpdateInfo.createFrom(v as Record<string, unknown>)

export const AppService = {
  CheckUpdate: boundFunction('AppService', 'CheckUpdate', asUpdateInfo),
  DownloadUpdate: boundFunction('AppService', 'DownloadUpdate', asUpdateInfo),
  QuitAndInstall: boundFunction('AppService', 'QuitAndInstall', asUpdateInfo),
  GetSystemInfo: boundFunction('AppService', 'GetSystemInfo', (v) => SystemInfo.createFrom(v as Record<string, unknown>)),
  IsAutostartEnabled: boundFunction('AppService', 'IsAutostartEnabled', asBoolean),
  SetAutostartEnabled: boundFunction('AppService', 'SetAutostartEnabled', nothing),
}

export const WidgetService = {
  OpenWidget: boundFunction('WidgetService', 'OpenWidget', nothing),
  CloseWidget: boundFunction('WidgetService', 'CloseWidget', nothing),
  ToggleWidget: boundFunction('WidgetService', 'ToggleWidget', nothing),
  ListWidgets: boundFunction('WidgetService', 'ListWidgets', (v) =>
    Array.isArray(v) ? v.map((w) => WidgetState.createFrom(w as Record<string, unknown>)) : [],
  ),
  SetWidgetPinned: boundFunction('WidgetService', 'SetWidgetPinned', nothing),
  SetWidgetAlpha: boundFunction('WidgetService', 'SetWidgetAlpha', nothing),
  GetWidgetAlpha: boundFunction('WidgetService', 'GetWidgetAlpha', asNumber),
  SetAuthToken: boundFunction('WidgetService', 'SetAuthToken', nothing),
  GetAuthToken: boundFunction('WidgetService', 'GetAuthToken', asText),
  NotifyDataChanged: boundFunction('WidgetService', 'NotifyDataChanged', nothing),
}

const asServerInfo = (v: unknown) => ServerInfo.createFrom(v as Record<string, unknown>)
const asServerCheck = (v: unknown) => ServerCheck.createFrom(v as Record<string, unknown>)

export const ServerService = {
  GetServer: boundFunction('ServerService', 'GetServer', asServerInfo),
  CheckServer: boundFunction('ServerService', 'CheckServer', asServerCheck),
  SetServer: boundFunction('ServerService', 'SetServer', asServerCheck),
  ResetServer: boundFunction('ServerService', 'ResetServer', asServerInfo),
}

/** Host operations used only by the page runtime to build window.runtime. */
export const RuntimeService = {
  BrowserOpenURL: boundFunction('Runtime', 'BrowserOpenURL', nothing),
  Notification: boundFunction('Runtime', 'Notification', nothing),
}

export const bound = {
  AppService,
  WidgetService,
  ServerService,
  SystemInfo,
  OSInfo,
  MemInfo,
  PhysicalMem,
  CPUInfo,
  UpdateInfo,
  WidgetState,
  WidgetKind,
}

export type Bound = typeof bound
