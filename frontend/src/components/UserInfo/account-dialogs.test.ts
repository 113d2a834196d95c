import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { effectScope } from 'vue'

const toasts = vi.hoisted(() => ({ success: vi.fn(), warning: vi.fn(), info: vi.fn(), error: vi.fn() }))
vi.mock('@/utils/toast', () => ({ toast: toasts }))
vi.mock('@/api', () => ({ insertSuggestions: vi.fn() }))

import { AVATAR_MAX_BYTES, useAvatar } from './useAvatar'
import Suggestion from '@/components/Suggestion/Suggestion.vue'

afterEach(() => {
  vi.clearAllMocks()
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

const file = (size: number, type = 'image/png') => new File([new Uint8Array(size)], 'a.png', { type })

describe('changing the avatar', () => {
  it.each([
    ['exactly 2 MB', AVATAR_MAX_BYTES, 'image/png', true, null],
    ['one byte more', AVATAR_MAX_BYTES + 1, 'image/png', false, '文件大小超过2MB限制!'],
    ['a file that is not an image', 10, 'text/plain', false, '请选择图片文件!'],
    ['a file without a type', 10, '', false, '请选择图片文件!'],
  ])('%s', async (_name, size, type, accepted, refusal) => {
    const saveAvatar = vi.fn(async () => 'data:image/png;base64,AA==')
    const changed = vi.fn()
    const state = effectScope().run(() => useAvatar({ saveAvatar, getAvatar: async () => undefined, changed }))!
    expect(await state.change(file(size, type))).toBe(accepted)
    expect(saveAvatar).toHaveBeenCalledTimes(accepted ? 1 : 0)
    expect(changed).toHaveBeenCalledTimes(accepted ? 1 : 0)
    if (refusal) expect(toasts.error).toHaveBeenCalledWith(refusal)
    else expect(toasts.success).toHaveBeenCalledWith('修改成功')
  })

  it('a storage failure keeps the previous picture and says why', async () => {
    const state = effectScope().run(() =>
      useAvatar({ getAvatar: async () => 'data:old', saveAvatar: async () => Promise.reject(new Error('quota')) }),
    )!
    await state.load()
    await state.change(file(10))
    expect(state.picture.value).toBe('data:old')
    expect(toasts.error).toHaveBeenCalledWith('头像上传失败：quota')
  })
})

describe('the feedback dialog', () => {
  function open(send: (payload: { content: string }) => Promise<unknown>) {
    return mount(Suggestion, { props: { modelValue: true, send }, attachTo: document.body })
  }
  const saveButton = () => document.querySelector('.suggestion__save') as HTMLButtonElement

  it('sends blanks-only text once however often "保存" is clicked, then closes', async () => {
    let finish!: () => void
    const send = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)))
    const wrapper = open(send)
    await flushPromises()
    expect(saveButton().disabled).toBe(true)
    ;(wrapper.vm as unknown as { content: string }).content = '   '
    await flushPromises()
    expect(saveButton().disabled).toBe(false)
    saveButton().click()
    saveButton().click()
    await flushPromises()
    expect(saveButton().disabled).toBe(true)
    finish()
    await flushPromises()
    expect(send.mock.calls).toEqual([[{ content: '   ' }]])
    expect(toasts.success).toHaveBeenCalledWith('提交成功')
    expect(wrapper.emitted('update:modelValue')).toEqual([[false]])
    wrapper.unmount()
  })

  it('a refused suggestion keeps the dialog open with its text', async () => {
    const wrapper = open(async () => Promise.reject(new Error('400')))
    const vm = wrapper.vm as unknown as { content: string; save: () => Promise<void> }
    vm.content = '好用'
    await vm.save()
    expect(vm.content).toBe('好用')
    expect(wrapper.emitted('update:modelValue')).toBeUndefined()
    expect(saveButton().disabled).toBe(false)
    wrapper.unmount()
  })
})
