// The task list's state and actions: views and counts, loading with one
// filter, the sort cycle, the pinned set, the row selection and the status
// changes. The page's template only binds to what this returns.
import { computed, reactive, ref, shallowRef } from 'vue'
import { getTasks, getTasksCount, insertTasks, updateTasks } from '@/api'
import { toast } from '@/utils/toast'
import { confirmWarning } from '@/tasks/confirm'
import { toRows, updatePayload, type TaskRow } from '@/tasks/taskPayload'
import { nextSort, sortRows, type SortState } from '@/tasks/sortCycle'
import { loadPinned, pinnedFirst, pinnedKeys, savePinned, togglePinned, togglePinnedAll } from '@/tasks/pinnedSet'
import { canPostpone, endOfToday } from '@/tasks/remainingTime'
import { STATUS, statusesShownIn, type TaskId } from '@/tasks/taskTables'
import type { TaskCounts, TaskRecord } from '@/api/records'
import { arrivedFirstList, takeFirstCounts, takeFirstList } from '@/tasks/firstList'

export interface TaskView {
  name: string
  code: string
  countKey?: keyof TaskCounts
}

/** The view that lists no status: the service's summary of the last three months. */
export const SUMMARY_VIEW = '9'

/** One view per status the list shows, then the summary. */
export const VIEWS: readonly TaskView[] = [
  ...statusesShownIn('list').map((s) => ({ name: s.listName, code: s.code, countKey: s.countKey })),
  { name: '摘要', code: SUMMARY_VIEW },
]

/** The done view shows more of its (many) tasks than the others. */
function pageSizeOf(code: string): number {
  return code === STATUS.done ? 200 : 100
}

export type TaskFilter = { priority: string } | { tags: string } | { types: string } | { name: string }

