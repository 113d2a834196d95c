// The OKR record as the board reads and writes it: an objective followed by
// its key results, each line with a weight and a progress step.
import type { OkrInsert, OkrUpdate, RecordId } from '@/api/records'

/** One line of an OKR. Members the board does not know (such as `type`) pass through saves. */
export interface OkrEntry {
  name: string
  /** Percentage 0 to 100: a number, or the numeric text a form produced. */
  weight?: number | string | null
  /** 0 or missing: not started, 1: in progress, 2 or more: done; never above 4. */
  process?: number
  [member: string]: unknown
}

/** An OKR as the service lists it, with `okrList` parsed into `entries`. */
export interface OkrRecord {
  id: number | string
  okrType: number
  entries: OkrEntry[]
  [member: string]: unknown
}

export type TagType = 'info' | 'warning' | 'success'

export const OKR_TYPES = [
  { value: 1, label: '业务目标' },
  { value: 2, label: '管理目标' },
  { value: 3, label: '个人发展目标' },
] as const

export const MAX_KEY_RESULTS = 5
export const MAX_STEP = 4
export const DONE_STEP = 2

/** The pastel tints of the cards, by position modulo 7. */
export const CARD_TINTS = ['#ffeca869', '#ffcdd869', '#c7e5c969', '#fedcc369', '#c4c9e769', '#e2bde969', '#fed69969']
/** Background of the objective label, by position modulo 4. */
export const OBJECTIVE_COLOURS = ['#25d4d255', '#1890ff', '#8f54de', '#ff7875']
/** The objective label's colours at a position; white text is too faint on the translucent teal. */
export function badgeStyle(index: number): { background: string; color: string } {
  const background = OBJECTIVE_COLOURS[index % OBJECTIVE_COLOURS.length]
  return { background, color: background.length === 9 ? '#0e7c7a' : '#fff' }
}
/** Text colour of the key-result labels, by position modulo 4. */
export const KEY_RESULT_COLOURS = ['#25d4d2', '#1890ff', '#8f54de', '#ff7875']

export function typeLabel(okrType: unknown): string {
  return OKR_TYPES.find((t) => t.value === Number(okrType))?.label ?? '目标'
}

/** The step as a whole number, 0 when missing or unreadable. */
export function stepOf(entry: OkrEntry): number {
  const step = Math.trunc(Number(entry.process))
  return Number.isFinite(step) && step > 0 ? step : 0
}

export function stepTag(entry: OkrEntry): { label: string; type: TagType } {
  const step = stepOf(entry)
  if (step >= DONE_STEP) return { label: '完成', type: 'success' }
  if (step >= 1) return { label: '进行中', type: 'warning' }
  return { label: '未开始', type: 'info' }
}

/** The OKR's status, derived from its lines' steps. An OKR without lines has not started. */
export function okrStatus(entries: readonly OkrEntry[]): { label: string; type: TagType } {
  if (entries.length > 0 && entries.every((e) => stepOf(e) >= DONE_STEP)) return { label: '已完成', type: 'success' }
  if (entries.some((e) => stepOf(e) >= 1)) return { label: '进行中', type: 'warning' }
  return { label: '未开始', type: 'info' }
}

export function isCompleted(entries: readonly OkrEntry[]): boolean {
  return okrStatus(entries).label === '已完成'
}

/** The step a click moves a line to, or null when the line is already at the top. */
export function nextStep(entry: OkrEntry): number | null {
  const step = stepOf(entry)
  return step >= MAX_STEP ? null : step + 1
}

function weightValue(weight: unknown): number {
  if (weight === null || weight === undefined || weight === '') return 0
  const n = Number(weight)
  return Number.isFinite(n) ? n : 0
}

/**
 * Lines stored without a weight (or with 0) show an even share of the OKR;
 * they carry that share from then on, so a later save stores it.
 */
export function withWeightDefault(entries: OkrEntry[]): OkrEntry[] {
  const share = entries.length > 0 ? Math.floor(100 / entries.length) : 0
  return entries.map((e) => (weightValue(e.weight) === 0 ? { ...e, weight: share } : e))
}

export function weightText(entry: OkrEntry): string {
  return `${weightValue(entry.weight)}%`
}

/**
 * Reads one stored `okrList`. Text that does not parse, or is not an array,
 * gives null (the record cannot be shown); entries that are not objects are
 * skipped; a name that is not text is read as text.
 */
