// Call identifiers of the bound operations, read from the list the host
// prints (`lumeno --print-bindings`, kept in frontend/src/runtime/bindings.json)
// so that the tests never retype them.
import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'

interface Binding {
  id: number
  service: string
  operation: string
}

const file = fileURLToPath(new URL('../../frontend/src/runtime/bindings.json', import.meta.url))
const bindings = JSON.parse(readFileSync(file, 'utf8')) as Binding[]

/** The call id of `service.operation`; throws for an operation the host does not have. */
export function callId(service: string, operation: string): number {
  const found = bindings.find((b) => b.service === service && b.operation === operation)
  if (!found) throw new Error(`no bound operation ${service}.${operation} in bindings.json`)
  return found.id
}

/** Call identifiers of the WidgetService operations the tests use. */
export const calls = {
  OpenWidget: callId('WidgetService', 'OpenWidget'),
  CloseWidget: callId('WidgetService', 'CloseWidget'),
  ListWidgets: callId('WidgetService', 'ListWidgets'),
  NotifyDataChanged: callId('WidgetService', 'NotifyDataChanged'),
  SetWidgetAlpha: callId('WidgetService', 'SetWidgetAlpha'),
  SetWidgetPinned: callId('WidgetService', 'SetWidgetPinned'),
  GetAuthToken: callId('WidgetService', 'GetAuthToken'),
}
