// Frameless widget windows mark their drag regions with data-app-region="drag"
// (buttons inside with "no-drag"). WebKitGTK ignores the CSS property, so a
// primary-button press in such a region asks the host to start a window move.
import { runtimeConfig } from './config'

export function dragRegionOf(target: EventTarget | null): boolean {
  const element = target instanceof Element ? target : null
  const region = element?.closest('[data-app-region]')
  return region?.getAttribute('data-app-region') === 'drag'
}

export function installDragRegions(): void {
  if (runtimeConfig().transport !== 'webkit') return
  window.addEventListener(
    'mousedown',
    (event) => {
      if (event.button !== 0 || !dragRegionOf(event.target)) return
      const handler = window.webkit?.messageHandlers?.lumenoDrag
      if (!handler) return
      event.preventDefault()
      Promise.resolve(handler.postMessage({})).catch((e) => console.warn('[runtime] 拖动窗口失败', e))
    },
    true,
  )
}
