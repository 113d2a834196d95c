// The session records of the main window, in the IndexedDB database
// "AuthStorage". A remembered password is kept only encrypted, with an
// AES-GCM key that Web Crypto generated as non-extractable: the key can be
// used by this origin but never read out, so the stored record holds no
// readable password.
import { Database } from './idb'

export interface AuthRecord<T = Record<string, unknown>> {
  id: string
  type: string
  data: T
  timestamp: number
}

export interface Credentials {
  username: string
  password: string
  remember: boolean
  timestamp: number
}

export interface TokenData {
  token: string
  refreshToken: string
  expiresAt: number
  timestamp: number
}

const SESSION_RECORDS = ['loginInfo', 'credentials', 'token'] as const
const KEY_RECORD = 'credentialKey'
const PROTECTED_PREFIX = 'aes-gcm:'

export const authDb = new Database({
  name: 'AuthStorage',
  version: 1,
  store: 'authData',
  keyPath: 'id',
  indexes: ['type', 'timestamp'],
})

// Reads of the token that overlap share one transaction: at start-up the
// sign-in guard, the first list's requests and the token relay all ask for it
// within a few milliseconds. A read answers the callers that asked before it
// settled and in the same turn of the event loop; any write of these records
// ends the sharing, so nothing read afterwards can predate it.
let tokenRead: Promise<AuthRecord<TokenData> | undefined> | null = null

function readTokenRecord(): Promise<AuthRecord<TokenData> | undefined> {
  if (tokenRead) return tokenRead
  const reading = authDb.get<AuthRecord<TokenData>>('token')
  tokenRead = reading
  const release = () => {
    setTimeout(() => {
      if (tokenRead === reading) tokenRead = null
    }, 0)
  }
  reading.then(release, release)
  return reading
}

/** Ends the sharing of the read in flight; also for tests. */
export function forgetTokenRead(): void {
  tokenRead = null
}

function write(id: string, type: string, data: object): Promise<void> {
  forgetTokenRead()
  return authDb.put({ id, type, data, timestamp: Date.now() })
}

export function saveLoginInfo(info: { username: string }): Promise<void> {
  return write('loginInfo', 'login', info)
}

export async function saveCredentials(username: string, password: string, remember = false): Promise<void> {
  let stored = ''
  if (remember && password) {
    try {
      stored = await protect(password)
    } catch (e) {
      // Without Web Crypto (an insecure context) the password is not kept at
      // all rather than kept readable; the account name is still remembered.
      console.warn('[auth] 无法加密保存密码，仅记住账号', e)
    }
  }
  await write('credentials', 'credentials', { username, password: stored, remember, timestamp: Date.now() })
}

export async function getCredentials(): Promise<Credentials | undefined> {
  const record = await authDb.get<AuthRecord<Credentials>>('credentials')
  if (!record) return undefined
  const data = record.data
  const password = data.remember ? await unprotect(data.password) : ''
  return { ...data, password }
}

export function saveToken(token: string, refreshToken: string, expiresAt: number): Promise<void> {
  return write('token', 'token', { token, refreshToken, expiresAt, timestamp: Date.now() })
}

/** The stored token, or nothing when there is none or it has expired (the record stays). */
export async function getToken(now: number = Date.now()): Promise<string | undefined> {
  const record = await readTokenRecord()
  const data = record?.data
  if (!data || !data.token) return undefined
  if (data.expiresAt && now > data.expiresAt) return undefined
  return data.token
}

/** Deletes the three session records in one transaction; the encryption key stays. */
export function clearAuthData(): Promise<void> {
  forgetTokenRead()
  return authDb.delete(...SESSION_RECORDS)
}

export function deleteAuthData(id: string): Promise<void> {
  forgetTokenRead()
  return authDb.delete(id)
}

async function credentialKey(): Promise<CryptoKey> {
  const record = await authDb.get<AuthRecord<{ key: CryptoKey }>>(KEY_RECORD)
  if (record?.data?.key) return record.data.key
  const key = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt'])
  await authDb.put({ id: KEY_RECORD, type: 'key', data: { key }, timestamp: Date.now() })
  return key
}

async function protect(password: string): Promise<string> {
  const key = await credentialKey()
  const iv = crypto.getRandomValues(new Uint8Array(12))
  const sealed = await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, new TextEncoder().encode(password))
  return `${PROTECTED_PREFIX}${toBase64(iv)}:${toBase64(new Uint8Array(sealed))}`
}

/** An unreadable value (key gone, record damaged) gives an empty password. */
async function unprotect(value: unknown): Promise<string> {
  if (typeof value !== 'string' || !value.startsWith(PROTECTED_PREFIX)) return ''
  try {
    const [ivText, sealedText] = value.slice(PROTECTED_PREFIX.length).split(':')
    const record = await authDb.get<AuthRecord<{ key: CryptoKey }>>(KEY_RECORD)
    if (!record?.data?.key || !ivText || !sealedText) return ''
    const plain = await crypto.subtle.decrypt(
      { name: 'AES-GCM', iv: fromBase64(ivText) },
      record.data.key,
      fromBase64(sealedText),
    )
    return new TextDecoder().decode(plain)
  } catch (e) {
    console.warn('[auth] 无法解密保存的密码', e)
    return ''
  }
}

function toBase64(bytes: Uint8Array): string {
  let text = ''
  for (const b of bytes) text += String.fromCharCode(b)
  return btoa(text)
}

function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const raw = atob(text)
  const bytes = new Uint8Array(raw.length)
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i)
  return bytes
}
