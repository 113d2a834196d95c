// The widget pages' access to the host's WidgetService. A page may be opened
// outside a widget window (a plain browser tab, the dev server), so every call
// first checks that the service and the operation exist and otherwise fails
// with one clear error text instead of a TypeError.
import type { WidgetState } from './records'

export const WIDGET_SERVICE_MISSING = 'WidgetService 不可用'

/** The operations the widget pages use, with the page-side types of their answers. */
export interface WidgetHost {
  GetAuthToken(): Promise<string>
  NotifyDataChanged(source: string): Promise<void>
  ListWidgets(): Promise<WidgetState[]>
  SetWidgetPinned(kind: string, pinned: boolean): Promise<void>
  GetWidgetAlpha(kind: string): Promise<number>
  SetWidgetAlpha(kind: string, alpha: number): Promise<void>
  CloseWidget(kind: string): Promise<void>
}

export type WidgetOperation = keyof WidgetHost

type Service = Partial<Record<string, unknown>> | undefined

/**
 * Calls one WidgetService operation of `service` (window.bound's by default);
 * rejects with "WidgetService 不可用" when the service or the operation is missing.
 */
export function callWidgetService<K extends WidgetOperation>(
  operation: K,
  args: Parameters<WidgetHost[K]>,
  service: Service = window.bound?.WidgetService as Service,
): ReturnType<WidgetHost[K]> {
  const fn = service && typeof service === 'object' ? service[operation] : undefined
  if (typeof fn !== 'function') return Promise.reject(new Error(WIDGET_SERVICE_MISSING)) as ReturnType<WidgetHost[K]>
  try {
    return Promise.resolve(fn.apply(service, args)) as ReturnType<WidgetHost[K]>
  } catch (e) {
    return Promise.reject(e) as ReturnType<WidgetHost[K]>
  }
}

/** The widget host as an object, each operation going through the check above. */
export function widgetHost(service?: () => Service): WidgetHost {
  const current = service ?? (() => window.bound?.WidgetService as Service)
  const call =
    <K extends WidgetOperation>(operation: K) =>
    (...args: Parameters<WidgetHost[K]>) =>
      callWidgetService(operation, args, current())
  return {
    GetAuthToken: call('GetAuthToken'),
    NotifyDataChanged: call('NotifyDataChanged'),
    ListWidgets: call('ListWidgets'),
    SetWidgetPinned: call('SetWidgetPinned'),
    GetWidgetAlpha: call('GetWidgetAlpha'),
    SetWidgetAlpha: call('SetWidgetAlpha'),
    CloseWidget: call('CloseWidget'),
  }
}
