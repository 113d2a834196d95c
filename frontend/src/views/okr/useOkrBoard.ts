// The OKR board's list and actions. A change is shown once the service has
// stored it; when the service refuses, the list is loaded again so that the
// board shows what is really stored (the client has shown the refusal).
import { reactive, shallowRef } from 'vue'
import * as api from '@/api'
import { confirmWarning } from '@/tasks/confirm'
import { toast } from '@/utils/toast'
import {
  DONE_STEP,
  deepCopy,
  nextStep,
  readRecords,
  updateBody,
  type OkrEntry,
  type OkrRecord,
} from './okrModel'

export interface UseOkrBoardOptions {
  /** The endpoint functions; replaced in tests. @default the service client's */
  endpoints?: Partial<Pick<typeof api, 'getOkrs' | 'updateOkrs' | 'deleteOkrs'>>
  /** Asks before resetting or deleting. @default the warning box */
  confirm?: (message: string) => Promise<boolean>
}

export function useOkrBoard(options: UseOkrBoardOptions = {}) {
  const endpoints = { getOkrs: api.getOkrs, updateOkrs: api.updateOkrs, deleteOkrs: api.deleteOkrs, ...options.endpoints }
  const confirm = options.confirm ?? ((message: string) => confirmWarning(message, { title: '' }))

  const records = shallowRef<OkrRecord[]>([])
  const loading = shallowRef(false)
  /** Ids of the records with a change on its way to the service. */
  const pending = reactive(new Set<OkrRecord['id']>())
  let generation = 0

  async function load(): Promise<void> {
    const mine = ++generation
    loading.value = true
    try {
      const reply = await endpoints.getOkrs({ pageSize: 1000, pageNum: 1 })
      // A later load has started meanwhile: its answer is the one to show.
      if (mine !== generation) return
      if (reply && Array.isArray(reply.data)) records.value = readRecords(reply.data)
    } catch {
      // The list stays as it was; the client has told the user.
    } finally {
      if (mine === generation) loading.value = false
    }
  }

  function replaceEntries(id: OkrRecord['id'], entries: OkrEntry[]) {
    records.value = records.value.map((r) => (r.id === id ? { ...r, entries } : r))
  }

  /**
   * Stores new lines for a record and shows them once stored, with the
   * success text when there is one; then loads the list again either way.
   */
  async function store(record: OkrRecord, entries: OkrEntry[], success?: string): Promise<void> {
    if (pending.has(record.id)) return
    pending.add(record.id)
    try {
      await endpoints.updateOkrs(updateBody(record, entries))
      replaceEntries(record.id, entries)
      if (success) toast.success(success)
    } catch {
      // The client has shown the service's message; the reload below puts
      // back what is stored.
    } finally {
      pending.delete(record.id)
    }
    await load()
  }

  /** Moves one line a step on; a line at the top step sends nothing. */
  async function advance(record: OkrRecord, index: number): Promise<void> {
    const entries = deepCopy(record.entries)
    const entry = entries[index]
    if (!entry) return
    const step = nextStep(entry)
    if (step === null) return
    entry.process = step
    await store(record, entries)
  }

  async function complete(record: OkrRecord): Promise<void> {
    const entries = deepCopy(record.entries).map((e) => ({ ...e, process: DONE_STEP }))
    await store(record, entries, '操作成功')
  }

  async function reset(record: OkrRecord): Promise<void> {
    if (!(await confirm('确认要重置该条数据吗？'))) return
    const entries = deepCopy(record.entries).map((e) => ({ ...e, process: 0 }))
    await store(record, entries, '重置成功')
  }

  async function remove(record: OkrRecord): Promise<void> {
    if (!(await confirm('确认删除该条数据吗？'))) return
    if (pending.has(record.id)) return
    pending.add(record.id)
    try {
      await endpoints.deleteOkrs({ id: record.id })
      records.value = records.value.filter((r) => r.id !== record.id)
      toast.success('删除成功')
    } catch {
      // Reloaded below: an OKR already gone elsewhere disappears here too.
    } finally {
      pending.delete(record.id)
    }
    await load()
  }

  return { records, loading, pending, load, advance, complete, reset, remove }
}

export type UseOkrBoardReturn = ReturnType<typeof useOkrBoard>
