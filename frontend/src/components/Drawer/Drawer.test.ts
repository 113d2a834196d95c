import { afterEach, describe, expect, it } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent, h, ref } from 'vue'
import Drawer from './Drawer.vue'

const mounted: VueWrapper[] = []
afterEach(() => {
  mounted.splice(0).forEach((w) => w.unmount())
  document.body.innerHTML = ''
})

function host(props: Record<string, unknown>) {
  const open = ref(true)
  const events: unknown[] = []
  const wrapper = mount(
    defineComponent({
      setup: () => () =>
        h(Drawer, {
          ...props,
          modelValue: open.value,
          'onUpdate:modelValue': (...args: unknown[]) => {
            events.push(['update', ...args])
            open.value = false
          },
          onClosed: (v: boolean) => events.push(['closed', v]),
        }),
    }),
    { attachTo: document.body, global: { stubs: { transition: false } } },
  )
  mounted.push(wrapper)
  return { events, open }
}

async function settle() {
  for (let i = 0; i < 5; i++) {
    await flushPromises()
    await new Promise((r) => setTimeout(r, 20))
  }
}

describe('Drawer', () => {
  it('opens 30 % wide whatever width or size the caller asks for', async () => {
    host({ dialogTitle: '详情', width: '40vw', size: 'small' })
    await settle()
    const drawer = document.querySelector('.app-drawer') as HTMLElement
    expect(drawer.style.getPropertyValue('--el-drawer-size') || drawer.style.width).toBe('30%')
    expect(document.querySelector('.app-drawer__title')?.textContent).toBe('详情')
  })

  it('closing emits update:modelValue without a value and closed false', async () => {
    const { events, open } = host({ closeBtn: true })
    await settle()
    ;(document.querySelector('.el-drawer__footer button') as HTMLElement).click()
    await settle()
    expect(events).toEqual([['update'], ['closed', false]])
    expect(open.value).toBe(false)
  })
})
