// The three widget pages mounted as the host shows them, with a fake
// WidgetService under window.bound and a fake task service behind fetch.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { dragRegionOf } from '@/runtime/drag'
import { setTransport } from '@/api/client'
import { createWidgetTransport } from '@/api/widgetTransport'
import TodoWidget from './TodoWidget.vue'
import MemoWidget from './MemoWidget.vue'
import PomodoroWidget from './PomodoroWidget.vue'
import { MEMO_NOTES_KEY } from './useMemoNotes'

vi.mock('@/utils/toast', () => ({ toast: { success: vi.fn(), warning: vi.fn(), info: vi.fn(), error: vi.fn() } }))

function fakeWidgetService(pinned = true) {
  return {
    GetAuthToken: vi.fn(async () => 'token-1'),
    NotifyDataChanged: vi.fn(async () => undefined),
    ListWidgets: vi.fn(async () => [
      { kind: 'todo', pinned },
      { kind: 'pomodoro', pinned },
      { kind: 'memo', pinned },
    ]),
    SetWidgetPinned: vi.fn(async () => undefined),
    GetWidgetAlpha: vi.fn(async () => 0.8),
    SetWidgetAlpha: vi.fn(async () => undefined),
    CloseWidget: vi.fn(async () => undefined),
  }
}

let service: ReturnType<typeof fakeWidgetService>
let fetchMock: ReturnType<typeof vi.fn>
const mounted: VueWrapper[] = []

function tasksReply(path: string) {
  if (path.endsWith('/web/getTasks')) return { code: 200, data: { data: [{ id: 1, name: 'first' }, { id: 2, name: 'second' }] } }
  return { code: 200, data: {} }
}

function mountPage<T>(component: T) {
  const wrapper = mount(component as never, { attachTo: document.body })
  mounted.push(wrapper)
  return wrapper
}

function posted(path: string) {
  return fetchMock.mock.calls.filter(([url]) => String(url).endsWith(path)).map(([, init]) => JSON.parse(init.body))
}

beforeEach(() => {
  service = fakeWidgetService()
  window.bound = { WidgetService: service } as never
  fetchMock = vi.fn(async (url: string) => new Response(JSON.stringify(tasksReply(url))))
  vi.stubGlobal('fetch', fetchMock)
  // As a widget window's start-up does.
  setTransport(createWidgetTransport())
  localStorage.clear()
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  while (mounted.length) mounted.pop()!.unmount()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
  delete window.bound
})

describe.each([
  { name: 'TodoWidget', component: TodoWidget, kind: 'todo' },
  { name: 'PomodoroWidget', component: PomodoroWidget, kind: 'pomodoro' },
  { name: 'MemoWidget', component: MemoWidget, kind: 'memo' },
])('$name window controls', ({ component, kind }) => {
  it('drags by the header only, never by its buttons', async () => {
    const wrapper = mountPage(component)
    await flushPromises()
    const header = wrapper.find('.widget-header')
    expect(dragRegionOf(header.find('.widget-header__title').element)).toBe(true)
    const buttons = header.findAll('button')
    expect(buttons.length).toBeGreaterThanOrEqual(3)
    for (const button of buttons) {
      expect(dragRegionOf(button.element)).toBe(false)
      expect(dragRegionOf(button.element.firstElementChild)).toBe(false)
    }
    expect(dragRegionOf(wrapper.find('.widget-header ~ *').element)).toBe(false)
  })

  it('lights the pin from the host\'s record, and unpinning tells the host', async () => {
    const wrapper = mountPage(component)
    await flushPromises()
    const pin = wrapper.find('[data-action="pin"]')
    expect(pin.classes()).toContain('is-active')
    await pin.trigger('click')
    expect(service.SetWidgetPinned).toHaveBeenCalledWith(kind, false)
    expect(pin.classes()).not.toContain('is-active')
  })

  it('reads the opacity, shows the bar and closes through the host', async () => {
    const wrapper = mountPage(component)
    await flushPromises()
    expect(service.GetWidgetAlpha).toHaveBeenCalledWith(kind)
    await wrapper.find('[data-action="alpha"]').trigger('click')
    expect(wrapper.find('.widget-alpha-bar__value').text()).toBe('80%')
    await wrapper.find('[data-action="close"]').trigger('click')
    expect(service.CloseWidget).toHaveBeenCalledWith(kind)
  })

  it('still works without the host, logging "WidgetService 不可用"', async () => {
    delete window.bound
    const wrapper = mountPage(component)
    await flushPromises()
    await wrapper.find('[data-action="pin"]').trigger('click')
    await flushPromises()
    expect(wrapper.find('[data-action="pin"]').classes()).toContain('is-active')
    const logged = [...vi.mocked(console.warn).mock.calls, ...vi.mocked(console.error).mock.calls]
    expect(logged.some((args) => args.some((a) => a instanceof Error && a.message === 'WidgetService 不可用'))).toBe(true)
  })
})

