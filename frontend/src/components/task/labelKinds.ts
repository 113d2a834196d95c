// The two kinds of names a task carries besides its title: tags and
// categories. Their panes and dialogs differ only in what is listed here.
import {
  deleteCategory, deleteTags, getCategory, getTags, insertCategory, insertTags, updateCategory, updateTags,
} from '@/api'

export interface LabelRecord {
  id?: string | number
  name?: string
}

export interface LabelKind {
  paneTitle: string
  dialogTitle: string
  fieldLabel: string
  placeholder: string
  /** The task list filter this kind's names set. */
  filterKey: 'tags' | 'types'
  list: () => Promise<unknown>
  insert: (body: unknown) => Promise<unknown>
  update: (body: unknown) => Promise<unknown>
  remove: (body: unknown) => Promise<unknown>
  body: (name: string, id?: string | number) => Record<string, unknown>
}

export const TAG_KIND: LabelKind = {
  paneTitle: '标签',
  dialogTitle: '添加标签',
  fieldLabel: '任务标签',
  placeholder: '请输入标签',
  filterKey: 'tags',
  list: () => getTags({ pageSize: 500, pageNum: 1 }),
  insert: insertTags,
  update: updateTags,
  remove: deleteTags,
  body: (name, id) => ({
    name, status: '1', priority: '', endTime: '', memo: '', tags: '', ...(id !== undefined ? { id } : {}),
  }),
}

export const TYPE_KIND: LabelKind = {
  paneTitle: '分类',
  dialogTitle: '添加分类',
  fieldLabel: '任务分类',
  placeholder: '请输入任务分类',
  filterKey: 'types',
  list: () => getCategory({}),
  insert: insertCategory,
  update: updateCategory,
  remove: deleteCategory,
  body: (name, id) => ({ name, ...(id !== undefined ? { id } : {}) }),
}
