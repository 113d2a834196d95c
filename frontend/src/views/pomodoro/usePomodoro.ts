// The pomodoro page's state and actions: the focus-item picker with its two
// groups (saved focus items and open tasks), the focus timer, storing each
// finished focus session as a focus record, and the records panel. The page's
// template only binds to what this returns.
import { computed, ref, shallowRef } from 'vue'
import dayjs from 'dayjs'
import * as api from '@/api'
import { showNotification } from '@/runtime/notify'
import { confirmWarning } from '@/tasks/confirm'
import { DATE_TIME, STATUS } from '@/tasks/taskTables'
import { toast } from '@/utils/toast'
import { itemKey, keptSelection, toItems, type FocusItem } from '@/focus/items'
import type { FocusRecord, FocusStatistics } from '@/api/records'
import { emptyStatistics, readStatistics } from '@/focus/records'
import { notificationOf, type FinishedRun } from './focusTimer'
import { tilesOf } from './panelText'
import { useFocusTimer } from './useFocusTimer'

const OPEN_STATUS = STATUS.open

type Call = (payload?: any) => Promise<any>

export interface PomodoroApi {
  getHabits: Call
  getTasks: Call
  insertHabits: Call
  deleteHabits: Call
  insertClocks: Call
  getClocks: Call
  getClocksStatistic: Call
}

export interface UsePomodoroOptions {
  /** @default the service client's endpoint functions */
  api?: PomodoroApi
  /** @default the page runtime's notification */
  notify?: (title: string, body: string) => unknown
  /** Resolves true when the user confirmed a deletion. */
  confirm?: (message: string) => Promise<boolean>
  /** @default Date.now */
  now?: () => number
  document?: Document
}

export function usePomodoro(options: UsePomodoroOptions = {}) {
  const service: PomodoroApi = options.api ?? api
  const notify = options.notify ?? showNotification
  const confirm = options.confirm ?? ((message: string) => confirmWarning(message, { title: '' }))

  const savedItems = shallowRef<FocusItem[]>([])
  const tasks = shallowRef<FocusItem[]>([])
  const selected = shallowRef<FocusItem | null>(null)
  const records = shallowRef<FocusRecord[]>([])
  const statistics = shallowRef<FocusStatistics>(emptyStatistics())
  const tiles = computed(() => tilesOf(statistics.value))
  const savingItem = ref(false)
  let deleting = false

  const timer = useFocusTimer({ onFinish: (run) => void finish(run), now: options.now, document: options.document })

  /** Both option groups afresh; a group whose request failed keeps its options. */
  async function loadItems(): Promise<void> {
    const [savedPage, taskPage] = await Promise.allSettled([
      service.getHabits({ pageSize: 1000, pageNum: 1 }),
      service.getTasks({ pageSize: 200, pageNum: 1, status: OPEN_STATUS }),
    ])
    if (savedPage.status === 'fulfilled' && Array.isArray(savedPage.value?.data)) savedItems.value = toItems(savedPage.value.data, 'habit')
    if (taskPage.status === 'fulfilled' && Array.isArray(taskPage.value?.data)) tasks.value = toItems(taskPage.value.data, 'task')
    selected.value = keptSelection(selected.value, savedItems.value, tasks.value)
  }

  // Replies can overtake each other; only the latest request's reply is shown.
  let recordsAsked = 0
  let statisticsAsked = 0
  function refreshRecords(): Promise<unknown> {
    const recordsTurn = ++recordsAsked
    const statisticsTurn = ++statisticsAsked
    return Promise.allSettled([
      service.getClocks({ pageSize: 10, pageNum: 1 }).then((page) => {
        if (recordsTurn === recordsAsked && Array.isArray(page?.data)) records.value = page.data
      }),
      service.getClocksStatistic({}).then((reply) => {
        if (statisticsTurn === statisticsAsked) statistics.value = readStatistics(reply)
      }),
    ])
  }

  /** Every visit: the options, the selection kept where it can be, and the records panel. */
  function visit(): Promise<unknown> {
    return Promise.all([loadItems(), refreshRecords()])
  }

  const selectedKey = computed(() => (selected.value ? itemKey(selected.value) : ''))

  function pick(key: string | undefined | null): void {
    const before = selectedKey.value
    selected.value = key ? [...savedItems.value, ...tasks.value].find((item) => itemKey(item) === key) ?? null : null
    if (selected.value && selectedKey.value !== before) void refreshRecords()
  }

  /** Resolves true when the item was stored. A second call while one is stored does nothing. */
  async function addFocusItem(name: string): Promise<boolean> {
    if (savingItem.value || name.trim() === '') return false
    savingItem.value = true
    try {
      await service.insertHabits({ name })
      toast.success('保存成功')
      // The dialog closes as soon as the item is stored; the options follow.
      void loadItems()
      return true
    } catch {
      return false
    } finally {
      savingItem.value = false
    }
  }

  /** Only saved items are deleted; an open task offers no deletion here. */
  async function deleteFocusItem(item: FocusItem): Promise<void> {
    if (item.kind !== 'habit' || deleting) return
    deleting = true
    try {
      if (!(await confirm('确认删除该条数据吗？'))) return
      await service.deleteHabits({ id: item.id })
      toast.success('删除成功')
      await loadItems()
    } catch {
      // The service client has told the user; the options stay.
    } finally {
      deleting = false
    }
  }

  async function finish(run: FinishedRun): Promise<void> {
    // The notification is not waited for: a permission question left open
    // must not hold back the record.
    const message = notificationOf(run)
    Promise.resolve()
      .then(() => notify(message.title, message.body))
      .catch((e) => console.error('[pomodoro] 显示通知失败', e))
    if (run.mode === 'rest') {
      toast.success('休息完成')
      return
    }
    const item = selected.value
    const record = {
      beginTime: dayjs(run.startedAt).format(DATE_TIME),
      endTime: dayjs(run.endedAt).format(DATE_TIME),
      duration: run.label,
      mode: 'work',
      title: item?.name ?? '',
      ...(item ? { sid: item.id } : {}),
    }
    try {
      await service.insertClocks(record)
    } catch {
      // Not retried; the service client has told the user.
      return
    }
    await refreshRecords()
  }

  return {
    savedItems,
    tasks,
    selected,
    selectedKey,
    records,
    statistics,
    tiles,
    savingItem,
    timer,
    visit,
    loadItems,
    refreshRecords,
    pick,
    addFocusItem,
    deleteFocusItem,
  }
}
