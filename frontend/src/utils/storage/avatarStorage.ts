// The user's avatar picture, kept as a data URL in the IndexedDB database "AvatarStorage".
import { Database } from './idb'

const AVATAR_ID = 'currentUserAvatar'

export const avatarDb = new Database({
  name: 'AvatarStorage',
  version: 1,
  store: 'avatars',
  keyPath: 'id',
  indexes: ['timestamp'],
})

interface AvatarRecord {
  id: string
  data: string
  fileName: string
  fileType: string
  size: number
  timestamp: number
}

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(String(reader.result))
    reader.onerror = () => reject(reader.error)
    reader.readAsDataURL(file)
  })
}

export async function saveAvatar(file: File): Promise<string> {
  const data = await readAsDataUrl(file)
  await avatarDb.put({
    id: AVATAR_ID,
    data,
    fileName: file.name,
    fileType: file.type,
    size: file.size,
    timestamp: Date.now(),
  } satisfies AvatarRecord)
  return data
}

export async function getAvatar(): Promise<string | undefined> {
  const record = await avatarDb.get<AvatarRecord>(AVATAR_ID)
  return record?.data || undefined
}
