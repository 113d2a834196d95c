import { afterEach, describe, expect, it } from 'vitest'
import { mount, flushPromises, type VueWrapper } from '@vue/test-utils'
import { defineComponent, h, nextTick, ref } from 'vue'
import Dialog from './Dialog.vue'
import { dialogWidth } from './dialogWidth'

describe('dialog width', () => {
  it.each([
    ['small', undefined, '420px'],
    ['middle', undefined, '560px'],
    ['big', undefined, '720px'],
    ['tiny', undefined, '560px'],
    ['small', '300px', '300px'],
    ['big', 640, '640px'],
    ['small', 0, '420px'],
    ['small', '', '420px'],
  ])('size %s with width %s is %s', (size, width, expected) => {
    expect(dialogWidth(size, width)).toBe(expected)
  })
})

const mounted: VueWrapper[] = []
afterEach(() => {
  mounted.splice(0).forEach((w) => w.unmount())
  document.body.innerHTML = ''
})

function host(props: Record<string, unknown>, slots: Record<string, () => unknown> = {}) {
  const open = ref(true)
  const events: string[] = []
  const wrapper = mount(
    defineComponent({
      setup: () => () =>
        h(
          Dialog,
          {
            ...props,
            modelValue: open.value,
            'onUpdate:modelValue': (v: boolean) => {
              events.push(`update:${v}`)
              open.value = v
            },
            onClosed: (v: boolean) => events.push(`closed:${v}`),
          },
          slots,
        ),
    }),
    { attachTo: document.body, global: { stubs: { transition: false } } },
  )
  mounted.push(wrapper)
  return { wrapper, events, open }
}

async function settle() {
  for (let i = 0; i < 5; i++) {
    await flushPromises()
    await new Promise((r) => setTimeout(r, 20))
  }
}

describe('Dialog', () => {
  it('has no footer row without a footer slot or closeBtn, and one "关闭" button with closeBtn', async () => {
    host({ dialogTitle: '甲' })
    await nextTick()
    expect(document.querySelector('.el-dialog__footer')).toBeNull()
    expect(document.querySelector('.app-dialog__title')?.textContent).toContain('甲')
    host({ dialogTitle: '乙', closeBtn: true })
    await nextTick()
    const buttons = [...document.querySelectorAll('.el-dialog__footer button')]
    expect(buttons.map((b) => b.textContent?.trim())).toEqual(['关闭'])
  })

  it.each([
    ['Escape', () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true }))],
    ['the close button', () => (document.querySelector('.el-dialog__headerbtn') as HTMLElement).click()],
    ['"关闭"', () => (document.querySelector('.el-dialog__footer button') as HTMLElement).click()],
  ])('closing by %s emits update:modelValue false and closed false once each', async (_name, close) => {
    const { events, open } = host({ dialogTitle: 'x', closeBtn: true })
    await settle()
    close()
    await settle()
    expect(events).toEqual(['update:false', 'closed:false'])
    expect(open.value).toBe(false)
  })

  it('applies the resolved width to the library dialog', async () => {
    host({ size: 'small', width: '300px' })
    await nextTick()
    const dialog = document.querySelector('.app-dialog') as HTMLElement
    expect(dialog.style.getPropertyValue('--el-dialog-width')).toBe('300px')
  })
})
