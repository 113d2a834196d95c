// The two kinds of names a task carries besides its title: tags and
// categories. Their panes and dialogs differ only in what is listed here.
import {
  deleteCategory, deleteTags, getCategory, getTags, insertCategory, insertTags, updateCategory, updateTags,
} from '@/api'
import { STATUS } from '@/tasks/taskTables'

import type { TaskId } from '@/api/records'

export type { LabelRecord } from '@/api/records'

export interface LabelKind {
  paneTitle: string
  dialogTitle: string
  fieldLabel: string
  placeholder: string
  /** The task list filter this kind's names set. */
  filterKey: 'tags' | 'types'
  list: () => Promise<unknown>
  /** Adds a name, or renames the record with `id`. */
  save: (name: string, id?: TaskId) => Promise<unknown>
  remove: (id: TaskId) => Promise<unknown>
}

export const TAG_KIND: LabelKind = {
  paneTitle: '标签',
  dialogTitle: '添加标签',
  fieldLabel: '任务标签',
  placeholder: '请输入标签',
  filterKey: 'tags',
  list: () => getTags({ pageSize: 500, pageNum: 1 }),
  save: (name, id) => {
    const body = { name, status: STATUS.open, priority: '', endTime: '', memo: '', tags: '' }
    return id !== undefined ? updateTags({ ...body, id }) : insertTags(body)
  },
  remove: (id) => deleteTags({ id }),
}

export const TYPE_KIND: LabelKind = {
  paneTitle: '分类',
  dialogTitle: '添加分类',
  fieldLabel: '任务分类',
  placeholder: '请输入任务分类',
  filterKey: 'types',
  list: () => getCategory({}),
  save: (name, id) => (id !== undefined ? updateCategory({ name, id }) : insertCategory({ name })),
  remove: (id) => deleteCategory({ id }),
}
