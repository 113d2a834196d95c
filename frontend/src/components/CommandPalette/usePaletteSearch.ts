// The command palette's search: 250 ms after the last change of the query it
// asks the service once; only the newest request's reply is shown, and
// closing the palette drops whatever is pending.
import { onScopeDispose, ref, shallowRef, watch } from 'vue'
import { searchTasks } from '@/api'
import type { TaskRecord } from '@/tasks/taskTables'
import { toast } from '@/utils/toast'

export const SEARCH_DELAY_MS = 250
export const SEARCH_LIMIT = 20

export interface PaletteSearchOptions {
  search?: (payload: { keyword: string; limit: number }) => Promise<unknown>
  delayMs?: number
}

export function usePaletteSearch(options: PaletteSearchOptions = {}) {
  const search = options.search ?? ((payload) => searchTasks(payload))
  const delayMs = options.delayMs ?? SEARCH_DELAY_MS

  const query = ref('')
  const results = shallowRef<TaskRecord[]>([])
  const loading = ref(false)
  const active = ref(0)

  let timer: ReturnType<typeof setTimeout> | undefined
  // Each request takes the next number; a reply is used only while its number is the newest.
  let latest = 0

  function cancel(): void {
    clearTimeout(timer)
    timer = undefined
    latest++
    loading.value = false
  }

  async function send(keyword: string): Promise<void> {
    const request = ++latest
    try {
      const data = await search({ keyword, limit: SEARCH_LIMIT })
      if (request !== latest) return
      results.value = Array.isArray(data) ? (data as TaskRecord[]) : []
    } catch (e) {
      if (request !== latest) return
      console.error('搜索失败:', e)
      toast.error('搜索失败，请稍后重试')
      results.value = []
    }
    active.value = 0
    loading.value = false
  }

  watch(
    query,
    (text) => {
    cancel()
    const keyword = text.trim()
    if (!keyword) {
      results.value = []
      active.value = 0
      return
    }
    loading.value = true
    timer = setTimeout(() => {
      timer = undefined
      void send(query.value.trim())
    }, delayMs)
    },
    { flush: 'sync' },
  )

  /** Empties the palette for a fresh start; the query watcher then cancels anything pending. */
  function reset(): void {
    cancel()
    query.value = ''
    results.value = []
    active.value = 0
  }

  function move(step: 1 | -1): void {
    const count = results.value.length
    if (!count) return
    active.value = (active.value + step + count) % count
  }

  onScopeDispose(cancel)

  return { query, results, loading, active, reset, cancel, move }
}