export function useTaskList() {
  const view = ref<TaskView>(VIEWS[0])
  const rows = shallowRef<TaskRow[]>([])
  const counts = reactive<TaskCounts>({ countStatus1: 0, countStatus7: 0, countStatus11: 0, countStatus8: 0 })
  const priorityFilter = ref('')
  const sort = reactive<{ state: SortState; counter: number }>({ state: 'T1', counter: 0 })
  const pinned = ref<TaskId[]>(loadPinned())
  const selected = ref<TaskId[]>([])
  const busy = ref(false)
  const loading = ref(false)
  const now = ref(Date.now())

  const displayRows = computed(() => pinnedFirst(rows.value, pinned.value))
  const pinnedSet = computed(() => pinnedKeys(pinned.value))
  const selectedSet = computed(() => new Set(selected.value.map(String)))

  async function loadCounts() {
    try {
      const reply = await (takeFirstCounts() ?? getTasksCount({}))
      const first = Array.isArray(reply) ? reply[0] : undefined
      for (const key of Object.keys(counts) as (keyof TaskCounts)[]) counts[key] = Number(first?.[key] ?? 0) || 0
    } catch {
      // Counts stay as they were.
    }
  }

  function show(tasks: TaskRecord[]) {
    now.value = Date.now()
    rows.value = toRows(tasks)
    const loaded = new Set(rows.value.map((row) => String(row.id)))
    selected.value = selected.value.filter((id) => loaded.has(String(id)))
  }

  // The reply asked for at start-up, when it came before the list was made,
  // is drawn in the list's first render; the first load then only takes it.
  const early = arrivedFirstList({ status: view.value.code, pageNum: 1, pageSize: pageSizeOf(view.value.code) })
  let shownEarly = Array.isArray(early?.data)
  if (shownEarly) show(early!.data)

  /** Loads the current view, with at most one filter. Overlapping loads are not cancelled. */
  async function load(filter?: TaskFilter): Promise<void> {
    const code = view.value.code
    if (code === SUMMARY_VIEW) return
    const request = { status: code, pageNum: 1, pageSize: pageSizeOf(code), ...filter }
    // The first load takes the reply asked for at start-up, when there is one.
    const first = takeFirstList(request)
    const shown = first !== undefined && shownEarly
    shownEarly = false
    if (shown) return void loadCounts()
    loading.value = true
    try {
      const page = await (first ?? getTasks(request))
      if (!Array.isArray(page?.data)) return
      show(page.data)
      void loadCounts()
    } catch {
      // The rows stay as loaded; the service client has told the user.
    } finally {
      loading.value = false
    }
  }

  /** Shows another view; it loads unless the caller loads it with a filter itself. */
  function switchView(next: TaskView, reload: 'load' | 'keep' = 'load') {
    view.value = next
    selected.value = []
    if (next.code !== SUMMARY_VIEW && reload === 'load') void load()
  }

  function filterByPriority(value: string) {
    priorityFilter.value = priorityFilter.value === value ? '' : value
    void load({ priority: priorityFilter.value })
  }

  function clickSort() {
    const step = nextSort(sort.counter)
    sort.counter = step.counter
    sort.state = step.state
    rows.value = sortRows(rows.value, step.state)
  }

  function storePinned(next: TaskId[]) {
    pinned.value = next
    savePinned(next)
  }

  /** The pin tag: the selection when there is one, else the first row shown. */
  function clickPin() {
    if (selected.value.length) return storePinned(togglePinnedAll(pinned.value, selected.value))
    const first = displayRows.value[0]
    if (first) storePinned(togglePinned(pinned.value, first.id))
  }

  /**
   * Quick add; empty input adds nothing. A title of blanks is a title, as in
   * the editor. On failure the text stays in the input to be sent again.
   */
  async function quickAdd(text: string): Promise<boolean> {
    if (text === '' || busy.value) return false
    busy.value = true
    try {
      await insertTasks({ name: text, status: view.value.code, priority: '' })
      void load()
      return true
    } catch {
      return false
    } finally {
      busy.value = false
    }
  }

  async function change(row: TaskRow, changes: Partial<TaskRow>, message = '操作成功') {
    try {
      await updateTasks(updatePayload(row, changes))
    } catch {
      // Nothing beyond the client's toasts; the rows stay as loaded.
      return
    }
    toast.success(message)
    void load()
  }

  /** The row's check box: completes in the open view, returns to open elsewhere. */
  function check(row: TaskRow) {
    return change(row, { status: view.value.code === STATUS.open ? STATUS.done : STATUS.open })
  }

  /** The delete icon: to the bin, or out of every view from the bin. */
  function remove(row: TaskRow) {
    return change(row, { status: row.status === STATUS.verify ? STATUS.removed : STATUS.verify })
  }

  async function postpone(row: TaskRow) {
    if (!canPostpone(row.endTime)) return
    if (!(await confirmWarning('确认延期到今天？'))) return
    return change(row, { status: STATUS.open, delay: '顺延', endTime: endOfToday() }, '延期成功')
  }

  // Selection (the open view): Ctrl-click toggles a row, Shift-click adds the run
  // of rows from the last clicked one.
  let anchor: TaskId | null = null
  function select(row: TaskRow, event: { shiftKey: boolean }) {
    if (view.value.code !== STATUS.open) return
    const shown = displayRows.value
    const at = shown.findIndex((r) => String(r.id) === String(row.id))
    const from = anchor === null ? -1 : shown.findIndex((r) => String(r.id) === String(anchor))
    if (event.shiftKey && from >= 0 && at >= 0) {
      const [a, b] = from < at ? [from, at] : [at, from]
      const run = shown.slice(a, b + 1).map((r) => r.id)
      const keys = selectedSet.value
      selected.value = [...selected.value, ...run.filter((id) => !keys.has(String(id)))]
    } else if (selectedSet.value.has(String(row.id))) {
      selected.value = selected.value.filter((id) => String(id) !== String(row.id))
    } else {
      selected.value = [...selected.value, row.id]
    }
    anchor = row.id
  }

  function clearSelection() {
    selected.value = []
    anchor = null
  }

  async function completeSelected() {
    const ids = [...selected.value]
    if (!ids.length || busy.value) return
    busy.value = true
    let done = 0
    try {
      for (const id of ids) {
        await updateTasks({ id, isFinished: 1, status: STATUS.done })
        done++
      }
      toast.success(`已完成 ${done} 项`)
      clearSelection()
    } catch {
      // Those already done leave the list with the reload below.
    } finally {
      busy.value = false
    }
    void load()
  }

  /**
   * Deleting the selection moves the tasks to "垃圾桶" like every other delete
   * action of the list, so that they can be restored as the prompt says.
   */
  async function removeSelected() {
    const ids = [...selected.value]
    if (!ids.length || busy.value) return
    const ok = await confirmWarning(`确定删除选中的 ${ids.length} 项任务？删除后可在回收站恢复。`, { title: '提示', cancel: true })
    if (!ok) return
    busy.value = true
    try {
      for (const id of ids) await updateTasks({ id, status: STATUS.verify })
      toast.success('已删除')
      clearSelection()
    } catch {
      // As above.
    } finally {
      busy.value = false
    }
    void load()
  }

  function pinSelected() {
    storePinned(togglePinnedAll(pinned.value, selected.value))
  }

  function clearPinned() {
    storePinned([])
  }

  return {
    view, rows, displayRows, counts, priorityFilter, sort, pinned, pinnedSet, selected, selectedSet, busy, loading, now,
    load, loadCounts, switchView, filterByPriority, clickSort, clickPin, quickAdd, check, remove, postpone,
    select, clearSelection, completeSelected, removeSelected, pinSelected, clearPinned,
  }
}
