// The four-quadrant board's state and actions: loading the open tasks into
// the boxes, the box order kept on this machine, and the updates of a task
// completed, deleted or dropped into another box.
import { ref } from 'vue'
import { getTasks as getTasksEndpoint, updateTasks as updateTasksEndpoint } from '@/api'
import { toast as defaultToast } from '@/utils/toast'
import { updatePayload } from '@/tasks/taskPayload'
import { STATUS } from '@/tasks/taskTables'
import { COLUMNS_KEY, DEFAULT_QUADRANTS, columnsText, parseColumns, placeTasks, type BoardTask, type Quadrant, type QuadrantBox } from './quadrantModel'

export interface UseQuadrantOptions {
  getTasks?: (payload: unknown) => Promise<any>
  updateTasks?: (payload: unknown) => Promise<any>
  toast?: Pick<typeof defaultToast, 'success'>
  storage?: Pick<Storage, 'getItem' | 'setItem'>
}

function readOrder(storage: Pick<Storage, 'getItem'>): Quadrant[] {
  try {
    const stored = parseColumns(storage.getItem(COLUMNS_KEY))
    if (stored) return stored
  } catch (e) {
    console.error('读取列配置失败:', e)
  }
  return DEFAULT_QUADRANTS.map((q) => ({ ...q }))
}

export function useQuadrant(options: UseQuadrantOptions = {}) {
  const getTasks = options.getTasks ?? getTasksEndpoint
  const updateTasks = options.updateTasks ?? updateTasksEndpoint
  const toast = options.toast ?? defaultToast
  const storage = options.storage ?? window.localStorage

  const boxes = ref<QuadrantBox[]>(placeTasks([], readOrder(storage)))
  const loading = ref(false)

  async function load(): Promise<void> {
    loading.value = true
    try {
      const page = await getTasks({ status: STATUS.open, pageNum: 1, pageSize: 300 })
      if (!Array.isArray(page?.data)) return
      boxes.value = placeTasks(page.data, boxes.value)
    } catch {
      // The boxes stay as they were; the service client has told the user.
    } finally {
      loading.value = false
    }
  }

  function saveOrder() {
    try {
      storage.setItem(COLUMNS_KEY, columnsText(boxes.value))
    } catch (e) {
      console.error('保存列配置失败:', e)
    }
  }

  async function change(task: BoardTask, changes: Partial<BoardTask>): Promise<boolean> {
    try {
      await updateTasks(updatePayload(task, changes))
    } catch {
      // The board shows what the service holds again; the service client
      // has shown why the change was refused.
      void load()
      return false
    }
    void load()
    toast.success('操作成功')
    return true
  }

  const complete = (task: BoardTask) => change(task, { status: STATUS.done })
  const remove = (task: BoardTask) => change(task, { status: STATUS.verify })

  /**
   * A task that landed in another box takes that box's priority. A move
   * within its own box sends nothing: it would overwrite a typed priority
   * (such as "重要且紧急") with the box's one-character value.
   */
  function drop(box: QuadrantBox, task: BoardTask | undefined, fromLevel: string | undefined): Promise<boolean> | undefined {
    if (!task || fromLevel === box.level) return undefined
    return change(task, { priority: box.text, status: STATUS.open })
  }

  return { boxes, loading, load, saveOrder, complete, remove, drop }
}
