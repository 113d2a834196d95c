// The summary's Markdown text and the saving of exported files through a
// temporary download link.
import dayjs, { type Dayjs } from 'dayjs'
import { FILE_STAMP } from './taskTables'

export interface SummaryItem {
  name?: unknown
}

export interface DayGroup {
  date: string
  items: SummaryItem[]
}

/** A file name from the local time: "20261216-142500-导出.md". */
export function exportFileName(extension: 'md' | 'xlsx', now: Dayjs = dayjs()): string {
  return `${now.format(FILE_STAMP)}-导出.${extension}`
}

function section(title: string, groups: readonly DayGroup[]): string {
  let text = `${title}\n`
  for (const group of groups) {
    text += ` [${group.date}]\n`
    for (const item of group.items) text += `  ${item.name ?? ''}\n`
    text += '\n'
  }
  return text
}

/** The three sections in their order: open, done, awaiting verification. */
export function summaryMarkdown(open: readonly DayGroup[], done: readonly DayGroup[], verify: readonly DayGroup[]): string {
  return section('未完成', open) + section('已完成', done) + section('待验证', verify)
}

/** One day's list for the clipboard: the date, then each name on its own line. */
export function dayText(group: DayGroup): string {
  return `${group.date}\n${group.items.map((item) => `${item.name ?? ''}\n`).join('')}`
}

export const RELEASE_AFTER_MS = 60_000

/** Saves a file through a temporary link; its address is released a minute later. */
export function saveFile(file: Blob, name: string): void {
  const url = URL.createObjectURL(file)
  const link = document.createElement('a')
  link.href = url
  link.download = name
  link.style.display = 'none'
  document.body.appendChild(link)
  link.click()
  link.remove()
  setTimeout(() => URL.revokeObjectURL(url), RELEASE_AFTER_MS)
}

/** Reads the service's day groups; a `dataArray` that is not a JSON list counts as empty. */
export function readDayGroups(list: unknown): { groups: DayGroup[]; total: number } {
  const groups: DayGroup[] = []
  let total = 0
  if (!Array.isArray(list)) return { groups, total }
  for (const entry of list) {
    if (!entry || typeof entry !== 'object') continue
    const { date, dataArray } = entry as { date?: unknown; dataArray?: unknown }
    let items: SummaryItem[] = []
    try {
      const parsed = typeof dataArray === 'string' ? JSON.parse(dataArray) : dataArray
      if (Array.isArray(parsed)) items = parsed.filter((i) => i && typeof i === 'object')
    } catch (e) {
      console.error('[tasks] 摘要数据无法解析', e)
    }
    total += items.length
    groups.push({ date: date == null ? '' : String(date), items })
  }
  return { groups, total }
}

/**
 * Asks the service for the spreadsheet and saves it. A reply that is not a
 * spreadsheet (an error envelope read as a file) is not saved as one.
 */
export async function exportSpreadsheet(call: (payload?: Record<string, never>) => Promise<Blob | null>, now: Dayjs = dayjs()): Promise<void> {
  const file = await call({})
  if (!(file instanceof Blob) || file.size === 0 || file.type.includes('json')) {
    throw new Error('导出的文件无效')
  }
  saveFile(file, exportFileName('xlsx', now))
}
