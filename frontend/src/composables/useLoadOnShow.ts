// "Load when first shown, load again when shown again" for the pages the main
// layout keeps alive. A kept-alive page is activated right after it mounts;
// that first activation is the first showing, already loaded on mount, so
// only later activations (the user coming back) load again. A page shown
// without a keep-alive loads on mount only.
import { onActivated, onMounted } from 'vue'

export interface UseLoadOnShowOptions {
  /**
   * What a later showing runs instead of `load`, for a page that refreshes
   * differently from how it starts.
   * @default load
   */
  reload?: () => unknown
  /**
   * Runs at every activation, the first one too, before any reload: for work
   * a page needs whenever it comes into view (such as measuring itself again).
   */
  onShow?: () => void
}

/**
 * Call during a page's setup. What `load` and `reload` return is handed to
 * the lifecycle hook, so a rejection is reported as any hook's would be.
 */
export function useLoadOnShow(load: () => unknown, options: UseLoadOnShowOptions = {}): void {
  const reload = options.reload ?? load
  let activatedOnce = false
  onMounted(() => load())
  onActivated(() => {
    options.onShow?.()
    if (!activatedOnce) {
      activatedOnce = true
      return
    }
    return reload()
  })
}
