// The pet catalogue: our own pets, drawn in the page, plus the Live2D models
// the user installed in the task service's live2d/ folder.

export type PetKind = 'own' | 'live2d'

export interface PetEntry {
  key: string
  /** The model file in the key's folder (own pets: their drawing's name). */
  file: string
  name: string
  kind: PetKind
  /** Own pets draw their thumbnail; installed models may bring a picture. */
  hasThumbnail: boolean
  /** Picture address of an installed model's thumbnail. */
  thumbnailUrl?: string
}

export const DEFAULT_PET = 'cat-black'

export const OWN_PETS: readonly PetEntry[] = Object.freeze([
  { key: 'cat-black', file: 'model.json', name: '黑猫', kind: 'own', hasThumbnail: true },
  { key: 'cat-white', file: 'model.json', name: '白猫', kind: 'own', hasThumbnail: true },
])

/** The order and display names of the models the picker knows by key. */
const KNOWN_KEYS = [
  'HK416-1-normal', 'HK416-2-destroy', 'HK416-2-normal', 'Haru', 'Hiyori', 'Kar98k-normal', 'Mao', 'Mark',
  'Natori', 'Pio', 'Ren', 'Rice', 'Senko_Normals', 'Wanko', 'abeikelongbi_3', 'bilibili-22', 'bilibili-33',
  'cat-black', 'cat-white', 'chino', 'date', 'hallo', 'haruto', 'hibiki', 'histoire', 'kobayaxi', 'koharu',
  'kp31', 'live_uu', 'mai', 'murakumo', 'potion-Maker-Pio', 'rem', 'rem_2', 'shizuku', 'shizuku_48',
  'shizuku_pajama', 'terisa', 'tia', 'umaru', 'uni', 'wed_16', 'xisitina', 'z16',
]

const KNOWN_NAMES: Record<string, string> = {
  Senko_Normals: 'Senko',
  shizuku: 'Shizuku',
  shizuku_48: 'Shizuku 48',
  shizuku_pajama: 'Shizuku 睡衣',
  'cat-black': '黑猫',
  'cat-white': '白猫',
  chino: 'Chino',
  kobayaxi: 'Kobayaxi',
  rem: 'Rem',
  rem_2: 'Rem 2',
}

/** The shown name of a model folder: the known name, else the key itself. */
export function knownName(key: string): string {
  return KNOWN_NAMES[key] ?? key
}

/** One installed model as the service's index lists it. */
export interface InstalledModel {
  key: string
  file: string | null
  thumbnail: string | null
}

/** Address of a file in an installed model's folder. */
export function modelFileUrl(base: string, key: string, file: string): string {
  return `${base}/live2d/${encodeURIComponent(key)}/${file.split('/').map(encodeURIComponent).join('/')}`
}

/**
 * Our own pets and the installed models, known keys in their catalogue order,
 * then the others by key. An installed folder never replaces one of our pets.
 */
export function buildCatalogue(installed: readonly InstalledModel[], base: string): PetEntry[] {
  const own = new Set(OWN_PETS.map((p) => p.key))
  const models: PetEntry[] = installed
    .filter((m) => m && typeof m.key === 'string' && m.key && !own.has(m.key))
    .map((m) => ({
      key: m.key,
      // A folder without a model file is still listed: choosing it takes the fallback path.
      file: typeof m.file === 'string' ? m.file : '',
      name: knownName(m.key),
      kind: 'live2d',
      hasThumbnail: typeof m.thumbnail === 'string' && m.thumbnail !== '',
      thumbnailUrl: typeof m.thumbnail === 'string' && m.thumbnail ? modelFileUrl(base, m.key, m.thumbnail) : undefined,
    }))
  const rank = (key: string) => {
    const at = KNOWN_KEYS.indexOf(key)
    return at < 0 ? KNOWN_KEYS.length : at
  }
  return [...OWN_PETS, ...models].sort((a, b) => rank(a.key) - rank(b.key) || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0))
}

/**
 * Entries whose name or key contains the trimmed, lower-cased text; those
 * with a thumbnail first, otherwise in catalogue order.
 */
export function filterPets(list: readonly PetEntry[], text: string): PetEntry[] {
  const needle = text.trim().toLowerCase()
  const matching = list.filter((p) => !needle || p.name.toLowerCase().includes(needle) || p.key.toLowerCase().includes(needle))
  return [...matching.filter((p) => p.hasThumbnail), ...matching.filter((p) => !p.hasThumbnail)]
}

/** The stored choice when it names a listed pet, otherwise the default. */
export function resolveChosen(stored: string | null | undefined, list: readonly PetEntry[]): string {
  return typeof stored === 'string' && list.some((p) => p.key === stored) ? stored : DEFAULT_PET
}

/** The chosen model first, the others in catalogue order, with each key's position. */
export function orderForCreate(list: readonly PetEntry[], chosen: string): { order: PetEntry[]; positions: Map<string, number> } {
  const first = list.filter((p) => p.key === chosen)
  const order = [...first, ...list.filter((p) => p.key !== chosen)]
  return { order, positions: new Map(order.map((p, i) => [p.key, i])) }
}

/** Reads the stored choice; unreadable storage means the default. */
export function readPetModel(): string | null {
  try {
    return localStorage.getItem('petModel')
  } catch {
    return null
  }
}
