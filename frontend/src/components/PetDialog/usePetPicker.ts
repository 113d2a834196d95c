// The pet picker's state: the saved and the pending choice, the search, and
// what "确定" does (store the choice, tell the pet host).
import { computed, ref } from 'vue'
import { OWN_PETS, filterPets, readPetModel, resolveChosen, type PetEntry } from '@/pet/catalogue'

export interface PetPickerOptions {
  loadCatalogue: () => Promise<PetEntry[]>
  readSaved?: () => string | null
  save?: (key: string) => void
  view?: Window
}

function saveToStorage(key: string) {
  localStorage.setItem('petModel', key)
}

export function usePetPicker(options: PetPickerOptions) {
  const view = options.view ?? window
  const save = options.save ?? saveToStorage
  const catalogue = ref<PetEntry[]>([...OWN_PETS])
  const stored = options.readSaved ? options.readSaved() : readPetModel()
  const saved = ref(resolveChosen(stored, catalogue.value))
  const pending = ref(saved.value)
  const search = ref('')
  const loading = ref(false)

  const shown = computed(() => filterPets(catalogue.value, search.value))
  const total = computed(() => catalogue.value.length)

  async function refresh() {
    loading.value = true
    try {
      catalogue.value = await options.loadCatalogue()
      // An installed model saved earlier is the saved choice once it is listed.
      if (stored && saved.value !== stored && catalogue.value.some((p) => p.key === stored)) {
        if (pending.value === saved.value) pending.value = stored
        saved.value = stored
      }
    } finally {
      loading.value = false
    }
  }

  function choose(key: string) {
    pending.value = key
  }

  function confirm() {
    const key = pending.value
    if (!key) return
    saved.value = key
    try {
      save(key)
    } catch (e) {
      console.warn('保存宠物选择失败', e)
    }
    view.dispatchEvent(new CustomEvent('pet-change', { detail: { key } }))
  }

  function cancel() {
    pending.value = saved.value
  }

  return { catalogue, saved, pending, search, shown, total, loading, refresh, choose, confirm, cancel }
}