describe('TodoWidget', () => {
  async function open() {
    const wrapper = mountPage(TodoWidget)
    await flushPromises()
    return wrapper
  }

  it('lists the open tasks with the count in the footer', async () => {
    const wrapper = await open()
    expect(wrapper.findAll('.todo-row__title').map((t) => t.text())).toEqual(['first', 'second'])
    expect(wrapper.find('.todo-widget__footer').text()).toBe('2 条未完成')
    expect(wrapper.find('.todo-widget__empty').exists()).toBe(false)
  })

  it('shows "请先在主窗口登录" when no one is signed in', async () => {
    service.GetAuthToken.mockResolvedValue('')
    const wrapper = await open()
    expect(wrapper.find('.todo-widget__empty').text()).toBe('请先在主窗口登录')
    expect(fetchMock).not.toHaveBeenCalled()
  })

  it('ignores Enter while an input method composes, then saves once on Enter', async () => {
    const wrapper = await open()
    await wrapper.find('.todo-widget__add').trigger('click')
    const input = wrapper.find('.todo-row.is-adding input')
    expect(input.attributes('maxlength')).toBe('200')
    await input.setValue('中文')
    await input.trigger('keydown', { key: 'Enter', keyCode: 229 })
    await input.trigger('keydown', { key: 'Enter', isComposing: true })
    await flushPromises()
    expect(posted('/web/insertTasks')).toEqual([])
    await input.trigger('keydown', { key: 'Enter' })
    await input.trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(posted('/web/insertTasks')).toEqual([{ name: '中文', status: '1', priority: '' }])
  })

  it('renames from a double click and saves with Enter', async () => {
    const wrapper = await open()
    await wrapper.find('.todo-row__title').trigger('dblclick')
    const input = wrapper.find('.todo-row.is-editing input')
    expect((input.element as HTMLInputElement).value).toBe('first')
    await input.setValue('first, renamed')
    await input.trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(posted('/web/updateTasks')).toEqual([{ id: 1, name: 'first, renamed' }])
    expect(wrapper.findAll('.todo-row__title').map((t) => t.text())).toEqual(['first, renamed', 'second'])
  })
})

describe('MemoWidget', () => {
  it('saves with Ctrl+Enter, keeps Enter for line breaks, and counts the untrimmed text', async () => {
    const wrapper = mountPage(MemoWidget)
    await flushPromises()
    const area = wrapper.find('textarea')
    const save = wrapper.find('.memo-widget__save')
    expect(save.attributes('disabled')).toBeDefined()
    await area.setValue('  idea  ')
    expect(wrapper.find('.memo-widget__count').text()).toBe('8')
    await area.trigger('keydown', { key: 'Enter' })
    expect(wrapper.findAll('.memo-note')).toHaveLength(0)
    await area.trigger('keydown', { key: 'Enter', ctrlKey: true, keyCode: 229 })
    expect(wrapper.findAll('.memo-note')).toHaveLength(0)
    await area.trigger('keydown', { key: 'Enter', ctrlKey: true })
    expect(wrapper.findAll('.memo-note__text').map((n) => n.text())).toEqual(['idea'])
    expect((area.element as HTMLTextAreaElement).value).toBe('')
    expect(JSON.parse(localStorage.getItem(MEMO_NOTES_KEY)!)[0].text).toBe('idea')
  })

  it('shows the notes kept from an earlier window, and deletes one', async () => {
    localStorage.setItem(MEMO_NOTES_KEY, JSON.stringify([{ id: 2, text: 'kept\nline', time: '01-02 03:04' }]))
    const wrapper = mountPage(MemoWidget)
    await flushPromises()
    expect(wrapper.find('.memo-note__text').text()).toBe('kept\nline')
    expect(wrapper.find('.memo-note__time').text()).toBe('01-02 03:04')
    await wrapper.find('.memo-note__delete').trigger('click')
    expect(wrapper.find('.memo-widget__empty').text()).toBe('还没有闪念')
    expect(JSON.parse(localStorage.getItem(MEMO_NOTES_KEY)!)).toEqual([])
  })
})
