import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import FocusItemDialog from './FocusItemDialog.vue'

const mounted: VueWrapper[] = []
afterEach(() => {
  mounted.splice(0).forEach((w) => w.unmount())
  document.body.innerHTML = ''
})

function open(save: (name: string) => Promise<boolean>) {
  const wrapper = mount(FocusItemDialog, { props: { modelValue: true, save }, attachTo: document.body })
  mounted.push(wrapper)
  const input = () => document.body.querySelector<HTMLInputElement>('input[placeholder="名称"]')!
  const button = () => [...document.body.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent?.includes('保存'))!
  return { wrapper, input, button }
}

async function typeName(input: HTMLInputElement, name: string) {
  input.value = name
  input.dispatchEvent(new Event('input'))
  await flushPromises()
}

// Mounting the dialog with its library components is slow on a busy machine.
describe('the add-habit dialog', { timeout: 30_000 }, () => {
  it('saves once for a double click, then closes empty', async () => {
    let answer: (ok: boolean) => void = () => {}
    const save = vi.fn(() => new Promise<boolean>((resolve) => (answer = resolve)))
    const { wrapper, input, button } = open(save)
    await flushPromises()
    await typeName(input(), ' 阅读 ')
    button().click()
    button().click()
    input().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }))
    answer(true)
    await flushPromises()
    expect(save).toHaveBeenCalledTimes(1)
    expect(save).toHaveBeenCalledWith(' 阅读 ')
    expect(wrapper.emitted('update:modelValue')).toEqual([[false]])
    expect(input().value).toBe('')
  })

  it.each([
    { name: 'a blank name', text: '   ', init: {} },
    { name: 'Enter while composing', text: '阅读', init: { isComposing: true } },
  ])('does not save $name', async ({ text, init }) => {
    const save = vi.fn().mockResolvedValue(true)
    const { input, button } = open(save)
    await flushPromises()
    await typeName(input(), text)
    input().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ...init }))
    if (text.trim() === '') expect(button().disabled).toBe(true)
    await flushPromises()
    expect(save).not.toHaveBeenCalled()
  })

  it('keeps the name when the save failed', async () => {
    const save = vi.fn().mockResolvedValue(false)
    const { wrapper, input } = open(save)
    await flushPromises()
    await typeName(input(), '跑步')
    input().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }))
    await flushPromises()
    expect(save).toHaveBeenCalledTimes(1)
    expect(input().value).toBe('跑步')
    expect(wrapper.emitted('update:modelValue')).toBeUndefined()
  })
})
