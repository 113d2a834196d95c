import { describe, expect, it } from 'vitest'
import { editorPayload, toRows, updatePayload, type EditorForm } from './taskPayload'

function form(changes: Partial<EditorForm> = {}): EditorForm {
  return {
    name: '写周报',
    priority: '',
    status: '1',
    endTime: '2026-03-10 18:00:00',
    memo: '',
    tags: [],
    types: [],
    isRepeat: '0',
    repeatType: 'daily',
    optime: undefined,
    ...changes,
  }
}

describe('the editor payload', () => {
  it('formats the due time, copies it to the planned time and joins the names', () => {
    const payload = editorPayload(form({ endTime: '2026-03-10T07:05:00', tags: ['家', '工作'], types: ['生活'], priority: '高' }))
    expect(payload).toEqual({
      name: '写周报',
      priority: '高',
      status: '1',
      memo: '',
      isRepeat: '0',
      repeatType: 'daily',
      endTime: '2026-03-10 07:05:00',
      optime: '2026-03-10 07:05:00',
      tags: '家,工作',
      types: '生活',
    })
  })

  it('has no priority member when none was chosen', () => {
    expect(editorPayload(form())).not.toHaveProperty('priority')
    expect(editorPayload(form(), { id: 4 })).not.toHaveProperty('priority')
  })

  it('clears the priority of an edited task whose choice was removed', () => {
    expect(editorPayload(form(), { id: 4, priority: '急' })).toMatchObject({ id: 4, priority: '' })
  })

  it('keeps a typed priority and an empty status becomes open', () => {
    expect(editorPayload(form({ priority: '重要且紧急', status: '' }))).toMatchObject({ priority: '重要且紧急', status: '1' })
  })

  it('sends a cleared due time as null and does not derive the planned time from it', () => {
    const payload = editorPayload(form({ endTime: null, optime: '2026-03-12 18:00:00' }))
    expect(payload.endTime).toBeNull()
    expect(payload.optime).toBe('2026-03-12 18:00:00')
  })

  it('adds the id only when editing', () => {
    expect(editorPayload(form())).not.toHaveProperty('id')
    expect(editorPayload(form(), { id: 'x1' }).id).toBe('x1')
  })
})

describe('the update rule', () => {
  it('sends the loaded task with its changes, without service times or display members', () => {
    const [row] = toRows([
      { id: 3, name: 'a', status: '1', tags: '家,工作', types: '', priority: '急', createdAt: '2026-03-01 08:00:00', updatedAt: '2026-03-02 08:00:00' },
    ])
    expect(row.tagList).toEqual(['家', '工作'])
    expect(row.createdShort).toBe('03-01 08:00:00')
    expect(updatePayload({ ...row, tags: row.tagList }, { status: '7' })).toEqual({
      id: 3, name: 'a', status: '7', tags: '家,工作', types: '', priority: '急',
    })
  })

  it('numbers rows from 1 and skips what is not a record', () => {
    expect(toRows([{ id: 1 }, null, { id: 2 }]).map((r) => r.index)).toEqual([1, 2])
    expect(toRows(undefined)).toEqual([])
  })
})
