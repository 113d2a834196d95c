import { describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { KeepAlive, defineComponent, h, nextTick, ref } from 'vue'
import { useLoadOnShow, type UseLoadOnShowOptions } from './useLoadOnShow'

/** A page using the composable, and a host that shows it or another page, kept alive or not. */
function setup(options: UseLoadOnShowOptions = {}, keepAlive = true) {
  const calls: string[] = []
  const load = vi.fn(() => void calls.push('load'))
  const Page = defineComponent({
    setup() {
      useLoadOnShow(load, {
        ...options,
        ...(options.reload && { reload: () => (calls.push('reload'), options.reload!()) }),
        ...(options.onShow && { onShow: () => (calls.push('show'), options.onShow!()) }),
      })
      return () => h('p', 'page')
    },
  })
  const Other = defineComponent({ render: () => h('p', 'other') })
  const pageShown = ref(true)
  const wrapper = mount(
    defineComponent({
      render: () => {
        const page = h(pageShown.value ? Page : Other)
        return keepAlive ? h(KeepAlive, null, () => page) : page
      },
    }),
  )
  async function leaveAndReturn() {
    pageShown.value = false
    await nextTick()
    pageShown.value = true
    await nextTick()
  }
  return { calls, load, wrapper, leaveAndReturn }
}

describe('useLoadOnShow', () => {
  it('loads once when a kept-alive page is first shown, not again for its first activation', async () => {
    const { load } = setup()
    await nextTick()
    expect(load).toHaveBeenCalledTimes(1)
  })

  it('loads again each time the page is shown again', async () => {
    const { load, leaveAndReturn } = setup()
    await leaveAndReturn()
    await leaveAndReturn()
    expect(load).toHaveBeenCalledTimes(3)
  })

  it('runs the reload for later showings and the show work at every activation, before the reload', async () => {
    const { calls, leaveAndReturn } = setup({ reload: vi.fn(), onShow: vi.fn() })
    await nextTick()
    expect(calls).toEqual(['load', 'show'])
    await leaveAndReturn()
    expect(calls).toEqual(['load', 'show', 'show', 'reload'])
  })

  it('loads on every mount of a page that is not kept alive', async () => {
    const { load, leaveAndReturn } = setup({}, false)
    await leaveAndReturn()
    expect(load).toHaveBeenCalledTimes(2)
  })
})
