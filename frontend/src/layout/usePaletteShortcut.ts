// Ctrl (or Command) with K, or with Shift and F, opens the command palette.
import { useEventListener } from '@vueuse/core'

export function isPaletteShortcut(event: KeyboardEvent): boolean {
  if (!event.ctrlKey && !event.metaKey) return false
  const key = event.key.toLowerCase()
  return key === 'k' || (key === 'f' && event.shiftKey)
}

export function usePaletteShortcut(open: () => void): void {
  useEventListener(window, 'keydown', (event: KeyboardEvent) => {
    if (!isPaletteShortcut(event)) return
    event.preventDefault()
    open()
  })
}
