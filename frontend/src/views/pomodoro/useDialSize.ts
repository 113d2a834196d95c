// The page dial's size, measured from the timer's own box: recomputed when
// the box or the window changes size, at most once per animation frame, and
// applied only when it changed.
import { onMounted, onScopeDispose, ref, type Ref } from 'vue'
import { pageDialSize } from '@/components/TomatoDial/dialGeometry'

/** Until the box is first measured. */
export const UNMEASURED_DIAL_SIZE = 300

export interface UseDialSizeOptions {
  /** @default window */
  window?: Window
}

export function useDialSize(box: Ref<HTMLElement | undefined | null>, options: UseDialSizeOptions = {}) {
  const win = options.window ?? (typeof window === 'undefined' ? undefined : window)
  const size = ref(UNMEASURED_DIAL_SIZE)
  let frame = 0
  let observer: ResizeObserver | undefined

  function measure() {
    frame = 0
    const element = box.value
    // A page kept alive in the background is out of the document and
    // measures 0 × 0; it keeps its dial until it is shown again.
    if (!element || !element.isConnected || (element.clientWidth === 0 && element.clientHeight === 0)) return
    const next = pageDialSize(element.clientWidth, element.clientHeight)
    if (next !== size.value) size.value = next
  }

  function schedule() {
    if (frame || !win) return
    frame = win.requestAnimationFrame(measure)
  }

  onMounted(() => {
    measure()
    win?.addEventListener('resize', schedule)
    if (typeof ResizeObserver !== 'undefined' && box.value) {
      observer = new ResizeObserver(schedule)
      observer.observe(box.value)
    }
  })

  onScopeDispose(() => {
    if (frame) win?.cancelAnimationFrame(frame)
    frame = 0
    win?.removeEventListener('resize', schedule)
    observer?.disconnect()
  })

  return { size, schedule }
}
