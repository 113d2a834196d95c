// The to-do widget's list: open tasks from the task service, added, renamed,
// completed and moved to the bin from the widget, each change reported to the
// host once the changes come to rest so that the main window reloads its list.
// The endpoint functions go through the widget window's transport (the
// host's relayed token, failures reported here rather than by the client).
import { onScopeDispose, ref } from 'vue'
import { callWidgetService, widgetService, type HostSource, type WidgetServiceApi } from '@/runtime'
import { getTasks, insertTasks, updateTasks } from '@/api'
import type { TaskId } from '@/api/records'
import { pageRows } from '@/api/widgetTransport'
import { toast as defaultToast } from '@/utils/toast'
import { STATUS } from '@/tasks/taskTables'

export const LIST_PAGE_SIZE = 50
export const NOTICE_DELAY_MS = 200
export const NOTICE_SOURCE = 'todo-widget'
export const NAME_MAX_LENGTH = 200
export const EMPTY_TEXT = '还没有待办'
export const SIGNED_OUT_TEXT = '请先在主窗口登录'
export const UNTITLED = '(无标题)'

export type { TaskId } from '@/api/records'

export interface WidgetRow {
  id: TaskId
  title: string
  /** Ticked: while a completion is in flight. */
  done: boolean
  editing: boolean
  draft: string
  /** A status change, rename or deletion of this row is in flight. */
  busy: boolean
}

export interface UseTodoWidgetOptions {
  /** The host's widget service. @default the page runtime's `widgetService` */
  host?: HostSource<Pick<WidgetServiceApi, 'NotifyDataChanged'>>
  toast?: { error: (message: string) => void }
  /** @default 200 */
  noticeDelayMs?: number
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : value == null ? '' : String(value)
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message
  return text(error)
}

export function toWidgetRow(record: Record<string, unknown>): WidgetRow {
  const title = [record.name, record.title, record.content].map(text).find((t) => t !== '') ?? UNTITLED
  return { id: record.id as TaskId, title, done: false, editing: false, draft: '', busy: false }
}

