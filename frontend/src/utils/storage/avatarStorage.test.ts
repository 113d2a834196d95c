import 'fake-indexeddb/auto'
import { IDBFactory } from 'fake-indexeddb'
import { afterEach, describe, expect, it } from 'vitest'
import { avatarDb, getAvatar, saveAvatar } from './avatarStorage'

afterEach(async () => {
  await avatarDb.close()
  globalThis.indexedDB = new IDBFactory()
})

describe('avatar storage', () => {
  it('keeps the latest picture as a data URL with its file facts', async () => {
    expect(await getAvatar()).toBeUndefined()
    await saveAvatar(new File(['first'], 'a.png', { type: 'image/png' }))
    const url = await saveAvatar(new File(['second'], 'b.jpg', { type: 'image/jpeg' }))
    expect(url).toMatch(/^data:image\/jpeg;base64,/)
    expect(await getAvatar()).toBe(url)
    expect(await avatarDb.get('currentUserAvatar')).toMatchObject({ fileName: 'b.jpg', fileType: 'image/jpeg', size: 6 })
  })
})
