// The calendar page's state and actions: loading the three status lists,
// the editor opened from an event or a selection, and moving or stretching
// an event. The page binds the calendar to `options`.
import { markRaw, reactive, ref, shallowRef, type Ref } from 'vue'
import type { CalendarOptions, DateSelectArg, EventClickArg, EventDropArg, MoreLinkContentArg } from '@fullcalendar/core'
import type { EventResizeDoneArg } from '@fullcalendar/interaction'
import zhCnLocale from '@fullcalendar/core/locales/zh-cn'
import dayGridPlugin from '@fullcalendar/daygrid'
import timeGridPlugin from '@fullcalendar/timegrid'
import interactionPlugin from '@fullcalendar/interaction'
import listPlugin from '@fullcalendar/list'
import { getTasks as getTasksEndpoint, updateTasks as updateTasksEndpoint } from '@/api'
import { toast as defaultToast } from '@/utils/toast'
import type { TaskRecord } from '@/tasks/taskTables'
import {
  CALENDAR_STATUSES,
  movePayload,
  resizePayload,
  selectionTask,
  toCalendarTasks,
  toEventInput,
  type CalendarEventInput,
  type CalendarTask,
  type EventSpan,
} from './calendarEvents'

export interface UseCalendarOptions {
  /** Weeks start on Monday when true, else on Sunday. */
  mondayFirst: boolean
  getTasks?: (payload: unknown) => Promise<any>
  updateTasks?: (payload: unknown) => Promise<any>
  toast?: Pick<typeof defaultToast, 'success' | 'error'>
  /** Closes the overflow pop-over when one is open. */
  closePopover?: () => void
}

export interface EditorState {
  open: boolean
  title: string
  task: TaskRecord
}

/** What a moved or stretched event reports: where it was, where it is, and how to put it back. */
export interface EventChange {
  event: { id: string; start: Date | null; end: Date | null }
  oldEvent: { start: Date | null; end: Date | null }
  revert: () => void
}

const TIME_FORMAT = { hour: '2-digit', minute: '2-digit', hour12: false } as const

function span(e: { start: Date | null; end: Date | null }): EventSpan | null {
  return e.start ? { start: e.start, end: e.end } : null
}

export function useCalendar(options: UseCalendarOptions) {
  const getTasks = options.getTasks ?? getTasksEndpoint
  const updateTasks = options.updateTasks ?? updateTasksEndpoint
  const toast = options.toast ?? defaultToast

  /** The page's copies of the tasks, by id. The calendar's list never shares objects with them. */
  const tasks = shallowRef<ReadonlyMap<string, CalendarTask>>(new Map())
  const events = shallowRef<readonly CalendarEventInput[]>(markRaw([]))
  const editor: Ref<EditorState> = ref({ open: false, title: '新增任务', task: {} })
  const loading = ref(false)

  async function load(): Promise<void> {
    loading.value = true
    try {
      const pages = await Promise.all(
        CALENDAR_STATUSES.map((status) => getTasks({ status, pageNum: 1, pageSize: 100 })),
      )
      const loaded = toCalendarTasks(pages.map((page) => page?.data))
      tasks.value = new Map(loaded.map((task) => [String(task.id), task]))
      const inputs = markRaw(loaded.map(toEventInput))
      events.value = inputs
      calendarOptions.events = inputs
    } catch {
      // The events stay as they were; the service client has told the user.
    } finally {
      loading.value = false
    }
  }

  function openEvent(id: string) {
    options.closePopover?.()
    const task = tasks.value.get(String(id))
    if (!task) return
    editor.value = { open: true, title: '编辑任务', task }
  }

  function select(start: Date) {
    editor.value = { open: true, title: '新增任务', task: selectionTask(start) }
  }

  /** The page's copy takes the new times; the calendar's list is left alone, so the event stays where it was dropped. */
  function remember(task: CalendarTask, changes: Partial<CalendarTask>) {
    const next = new Map(tasks.value)
    next.set(String(task.id), { ...task, ...changes })
    tasks.value = next
  }

  async function drop(change: EventChange): Promise<void> {
    const task = tasks.value.get(String(change.event.id))
    const before = span(change.oldEvent)
    const after = span(change.event)
    if (!task || !before || !after) return change.revert()
    const payload = movePayload(task, before, after)
    if (!payload) return
    try {
      await updateTasks(payload)
    } catch (e) {
      console.error('拖拽改期失败:', e)
      change.revert()
      toast.error('改期失败，已还原')
      return
    }
    // The service moves the planned time along with a lone due time.
    remember(task, { endTime: payload.endTime, optime: payload.endTime })
    toast.success(`已改期至 ${payload.endTime}`)
  }

  async function resize(change: EventChange): Promise<void> {
    const task = tasks.value.get(String(change.event.id))
    const before = span(change.oldEvent)
    const after = span(change.event)
    if (!task || !before || !after) return change.revert()
    const payload = resizePayload(task, before, after)
    if (!payload) return
    try {
      await updateTasks(payload)
    } catch (e) {
      console.error('调整时长失败:', e)
      change.revert()
      toast.error('调整失败，已还原')
      return
    }
    remember(task, { endTime: payload.endTime, optime: payload.optime })
  }

  const calendarOptions = reactive<CalendarOptions>({
    plugins: markRaw([dayGridPlugin, timeGridPlugin, interactionPlugin, listPlugin]),
    locale: markRaw(zhCnLocale),
    headerToolbar: {
      left: 'prev,next today',
      center: 'title',
      right: 'dayGridMonth,timeGridWeek,timeGridDay,listWeek',
    },
    initialView: 'dayGridMonth',
    // Keyed by view: a "week" key would also rename the week list's button,
    // which keeps the locale's own "日程".
    buttonText: { today: '今天', dayGridMonth: '月', timeGridWeek: '周', timeGridDay: '日' },
    // The locale would otherwise always start weeks on Monday.
    firstDay: options.mondayFirst ? 1 : 0,
    weekends: true,
    editable: true,
    eventStartEditable: true,
    eventDurationEditable: true,
    eventOverlap: false,
    slotEventOverlap: false,
    selectable: true,
    selectMirror: true,
    unselectAuto: false,
    dayMaxEvents: true,
    moreLinkContent: (arg: MoreLinkContentArg) => `+${arg.num} 查看全部`,
    // The calendar fills the page and its rows stretch to fill the calendar:
    // a fixed width-to-height ratio left the rows of a narrow window too
    // short to show a single event beside the day labels.
    height: '100%',
    expandRows: true,
    handleWindowResize: true,
    navLinks: false,
    nowIndicator: true,
    slotLabelFormat: TIME_FORMAT,
    eventTimeFormat: TIME_FORMAT,
    allDaySlot: true,
    allDayText: '全天',
    eventMinHeight: 25,
    eventShortHeight: 20,
    progressiveEventRendering: true,
    events: events.value as CalendarEventInput[],
    eventClick: (arg: EventClickArg) => {
      arg.jsEvent.preventDefault()
      openEvent(arg.event.id)
    },
    select: (arg: DateSelectArg) => select(arg.start),
    eventDrop: (arg: EventDropArg) => void drop(arg),
    eventResize: (arg: EventResizeDoneArg) => void resize(arg),
  })

  return { tasks, events, editor, loading, calendarOptions, load, openEvent, select, drop, resize }
}