export function useTodoWidget(options: UseTodoWidgetOptions = {}) {
  const host = options.host ?? widgetService
  const toast = options.toast ?? defaultToast
  const noticeDelay = options.noticeDelayMs ?? NOTICE_DELAY_MS

  const rows = ref<WidgetRow[]>([])
  const loading = ref(false)
  const emptyText = ref(EMPTY_TEXT)
  const adding = ref(false)
  const addText = ref('')
  const addPending = ref(false)

  const find = (id: TaskId) => rows.value.find((r) => r.id === id)

  // Change notice: one NotifyDataChanged once the changes have come to rest.
  let noticeTimer: ReturnType<typeof setTimeout> | undefined
  function sendNotice(): void {
    noticeTimer = undefined
    callWidgetService(host(), 'NotifyDataChanged', NOTICE_SOURCE).catch((e) => console.warn('[widget] 通知主窗口失败', e))
  }
  function scheduleNotice(): void {
    if (noticeTimer !== undefined) clearTimeout(noticeTimer)
    noticeTimer = setTimeout(sendNotice, noticeDelay)
  }
  // A change made just before the page goes away still reaches the main window.
  onScopeDispose(() => {
    if (noticeTimer === undefined) return
    clearTimeout(noticeTimer)
    sendNotice()
  })

  // Only the latest of overlapping loads (refresh clicked twice) fills the list.
  let loadSerial = 0
  async function load(): Promise<void> {
    const serial = ++loadSerial
    loading.value = true
    try {
      const reply: unknown = await getTasks({ status: STATUS.open, pageNum: 1, pageSize: LIST_PAGE_SIZE })
      if (serial !== loadSerial) return
      const listed = pageRows(reply)
      const records: unknown[] = Array.isArray(listed) ? listed : []
      rows.value = records
        .filter((r): r is Record<string, unknown> => !!r && typeof r === 'object')
        .map(toWidgetRow)
      emptyText.value = EMPTY_TEXT
    } catch (e) {
      if (serial !== loadSerial) return
      console.error('[widget] 加载待办失败', e)
      rows.value = []
      const message = messageOf(e)
      emptyText.value = message.includes('未登录') ? SIGNED_OUT_TEXT : '加载失败：' + message.slice(0, 40)
    } finally {
      if (serial === loadSerial) loading.value = false
    }
  }

  function startAdd(): void {
    if (adding.value) return
    adding.value = true
    addText.value = ''
  }

  function cancelAdd(): void {
    adding.value = false
    addText.value = ''
  }

  /** Saves the add row; a second save while the first is in flight is ignored. */
  async function saveAdd(): Promise<void> {
    if (addPending.value || !adding.value) return
    const name = addText.value.trim()
    if (!name) return
    addPending.value = true
    try {
      await insertTasks({ name, status: STATUS.open, priority: '' })
    } catch (e) {
      console.error('[widget] 新增失败', e)
      toast.error('新增失败：' + messageOf(e).slice(0, 30))
      return
    } finally {
      addPending.value = false
    }
    cancelAdd()
    scheduleNotice()
    await load()
  }

  /** Losing focus saves what was typed, and closes an empty add row. */
  function blurAdd(): Promise<void> | void {
    if (!adding.value || addPending.value) return
    if (addText.value.trim()) return saveAdd()
    cancelAdd()
  }

  function startRename(row: WidgetRow): void {
    if (row.busy) return
    row.editing = true
    row.draft = row.title
  }

  function cancelRename(row: WidgetRow): void {
    if (row.busy) return
    row.editing = false
    row.draft = ''
  }

  async function saveRename(row: WidgetRow): Promise<void> {
    if (!row.editing || row.busy) return
    const name = row.draft.trim()
    if (!name || name === row.title) {
      row.editing = false
      row.draft = ''
      return
    }
    row.busy = true
    try {
      await updateTasks({ id: row.id, name })
      row.title = name
      row.editing = false
      row.draft = ''
      scheduleNotice()
    } catch (e) {
      console.error('[widget] 修改失败', e)
      toast.error('修改失败')
    } finally {
      row.busy = false
    }
  }

  function blurRename(row: WidgetRow): Promise<void> | void {
    if (!row.editing || row.busy) return
    if (row.draft.trim()) return saveRename(row)
    cancelRename(row)
  }

  /** Ticks or unticks a row; clicks on a row whose request is in flight are ignored. */
  async function toggleDone(row: WidgetRow): Promise<void> {
    if (row.busy) return
    row.busy = true
    row.done = !row.done
    const done = row.done
    try {
      await updateTasks({ id: row.id, status: done ? STATUS.done : STATUS.open })
      scheduleNotice()
      if (done) rows.value = rows.value.filter((r) => r.id !== row.id)
    } catch (e) {
      row.done = !done
      console.error('[widget] 更新状态失败', e)
      toast.error('操作失败')
    } finally {
      row.busy = false
    }
  }

  /** Moves a task to the bin: the row goes at once and comes back if the service refuses. */
  async function remove(id: TaskId): Promise<void> {
    const index = rows.value.findIndex((r) => r.id === id)
    if (index < 0) return
    const row = rows.value[index]
    if (row.busy) return
    row.busy = true
    rows.value = rows.value.filter((r) => r.id !== id)
    try {
      await updateTasks({ id, status: STATUS.verify })
      scheduleNotice()
    } catch (e) {
      console.error('[widget] 删除失败', e)
      // A load in between may already have brought the task back.
      if (!find(id)) {
        const next = rows.value.slice()
        next.splice(Math.min(index, next.length), 0, row)
        rows.value = next
      }
      toast.error('删除失败')
    } finally {
      row.busy = false
    }
  }

  return {
    rows,
    loading,
    emptyText,
    adding,
    addText,
    addPending,
    load,
    startAdd,
    cancelAdd,
    saveAdd,
    blurAdd,
    startRename,
    cancelRename,
    saveRename,
    blurRename,
    toggleDone,
    remove,
  }
}
