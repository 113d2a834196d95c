import 'fake-indexeddb/auto'
import { IDBFactory } from 'fake-indexeddb'
import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  authDb, clearAuthData, deleteAuthData, forgetTokenRead, getCredentials, getToken, saveCredentials, saveLoginInfo, saveToken,
} from './authStorage'

afterEach(async () => {
  forgetTokenRead()
  vi.restoreAllMocks()
  await authDb.close()
  globalThis.indexedDB = new IDBFactory()
})

function rawRecord(id: string): Promise<any> {
  return authDb.get(id)
}

describe('token', () => {
  const signedInAt = Date.parse('2026-03-01T08:00:00Z')
  const expiresAt = signedInAt + 36_000_000

  it.each([
    ['just after sign-in', signedInAt + 1000, 'tok'],
    ['at the expiry moment', expiresAt, 'tok'],
    ['eleven hours later', signedInAt + 11 * 3_600_000, undefined],
  ])('%s', async (_name, now, expected) => {
    await saveToken('tok', 'tok', expiresAt)
    expect(await getToken(now)).toBe(expected)
    // Expiry never removes the record.
    expect((await rawRecord('token')).data.token).toBe('tok')
  })

  it('is absent in an empty store, and deleteAuthData removes only it', async () => {
    expect(await getToken()).toBeUndefined()
    await saveLoginInfo({ username: 'amy' })
    await saveToken('tok', 'tok', Date.now() + 1000)
    await deleteAuthData('token')
    expect(await getToken()).toBeUndefined()
    expect((await rawRecord('loginInfo')).data).toEqual({ username: 'amy' })
  })
})

describe('token reads', () => {
  const later = Date.now() + 3_600_000
  const nextTurn = () => new Promise((resolve) => setTimeout(resolve, 0))

  it('that overlap share one transaction, and a later turn reads again', async () => {
    await saveToken('tok', 'tok', later)
    const get = vi.spyOn(authDb, 'get')
    expect(await Promise.all([getToken(), getToken(), getToken()])).toEqual(['tok', 'tok', 'tok'])
    // Asked in the same turn right after the read settled, as a request sent on its answer does.
    expect(await getToken()).toBe('tok')
    expect(get).toHaveBeenCalledTimes(1)
    await nextTurn()
    expect(await getToken()).toBe('tok')
    expect(get).toHaveBeenCalledTimes(2)
  })

  it.each([
    ['a new token', () => saveToken('new', 'new', later), 'new'],
    ['the token deleted', () => deleteAuthData('token'), undefined],
    ['the session cleared', () => clearAuthData(), undefined],
  ])('never answer from before %s', async (_name, change, expected) => {
    await saveToken('old', 'old', later)
    const inFlight = getToken()
    await change()
    expect(await getToken()).toBe(expected)
    expect(await inFlight).toBe('old')
  })
})

describe('credentials', () => {
  it('a remembered password is stored encrypted and given back as plain text', async () => {
    await saveCredentials('amy', 's3cret-密码', true)
    const stored = await rawRecord('credentials')
    expect(stored).toMatchObject({ id: 'credentials', type: 'credentials', data: { username: 'amy', remember: true } })
    expect(JSON.stringify(stored)).not.toContain('s3cret')
    expect(await getCredentials()).toMatchObject({ username: 'amy', password: 's3cret-密码', remember: true })
  })

  it('each write uses a fresh initialisation vector', async () => {
    await saveCredentials('amy', 'same', true)
    const first = (await rawRecord('credentials')).data.password
    await saveCredentials('amy', 'same', true)
    expect((await rawRecord('credentials')).data.password).not.toBe(first)
  })

  it('without remember only the account name comes back', async () => {
    await saveCredentials('amy', 'secret', false)
    expect((await rawRecord('credentials')).data.password).toBe('')
    expect(await getCredentials()).toMatchObject({ username: 'amy', password: '', remember: false })
  })

  it('a damaged protected password comes back empty', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    await saveCredentials('amy', 'secret', true)
    const record = await rawRecord('credentials')
    record.data.password = record.data.password.slice(0, -6) + 'AAAAAA'
    await authDb.put(record)
    expect(await getCredentials()).toMatchObject({ username: 'amy', password: '' })
  })

  it('without Web Crypto the password is not kept, the account still is', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    vi.spyOn(crypto.subtle, 'encrypt').mockRejectedValue(new Error('insecure context'))
    await saveCredentials('amy', 'secret', true)
    expect((await rawRecord('credentials')).data.password).toBe('')
    expect(await getCredentials()).toMatchObject({ username: 'amy', password: '' })
  })

  it('nothing stored gives nothing', async () => {
    expect(await getCredentials()).toBeUndefined()
  })
})

describe('clearAuthData', () => {
  it('resolves on an empty store', async () => {
    await expect(clearAuthData()).resolves.toBeUndefined()
  })

  it('removes the three session records and keeps the password key', async () => {
    await saveLoginInfo({ username: 'amy' })
    await saveCredentials('amy', 'pw', true)
    await saveToken('tok', 'tok', Date.now() + 1000)
    await clearAuthData()
    for (const id of ['loginInfo', 'credentials', 'token']) expect(await rawRecord(id)).toBeUndefined()
    await saveCredentials('amy', 'pw2', true)
    expect((await getCredentials())!.password).toBe('pw2')
  })
})

describe('database', () => {
  it('creates the store with its indexes and shares one connection between early operations', async () => {
    const open = vi.spyOn(indexedDB, 'open')
    await Promise.all([getToken(), getToken(), saveLoginInfo({ username: 'a' })])
    expect(open).toHaveBeenCalledTimes(1)
    const db = await authDb.open()
    const store = db.transaction('authData').objectStore('authData')
    expect(store.keyPath).toBe('id')
    expect([...store.indexNames].sort()).toEqual(['timestamp', 'type'])
  })

  it('a database that cannot be opened rejects the operation and logs it', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    vi.spyOn(indexedDB, 'open').mockImplementation(() => {
      throw new Error('denied')
    })
    await expect(getToken()).rejects.toThrow('denied')
    expect(error).toHaveBeenCalledWith('数据库打开失败:', expect.any(Error))
  })
})
