// The pinned tasks: a set of task ids kept on this machine only, in local
// storage as a JSON array. Ids are opaque; they are compared by their text
// so that 12 and "12" name the same task.
import type { TaskId } from './taskTables'

export const PINNED_KEY = 'orvane_pinned_tasks'

type Storage = Pick<globalThis.Storage, 'getItem' | 'setItem'>

/** The stored set; an absent or unreadable value gives an empty set. */
export function loadPinned(storage: Storage | undefined = globalThis.localStorage): TaskId[] {
  try {
    const parsed = JSON.parse(storage?.getItem(PINNED_KEY) ?? '[]')
    if (!Array.isArray(parsed)) return []
    const ids = parsed.filter((id): id is TaskId => typeof id === 'string' || typeof id === 'number')
    return unique(ids)
  } catch {
    return []
  }
}

export function savePinned(ids: readonly TaskId[], storage: Storage | undefined = globalThis.localStorage): void {
  try {
    storage?.setItem(PINNED_KEY, JSON.stringify(ids))
  } catch (e) {
    console.error('[tasks] 保存置顶任务失败', e)
  }
}

function unique(ids: readonly TaskId[]): TaskId[] {
  const seen = new Set<string>()
  return ids.filter((id) => {
    const key = String(id)
    if (seen.has(key)) return false
    seen.add(key)
    return true
  })
}

export function pinnedKeys(ids: readonly TaskId[]): Set<string> {
  return new Set(ids.map(String))
}

export function isPinned(ids: readonly TaskId[], id: TaskId | undefined): boolean {
  return id !== undefined && ids.some((p) => String(p) === String(id))
}

/** Adds the id when absent, removes it when present. */
export function togglePinned(ids: readonly TaskId[], id: TaskId): TaskId[] {
  return isPinned(ids, id) ? ids.filter((p) => String(p) !== String(id)) : [...ids, id]
}

/** Toggles several ids together: all are unpinned when all were pinned, else all are pinned. */
export function togglePinnedAll(ids: readonly TaskId[], chosen: readonly TaskId[]): TaskId[] {
  if (chosen.length === 0) return [...ids]
  const allPinned = chosen.every((id) => isPinned(ids, id))
  if (allPinned) {
    const drop = pinnedKeys(chosen)
    return ids.filter((p) => !drop.has(String(p)))
  }
  return unique([...ids, ...chosen])
}

/** Pinned rows first; within each group the order given is kept. */
export function pinnedFirst<T extends { id?: TaskId }>(rows: readonly T[], ids: readonly TaskId[]): T[] {
  const keys = pinnedKeys(ids)
  const pinned: T[] = []
  const rest: T[] = []
  for (const row of rows) (row.id !== undefined && keys.has(String(row.id)) ? pinned : rest).push(row)
  return pinned.concat(rest)
}
