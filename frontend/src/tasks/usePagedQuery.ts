// The paged query pages' state: filter, rows, total, page size and page.
// The reply is read member by member, as it comes from the network: a reply
// without a page size or number leaves 0 there, which the next request turns
// back into 15 and 1.
import { reactive, ref, shallowRef } from 'vue'
import type { Paged } from '@/api/records'

export const PAGE_SIZES = [15, 50, 100, 200, 300, 400]

export function usePagedQuery<Row>(request: (page: { pageSize: number; pageNum: number }) => Promise<Paged<Row> | null | undefined>) {
  const rows = shallowRef<Row[]>([])
  const pager = reactive({ total: 0, pageSize: 15, pageNum: 1 })
  const loading = ref(false)

  async function load() {
    loading.value = true
    try {
      const reply = await request({ pageSize: pager.pageSize || 15, pageNum: pager.pageNum || 1 })
      rows.value = Array.isArray(reply?.data) ? reply.data : []
      pager.total = Number(reply?.recordCounts ?? 0) || 0
      pager.pageSize = Number(reply?.pageSize ?? 0) || 0
      pager.pageNum = Number(reply?.pageNum ?? 0) || 0
    } catch {
      // The rows stay; the service client has told the user.
    } finally {
      loading.value = false
    }
  }

  function changeSize(size: number) {
    pager.pageSize = size
    void load()
  }

  function changePage(page: number) {
    pager.pageNum = page
    void load()
  }

  return { rows, pager, loading, load, changeSize, changePage }
}
