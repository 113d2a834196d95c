import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import dayjs from 'dayjs'

const api = vi.hoisted(() => ({
  getTags: vi.fn(),
  getCategory: vi.fn(),
  insertTasks: vi.fn(),
  updateTasks: vi.fn(),
}))
vi.mock('@/api', () => api)

import AddDialog from './AddDialog.vue'
import type { EditorForm } from '@/tasks/taskPayload'

type Exposed = { form: EditorForm; save: () => Promise<void> }

const mounted: VueWrapper[] = []
function open(task: Record<string, unknown>, title = '新增任务') {
  const wrapper = mount(AddDialog, { props: { modelValue: true, title, task }, attachTo: document.body })
  mounted.push(wrapper)
  return { wrapper, exposed: wrapper.vm as unknown as Exposed }
}

beforeEach(() => {
  api.getTags.mockResolvedValue({ data: [{ id: 1, name: '家' }] })
  api.getCategory.mockResolvedValue({ data: [] })
  api.insertTasks.mockResolvedValue(null)
  api.updateTasks.mockResolvedValue(null)
})
afterEach(() => {
  mounted.splice(0).forEach((w) => w.unmount())
  document.body.innerHTML = ''
  vi.clearAllMocks()
})

// Mounting the form with its library components is slow on a busy machine.
describe('the task editor', { timeout: 30_000 }, () => {
  it.each([
    { task: {}, end: `${dayjs().format('YYYY-MM-DD')} 18:00:00`, optime: undefined },
    { task: { optime: '2026-05-01' }, end: '2026-05-01 18:00:00', optime: '2026-05-01 18:00:00' },
    { task: { optime: '2026-05-01 09:30:00' }, end: '2026-05-01 09:30:00', optime: '2026-05-01 09:30:00' },
  ])('opens $task with the due time $end', ({ task, end, optime }) => {
    const { form } = open(task).exposed
    expect(form.endTime).toBe(end)
    expect(form.optime).toBe(optime)
    expect(form.status).toBe('1')
  })

  // Only an empty title is no title: one of blanks is saved as typed.
  it.each([
    { name: '', saved: false },
    { name: '   ', saved: true },
    { name: '\u3000', saved: true },
  ])('the title $name is saved: $saved', async ({ name, saved }) => {
    const { exposed } = open({})
    exposed.form.name = name
    await flushPromises()
    await exposed.save()
    expect(api.insertTasks).toHaveBeenCalledTimes(saved ? 1 : 0)
    if (saved) expect(api.insertTasks).toHaveBeenCalledWith(expect.objectContaining({ name }))
    // The dialog is drawn into the document's body.
    expect(document.querySelector('.add-dialog__save')?.hasAttribute('disabled')).toBe(!saved)
  })

  it('stops each input at what the service stores', async () => {
    open({})
    await flushPromises()
    expect(document.querySelector('input[name=name]')?.getAttribute('maxlength')).toBe('200')
    expect(document.querySelector('textarea[name=memo]')?.getAttribute('maxlength')).toBe('10000')
  })

  it('loads the names on opening and inserts a new task, then tells the caller', async () => {
    const { wrapper, exposed } = open({})
    expect(api.getTags).toHaveBeenCalledWith({ pageSize: 100, pageNum: 1 })
    expect(api.getCategory).toHaveBeenCalledWith({ pageSize: 100, pageNum: 1 })
    exposed.form.name = '写周报'
    exposed.form.tags = ['家', '新']
    await exposed.save()
    expect(api.insertTasks).toHaveBeenCalledWith(expect.objectContaining({ name: '写周报', tags: '家,新', status: '1' }))
    expect(api.insertTasks.mock.calls[0][0]).not.toHaveProperty('priority')
    expect(wrapper.emitted('search')).toHaveLength(1)
    expect(wrapper.emitted('update:modelValue')).toEqual([[false]])
  })

  it('refuses an empty title', async () => {
    const { exposed } = open({})
    await exposed.save()
    expect(api.insertTasks).not.toHaveBeenCalled()
  })

  it('edits with the task’s own repeat settings and keeps more than three names', async () => {
    const task = { id: 9, name: 'a', tags: 'w,x,y,z', isRepeat: '1', repeatType: 'monthly', priority: '高' }
    const { exposed } = open(task, '编辑任务')
    expect(exposed.form.tags).toEqual(['w', 'x', 'y', 'z'])
    await exposed.save()
    expect(api.updateTasks).toHaveBeenCalledWith(
      expect.objectContaining({ id: 9, tags: 'w,x,y,z', isRepeat: '1', repeatType: 'monthly', priority: '高' }),
    )
  })

  it('keeps the dialog open and tells nobody when saving fails', async () => {
    api.insertTasks.mockRejectedValueOnce(new Error('offline'))
    const { wrapper, exposed } = open({ name: 'b' })
    await exposed.save()
    await flushPromises()
    expect(wrapper.emitted('search')).toBeUndefined()
    expect(wrapper.emitted('update:modelValue')).toBeUndefined()
  })
})
