// The memo page's state and actions: the list, the input with its tag chips,
// creating, copying and deleting. The page's template only binds to what
// this returns.
import { nextTick, ref, shallowRef } from 'vue'
import dayjs from 'dayjs'
import * as api from '@/api'
import type { MemoRecord } from '@/api/records'
import { confirmWarning } from '@/tasks/confirm'
import { DATE_TIME } from '@/tasks/taskTables'
import { toast } from '@/utils/toast'
import { clipboardText, findTags, splitLinks, withoutTags, type TextPiece } from './memoText'

/** The endpoint functions the page calls. */
export type MemoApi = Pick<typeof api, 'getSentences' | 'insertSentences' | 'deleteSentences'>

export type { MemoRecord } from '@/api/records'

/** A memo as its card shows it. */
export interface MemoCard extends MemoRecord {
  pieces: TextPiece[]
  tags: string[]
}

export interface UseMemosOptions {
  /** @default the service client's endpoint functions */
  api?: MemoApi
  /** Resolves true when the user confirmed a deletion. */
  confirm?: (message: string) => Promise<boolean>
  /** @default navigator.clipboard.writeText */
  writeClipboard?: (text: string) => Promise<void>
}

export const MAX_MEMO_LENGTH = 500

function toCard(row: unknown): MemoCard | null {
  if (!row || typeof row !== 'object') return null
  const r = row as Record<string, unknown>
  if (typeof r.id !== 'number' && typeof r.id !== 'string') return null
  const title = typeof r.title === 'string' ? r.title : String(r.title ?? '')
  const created = dayjs(r.createdAt as string | number | undefined)
  return {
    id: r.id,
    title,
    author: typeof r.author === 'string' ? r.author : '',
    createdAt: r.createdAt != null && created.isValid() ? created.format(DATE_TIME) : '',
    pieces: splitLinks(withoutTags(title)),
    tags: findTags(title).map((tag) => tag.trim()),
  }
}

function defaultClipboard(text: string): Promise<void> {
  if (!navigator.clipboard?.writeText) return Promise.reject(new Error('clipboard unavailable'))
  return navigator.clipboard.writeText(text)
}

export function useMemos(options: UseMemosOptions = {}) {
  const service: MemoApi = options.api ?? api
  const confirm = options.confirm ?? ((message: string) => confirmWarning(message, { title: '' }))
  const writeClipboard = options.writeClipboard ?? defaultClipboard

  const memos = shallowRef<MemoCard[]>([])
  const text = ref('')
  const chips = ref<string[]>([])
  const creating = ref(false)
  let deleting = false
  let asked = 0

  async function load(): Promise<void> {
    const turn = ++asked
    try {
      const page = await service.getSentences({})
      await nextTick()
      if (turn !== asked || !Array.isArray(page?.data)) return
      memos.value = page.data.map(toCard).filter((card: MemoCard | null): card is MemoCard => card !== null)
    } catch {
      // The list keeps its last content; the service client has told the user.
    }
  }

  /** Every input: the chips become the tags of the text. */
  function onInput(): void {
    chips.value = findTags(text.value)
  }

  /** Removes one chip from the row; the text stays as it is. */
  function closeChip(index: number): void {
    chips.value = chips.value.filter((_, i) => i !== index)
  }

  /** Creates a memo from the text as typed. Resolves true when one was stored. */
  async function create(): Promise<boolean> {
    if (creating.value) return false
    const title = text.value
    if (title === '') return false
    if (withoutTags(title) === '') {
      if (findTags(title).length) toast.warning('请在标签之外输入内容')
      return false
    }
    creating.value = true
    try {
      await service.insertSentences({ title })
      text.value = ''
      chips.value = []
      void load()
      return true
    } catch {
      // The text stays in the box; the service client has told the user.
      return false
    } finally {
      creating.value = false
    }
  }

  /**
   * Enter in the box: creates unless there are chips (then only "发送"
   * creates). The key is not held back, so the box gets its line break as
   * usual; a successful create empties the box with it. Shift+Enter is only
   * a line break, and nothing happens while an input method is composing.
   */
  function onEnter(event: KeyboardEvent | Event): void {
    const key = event as KeyboardEvent
    if (key.isComposing || key.keyCode === 229 || key.shiftKey) return
    if (chips.value.length > 0) return
    void create()
  }

  async function copy(memo: MemoRecord): Promise<void> {
    try {
      await writeClipboard(clipboardText(memo))
      toast.success('复制成功！')
    } catch {
      toast.error('复制失败！')
    }
  }

  async function remove(memo: MemoRecord): Promise<void> {
    if (deleting) return
    deleting = true
    try {
      if (!(await confirm('确认删除该条数据吗？'))) return
      await service.deleteSentences({ id: memo.id })
      toast.success('删除成功')
      await load()
    } catch {
      // The list stays; the service client has told the user.
    } finally {
      deleting = false
    }
  }

  return { memos, text, chips, creating, load, onInput, closeChip, create, onEnter, copy, remove }
}
