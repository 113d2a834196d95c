import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { effectScope, nextTick } from 'vue'

const toasts = vi.hoisted(() => ({ success: vi.fn(), warning: vi.fn(), info: vi.fn(), error: vi.fn() }))
vi.mock('@/utils/toast', () => ({ toast: toasts }))
const router = vi.hoisted(() => ({ push: vi.fn(async () => {}) }))
vi.mock('vue-router', () => ({ useRouter: () => router }))

import { highlightPieces } from './highlight'
import { usePaletteSearch } from './usePaletteSearch'
import CommandPalette from './CommandPalette.vue'

afterEach(() => {
  vi.useRealTimers()
  vi.clearAllMocks()
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

const marked = (name: string, query: string) =>
  highlightPieces(name, query)
    .map((p) => (p.match ? `[${p.text}]` : p.text))
    .join('')

describe('highlighting a name', () => {
  it.each([
    ['<i>a.b</i>', '.', '<i>a[.]b</i>'],
    ['Tom & Jerry', '&', 'Tom [&] Jerry'],
    ['a*b**', '*', 'a[*]b[*][*]'],
    ['Report REPORT report', 'report', '[Report] [REPORT] [report]'],
    ['写周报，周报', '周报', '写[周报]，[周报]'],
    ['plain', '  ', 'plain'],
    ['(x)', '(x)', '[(x)]'],
    ['&amp;', 'amp', '&[amp];'],
  ])('%j with the query %j', (name, query, expected) => {
    expect(marked(name, query)).toBe(expected)
  })
})

function search(
  respond: (keyword: string) => Promise<unknown> = async () => [],
) {
  const calls: string[] = []
  const fn = vi.fn(async ({ keyword }: { keyword: string; limit: number }) => {
    calls.push(keyword)
    return respond(keyword)
  })
  const scope = effectScope()
  const state = scope.run(() => usePaletteSearch({ search: fn }))!
  return { state, fn, calls, scope }
}

describe('searching', () => {
  it('three quick characters send one search, 250 ms after the last', async () => {
    vi.useFakeTimers()
    const { state, fn } = search()
    for (const text of ['a', 'ab', 'abc']) {
      state.query.value = text
      await vi.advanceTimersByTimeAsync(100)
    }
    expect(fn).not.toHaveBeenCalled()
    expect(state.loading.value).toBe(true)
    await vi.advanceTimersByTimeAsync(150)
    expect(fn.mock.calls).toEqual([[{ keyword: 'abc', limit: 20 }]])
    expect(state.loading.value).toBe(false)
  })

  it('blanking the query cancels the pending search and shows the tips at once', async () => {
    vi.useFakeTimers()
    const { state, fn } = search()
    state.query.value = 'ab'
    state.query.value = '   '
    expect(state.loading.value).toBe(false)
    await vi.advanceTimersByTimeAsync(500)
    expect(fn).not.toHaveBeenCalled()
  })

  it('only the newest request’s reply is shown', async () => {
    vi.useFakeTimers()
    const pending = new Map<string, (v: unknown) => void>()
    const { state } = search((k) => new Promise((resolve) => pending.set(k, resolve)))
    state.query.value = 'old'
    await vi.advanceTimersByTimeAsync(250)
    state.query.value = 'new'
    await vi.advanceTimersByTimeAsync(250)
    pending.get('new')!([{ id: 2, name: 'new' }])
    await flushPromises()
    pending.get('old')!([{ id: 1, name: 'old' }])
    await flushPromises()
    expect(state.results.value.map((t) => t.name)).toEqual(['new'])
  })

  it('a reply arriving after the palette closed is dropped', async () => {
    vi.useFakeTimers()
    let resolve!: (v: unknown) => void
    const { state } = search(() => new Promise((r) => (resolve = r)))
    state.query.value = 'x'
    await vi.advanceTimersByTimeAsync(250)
    state.cancel()
    resolve([{ id: 1, name: 'x' }])
    await flushPromises()
    expect(state.results.value).toEqual([])
    expect(state.loading.value).toBe(false)
  })

  it('closing before the timer ran sends nothing', async () => {
    vi.useFakeTimers()
    const { state, fn } = search()
    state.query.value = 'x'
    state.cancel()
    await vi.advanceTimersByTimeAsync(500)
    expect(fn).not.toHaveBeenCalled()
  })

  it('a failed search shows the toast and an empty list', async () => {
    vi.useFakeTimers()
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const { state } = search(async () => Promise.reject(new Error('down')))
    state.query.value = 'x'
    await vi.advanceTimersByTimeAsync(250)
    expect(toasts.error).toHaveBeenCalledWith('搜索失败，请稍后重试')
    expect(state.results.value).toEqual([])
  })

  it('the active row wraps both ways', async () => {
    vi.useFakeTimers()
    const { state } = search(async () => [{ id: 1 }, { id: 2 }, { id: 3 }])
    state.query.value = 'x'
    await vi.advanceTimersByTimeAsync(250)
    state.move(-1)
    expect(state.active.value).toBe(2)
    state.move(1)
    expect(state.active.value).toBe(0)
  })
})

describe('the palette panel', () => {
  async function openPalette(respond: (keyword: string) => Promise<unknown>) {
    const searchFn = vi.fn(async ({ keyword }: { keyword: string }) => respond(keyword))
    const wrapper = mount(CommandPalette, {
      props: { modelValue: false, options: { search: searchFn, delayMs: 0 } },
      attachTo: document.body,
    })
    await wrapper.setProps({ modelValue: true })
    await flushPromises()
    const input = document.querySelector('.palette__input') as HTMLInputElement
    return { wrapper, input, searchFn }
  }

  async function type(input: HTMLInputElement, text: string) {
    input.value = text
    input.dispatchEvent(new Event('input'))
    await nextTick()
    // The search starts on a timer (0 ms here), which a promise flush alone
    // does not wait for on a loaded machine: let it run first.
    await new Promise((resolve) => setTimeout(resolve, 0))
  }

  function key(input: HTMLInputElement, name: string, init: KeyboardEventInit = {}) {
    const event = new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true, ...init })
    input.dispatchEvent(event)
    return event
  }

  it('is a named dialog whose input has the focus', async () => {
    const { wrapper, input } = await openPalette(async () => [])
    const panel = document.querySelector('[role="dialog"]')!
    expect(panel.getAttribute('aria-label')).toBe('全局搜索')
    expect(document.activeElement).toBe(input)
    wrapper.unmount()
  })

  it('shows a name with markup as text and emphasises exactly one dot', async () => {
    const { wrapper, input } = await openPalette(async () => [{ id: 1, name: '<i>a.b</i>', status: '7', tags: '工作' }])
    await type(input, '.')
    await flushPromises()
    const name = document.querySelector('.palette__name')!
    expect(name.textContent).toBe('<i>a.b</i>')
    expect(name.querySelectorAll('i')).toHaveLength(0)
    expect([...name.querySelectorAll('mark')].map((m) => m.textContent)).toEqual(['.'])
    expect(document.querySelector('.palette__chip')!.textContent).toBe('已完成')
    expect(document.querySelector('.palette__footer')!.textContent).toContain('1 条结果')
    wrapper.unmount()
  })

  it('ignores Enter and the arrows while a search runs, then Enter opens the filtered list', async () => {
    let resolve!: (v: unknown) => void
    const { wrapper, input } = await openPalette(() => new Promise((r) => (resolve = r)))
    await type(input, '周报')
    await flushPromises()
    expect(document.querySelector('.palette__state')!.textContent).toBe('搜索中...')
    expect(key(input, 'Enter').defaultPrevented).toBe(true)
    key(input, 'ArrowDown')
    expect(router.push).not.toHaveBeenCalled()
    resolve([{ id: 1, name: '写周报' }, { id: 2, name: '读周报' }])
    await flushPromises()
    key(input, 'ArrowUp')
    await nextTick()
    expect(document.querySelector('.palette__row.is-active')!.textContent).toContain('读周报')
    key(input, 'Enter')
    await flushPromises()
    expect(router.push).toHaveBeenCalledWith({ path: '/N0101', query: { kw: '读周报' } })
    expect(wrapper.emitted('update:modelValue')).toEqual([[false]])
    wrapper.unmount()
  })

  it('leaves keys to an input method while it composes', async () => {
    const { wrapper, input } = await openPalette(async () => [{ id: 1, name: '写周报' }])
    await type(input, 'z')
    await flushPromises()
    input.dispatchEvent(new CompositionEvent('compositionstart'))
    const enter = key(input, 'Enter')
    expect(enter.defaultPrevented).toBe(false)
    expect(router.push).not.toHaveBeenCalled()
    key(input, 'Escape')
    expect(wrapper.emitted('update:modelValue')).toBeUndefined()
    input.dispatchEvent(new CompositionEvent('compositionend'))
    key(input, 'Escape')
    expect(wrapper.emitted('update:modelValue')).toEqual([[false]])
    wrapper.unmount()
  })

  it('shows the states: tips, no result, and the mask closes on a click outside the panel', async () => {
    const { wrapper, input } = await openPalette(async () => [])
    expect(document.querySelector('.palette__tips')!.textContent).toContain('输入关键词搜索任务名 / 备注 / 标签')
    await type(input, 'none')
    await flushPromises()
    expect(document.querySelector('.palette__state')!.textContent).toBe('未找到相关任务')
    const mask = document.querySelector('.palette') as HTMLElement
    mask.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
    mask.dispatchEvent(new MouseEvent('click', { bubbles: true }))
    expect(wrapper.emitted('update:modelValue')).toEqual([[false]])
    wrapper.unmount()
  })
})
