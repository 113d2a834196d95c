// The tag and category names the editor and the batch dialog offer, loaded
// afresh each time one of them opens. A failed request keeps the last names.
import { shallowRef } from 'vue'
import { getCategory, getTags } from '@/api'

function names(reply: unknown): string[] {
  const list = (reply as { data?: unknown } | null | undefined)?.data
  if (!Array.isArray(list)) return []
  return list
    .map((record) => (record && typeof record === 'object' ? (record as { name?: unknown }).name : undefined))
    .filter((name): name is string => typeof name === 'string')
}

export function useLabelNames() {
  const tagNames = shallowRef<string[]>([])
  const typeNames = shallowRef<string[]>([])

  function load(): void {
    getTags({ pageSize: 100, pageNum: 1 }).then(
      (reply) => (tagNames.value = names(reply)),
      () => {},
    )
    getCategory({ pageSize: 100, pageNum: 1 }).then(
      (reply) => (typeNames.value = names(reply)),
      () => {},
    )
  }

  return { tagNames, typeNames, load }
}
