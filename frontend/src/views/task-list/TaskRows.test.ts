import { afterEach, describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import TaskRows from './TaskRows.vue'
import { toRows } from '@/tasks/taskPayload'

const mounted: VueWrapper[] = []
afterEach(() => mounted.splice(0).forEach((w) => w.unmount()))

function show(count: number) {
  const rows = toRows(Array.from({ length: count }, (_, i) => ({ id: i + 1, name: `任务 ${i + 1}`, status: '1', tags: '家' })))
  const wrapper = mount(TaskRows, {
    props: { rows, view: '1', now: Date.now(), pinned: new Set<string>(), selected: new Set<string>() },
    attachTo: document.body,
  })
  mounted.push(wrapper)
  return wrapper
}

describe('the task rows', () => {
  it('draws only the rows near the window and keeps the space of the others', () => {
    const wrapper = show(1000)
    const drawn = wrapper.findAll('.task-row')
    expect(drawn.length).toBeGreaterThan(0)
    expect(drawn.length).toBeLessThan(100)
    const list = wrapper.find('.task-rows')
    expect(list.attributes('data-count')).toBe('1000')
    // Every row not drawn keeps its estimated place below the drawn ones.
    expect(list.attributes('style')).toContain(`padding-bottom: ${(1000 - drawn.length) * 46}px`)
  })

  it('draws every row of a short list', () => {
    expect(show(5).findAll('.task-row')).toHaveLength(5)
  })

  it('a click reaches the row it was on', async () => {
    const wrapper = show(1000)
    await wrapper.findAll('.task-row')[2].find('[data-action=detail]').trigger('click')
    const [[row]] = wrapper.emitted<[{ id: number }]>('detail')!
    expect(row.id).toBe(3)
  })
})
