import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import TomatoDial from './TomatoDial.vue'

describe('TomatoDial', () => {
  it('redraws the ring and the dot only when the arc moves a whole pixel, the time every second', async () => {
    // A 216 px ring: one pixel of its edge is 1 / 6.79 % of the period.
    const props = { size: 216, percentage: 50, mode: 'work' as const, running: true, caption: '专注中', time: '12:30' }
    const dial = mount(TomatoDial, { props })
    const drawn = () => [dial.get('.ring').attributes('style'), dial.get('.dot').attributes('style'), dial.get('.time').text()]
    const [ring, dot] = drawn()
    await dial.setProps({ percentage: 50.07, time: '12:29' })
    expect(drawn()).toEqual([ring, dot, '12:29'])
    await dial.setProps({ percentage: 50.15, time: '12:28' })
    expect(drawn()[0]).not.toBe(ring)
    expect(drawn()[1]).not.toBe(dot)
  })
})
