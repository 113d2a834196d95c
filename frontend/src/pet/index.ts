// The desktop pet: catalogue, widget, renderers and host.
import { runtimeConfig } from '@/runtime'
import type { PetEntry } from './catalogue'
import { createLive2dRenderer, loadCatalogue } from './live2d/live2dRenderer'
import { createOwnRenderer } from './own/ownRenderer'
import type { PetRenderer } from './widget'

export * from './catalogue'
export { createPetHost, type PetHost } from './usePetHost'

/** Our pets are drawn by us; anything else is an installed Live2D model. */
export function rendererFor(entry: PetEntry): PetRenderer {
  return entry.kind === 'own' ? createOwnRenderer(entry) : createLive2dRenderer(entry, runtimeConfig().serviceUrl)
}

export function loadPetCatalogue(): Promise<PetEntry[]> {
  return loadCatalogue(runtimeConfig().serviceUrl)
}
