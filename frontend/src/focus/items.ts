// What a focus session can be for: a saved focus item or an open task. The
// service keeps the two in different tables (saved items are its "habits"),
// so an item is known by its kind, named after its table, and id together.

export type FocusItemKind = 'habit' | 'task'

export interface FocusItem {
  kind: FocusItemKind
  id: string | number
  name: string
}

export function itemKey(item: Pick<FocusItem, 'kind' | 'id'>): string {
  return `${item.kind}:${item.id}`
}

/** The service's rows as items; rows without an id are left out. */
export function toItems(rows: unknown, kind: FocusItemKind): FocusItem[] {
  if (!Array.isArray(rows)) return []
  const items: FocusItem[] = []
  for (const row of rows) {
    if (!row || typeof row !== 'object') continue
    const { id, name } = row as { id?: unknown; name?: unknown }
    if ((typeof id !== 'number' && typeof id !== 'string') || id === '') continue
    items.push({ kind, id, name: typeof name === 'string' ? name : String(name ?? '') })
  }
  return items
}

/**
 * The selection after the lists were loaded again: the selected item while it
 * is still listed (with its name as listed now), else the first saved item,
 * else the first open task, else none.
 */
export function keptSelection(current: FocusItem | null, saved: FocusItem[], tasks: FocusItem[]): FocusItem | null {
  if (current) {
    const key = itemKey(current)
    const listed = (current.kind === 'habit' ? saved : tasks).find((item) => itemKey(item) === key)
    if (listed) return listed
  }
  return saved[0] ?? tasks[0] ?? null
}
