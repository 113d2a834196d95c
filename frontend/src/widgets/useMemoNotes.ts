// The memo widget's notes, newest first. They are kept in the pages' local
// storage (one origin for every window, no sign-in needed), so notes saved
// with "保存" survive closing the widget and restarting the program.
import { ref } from 'vue'
import dayjs from 'dayjs'
import { toast as defaultToast } from '@/utils/toast'

export const MEMO_NOTES_KEY = 'memoWidgetNotes'

export interface MemoNote {
  /** The creation time in milliseconds since the epoch. */
  id: number
  text: string
  /** "MM-DD HH:mm", local creation time. */
  time: string
}

export interface UseMemoNotesOptions {
  /** @default window.localStorage */
  storage?: Pick<Storage, 'getItem' | 'setItem'>
  /** @default Date.now */
  now?: () => number
  toast?: { error: (message: string) => void }
}

function isNote(value: unknown): value is MemoNote {
  const note = value as MemoNote
  return !!note && typeof note === 'object' && typeof note.id === 'number' && Number.isFinite(note.id) && typeof note.text === 'string'
}

/** Reads the stored notes; broken entries are skipped and a broken list reads as empty. */
export function readNotes(storage: Pick<Storage, 'getItem'>): MemoNote[] {
  let raw: string | null
  try {
    raw = storage.getItem(MEMO_NOTES_KEY)
  } catch (e) {
    console.warn('[widget] 读取闪念失败', e)
    return []
  }
  if (!raw) return []
  try {
    const parsed: unknown = JSON.parse(raw)
    if (!Array.isArray(parsed)) return []
    return parsed.filter(isNote).map((n) => ({
      id: n.id,
      text: n.text,
      time: typeof n.time === 'string' ? n.time : dayjs(n.id).format('MM-DD HH:mm'),
    }))
  } catch (e) {
    console.warn('[widget] 闪念记录已损坏，从空列表开始', e)
    return []
  }
}

export function useMemoNotes(options: UseMemoNotesOptions = {}) {
  const storage = options.storage ?? window.localStorage
  const now = options.now ?? Date.now
  const toast = options.toast ?? defaultToast
  const notes = ref<MemoNote[]>(readNotes(storage))

  function persist(): boolean {
    try {
      storage.setItem(MEMO_NOTES_KEY, JSON.stringify(notes.value))
      return true
    } catch (e) {
      // The note stays on screen; the user learns it will not outlive the window.
      console.error('[widget] 保存闪念失败', e)
      toast.error('保存失败：本地存储不可用')
      return false
    }
  }

  /** Adds a note at the top; answers false for blank text. */
  function add(input: string): boolean {
    const text = input.trim()
    if (!text) return false
    let id = now()
    // Two notes saved within one millisecond still get distinct ids.
    if (notes.value.length && notes.value[0].id >= id) id = notes.value[0].id + 1
    notes.value = [{ id, text, time: dayjs(id).format('MM-DD HH:mm') }, ...notes.value]
    persist()
    return true
  }

  function remove(id: number): void {
    notes.value = notes.value.filter((n) => n.id !== id)
    persist()
  }

  return { notes, add, remove }
}