export function parseEntries(text: unknown): OkrEntry[] | null {
  if (text === undefined || text === null || text === '') return []
  let parsed: unknown
  try {
    parsed = typeof text === 'string' ? JSON.parse(text) : text
  } catch {
    return null
  }
  if (!Array.isArray(parsed)) return null
  return parsed
    .filter((e): e is Record<string, unknown> => typeof e === 'object' && e !== null && !Array.isArray(e))
    .map((e) => ({ ...e, name: typeof e.name === 'string' ? e.name : typeof e.name === 'number' ? String(e.name) : '' }))
}

/** The board's records from a list reply; records whose lines cannot be read are left out. */
export function readRecords(rows: unknown): OkrRecord[] {
  if (!Array.isArray(rows)) return []
  const records: OkrRecord[] = []
  for (const row of rows) {
    if (typeof row !== 'object' || row === null) continue
    const { okrList, ...rest } = row as Record<string, unknown>
    const entries = parseEntries(okrList)
    if (entries === null) {
      console.error('[okr] 无法读取的 OKR 记录', rest.id)
      continue
    }
    records.push({ ...rest, id: rest.id as number, okrType: Number(rest.okrType), entries: withWeightDefault(entries) })
  }
  return records
}

const isNamed = (e: OkrEntry) => e.name.trim() !== ''

/** The stored text of an OKR's lines; lines without a name are not stored. */
export function serialiseEntries(entries: readonly OkrEntry[]): string {
  return JSON.stringify(entries.filter(isNamed))
}

/** The body of an update that stores `entries` as the OKR's lines. */
export function updateBody(record: OkrRecord, entries: readonly OkrEntry[]): OkrUpdate {
  return { okrType: record.okrType, okrList: serialiseEntries(entries), id: record.id }
}

export function deepCopy<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T
}

// The form

/** A line in the form: its weight is what the number input holds (null when cleared). */
export type FormLine = OkrEntry & { weight: number | null }

export interface OkrForm {
  /** The record being edited; undefined for a new OKR. */
  id?: number | string
  okrType: number
  /** The objective line with every member it was stored with. */
  objective: FormLine
  keyResults: FormLine[]
}

const emptyRow = (): FormLine => ({ name: '', weight: 0 })

/** The form after saving or cancelling: type 1, an empty objective and two empty rows. */
export function blankForm(): OkrForm {
  return { okrType: 1, objective: emptyRow(), keyResults: [emptyRow(), emptyRow()] }
}

/** The form for a new OKR: four empty key-result rows. */
export function newForm(): OkrForm {
  return { okrType: 1, objective: emptyRow(), keyResults: [emptyRow(), emptyRow(), emptyRow(), emptyRow()] }
}

/** The form for editing a record; it works on copies, so cancelling leaves the card as it was. */
export function formOf(record: OkrRecord): OkrForm {
  const [objective, ...keyResults] = deepCopy(record.entries)
  const rows = keyResults.map((e) => ({ ...e, weight: weightValue(e.weight) }))
  return {
    id: record.id,
    okrType: OKR_TYPES.some((t) => t.value === record.okrType) ? record.okrType : 1,
    objective: objective ? { ...objective, weight: weightValue(objective.weight) } : emptyRow(),
    keyResults: rows.length > 0 ? rows : [emptyRow(), emptyRow()],
  }
}

export function addRow(form: OkrForm): void {
  if (form.keyResults.length < MAX_KEY_RESULTS) form.keyResults.push(emptyRow())
}

/** "确定" needs an objective and at least two named key results. */
export function canSave(form: OkrForm): boolean {
  return isNamed(form.objective) && form.keyResults.filter(isNamed).length >= 2
}

/**
 * The insert or update body of the form. The objective keeps every member it
 * was stored with (its step among them) and its own weight; key-result rows
 * without a name are not stored.
 */
export function formBody(form: OkrForm): OkrInsert & { id?: RecordId } {
  const objective: OkrEntry = { ...form.objective, weight: weightValue(form.objective.weight) }
  const rows = form.keyResults.map((e) => ({ ...e, weight: weightValue(e.weight) }))
  const body = { okrType: form.okrType, okrList: serialiseEntries([objective, ...rows]) }
  return form.id === undefined ? body : { ...body, id: form.id }
}
