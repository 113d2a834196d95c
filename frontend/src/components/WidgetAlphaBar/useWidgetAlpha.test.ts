import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick } from 'vue'
import { mount } from '@vue/test-utils'
import { useWidgetAlpha } from './useWidgetAlpha'
import WidgetAlphaBar from './WidgetAlphaBar.vue'

function setup(stored: () => Promise<number>) {
  const host = { GetWidgetAlpha: vi.fn(stored), SetWidgetAlpha: vi.fn(async () => undefined) }
  const scope = effectScope()
  const alpha = scope.run(() => useWidgetAlpha('memo', { host: () => host, readOnMount: false }))!
  return { alpha, host, scope }
}

beforeEach(() => {
  vi.useFakeTimers()
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('useWidgetAlpha', () => {
  it('sends one SetWidgetAlpha 60 ms after the last movement of a drag; the value follows every movement', async () => {
    const { alpha, host } = setup(async () => 1)
    for (let v = 100; v >= 20; v -= 5) {
      alpha.onAlphaInput(v)
      expect(alpha.alpha.value).toBeCloseTo(v / 100)
      await vi.advanceTimersByTimeAsync(20)
    }
    await vi.advanceTimersByTimeAsync(39)
    expect(host.SetWidgetAlpha).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(host.SetWidgetAlpha.mock.calls).toEqual([['memo', 0.2]])
  })

  it.each([
    { case: 'a stored 0.5', stored: async () => 0.5, alpha: 0.5 },
    { case: 'a stored 0', stored: async () => 0, alpha: 1 },
    { case: 'a failed read', stored: async () => Promise.reject(new Error('WidgetService 不可用')), alpha: 1 },
  ])('reads $case as $alpha', async ({ stored, alpha: expected }) => {
    const { alpha } = setup(stored)
    await alpha.readAlpha()
    expect(alpha.alpha.value).toBe(expected)
  })

  it('never goes below 20 %', () => {
    const { alpha } = setup(async () => 1)
    alpha.onAlphaInput(5)
    expect(alpha.alpha.value).toBe(0.2)
  })

  it('logs a failed write and keeps the new value', async () => {
    const { alpha, host } = setup(async () => 1)
    host.SetWidgetAlpha.mockRejectedValueOnce(new Error('WidgetService 不可用'))
    alpha.onAlphaInput(50)
    await vi.advanceTimersByTimeAsync(60)
    expect(console.warn).toHaveBeenCalledWith('[widget] 设置透明度失败', expect.any(Error))
    expect(alpha.alpha.value).toBe(0.5)
  })
})

describe('WidgetAlphaBar', () => {
  it('shows the rounded percentage and reports slider input', async () => {
    const wrapper = mount(WidgetAlphaBar, { props: { alpha: 0.456 } })
    expect(wrapper.text()).toContain('透明度')
    expect(wrapper.find('.widget-alpha-bar__value').text()).toBe('46%')
    const slider = wrapper.find('input[type=range]')
    expect(slider.attributes('min')).toBe('20')
    await slider.setValue('30')
    expect(wrapper.emitted('input')).toEqual([[30]])
    await wrapper.setProps({ alpha: 0.3 })
    await nextTick()
    expect(wrapper.find('.widget-alpha-bar__value').text()).toBe('30%')
  })
})
