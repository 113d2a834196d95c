import { describe, expect, it, vi } from 'vitest'
import { ServerCheck, ServerInfo } from '@/runtime/records'
import type { ServerServiceApi } from '@/runtime/host'
import { useServerSettings } from './useServerSettings'

function fakeHost(answers: Partial<ServerCheck>[], info: Partial<ServerInfo> = {}) {
  const queue = [...answers]
  const host: ServerServiceApi = {
    GetServer: vi.fn(async () => new ServerInfo({ url: 'http://127.0.0.1:8930', source: 'build', loopback: true, ...info })),
    CheckServer: vi.fn(async () => new ServerCheck({})),
    SetServer: vi.fn(async (url: string) => new ServerCheck({ url, ...(queue.shift() ?? { ok: true }) })),
    ResetServer: vi.fn(async () => new ServerInfo({ url: 'http://127.0.0.1:8930', source: 'build' })),
  }
  return host
}

describe('the server settings dialog', () => {
  it('keeps an address that answers, and says nothing more', async () => {
    const host = fakeHost([{ ok: true }])
    const s = useServerSettings({ host: () => host })
    await s.load()
    s.address.value = 'https://tasks.example.com/'
    expect(await s.save()).toBe(true)
    expect(host.SetServer).toHaveBeenCalledWith('https://tasks.example.com', '', false)
    expect(s.message.value).toBe('')
  })

  it('refuses a malformed address before asking the host', async () => {
    const host = fakeHost([])
    const s = useServerSettings({ host: () => host })
    s.address.value = 'https://tasks.example.com/web'
    expect(await s.save()).toBe(false)
    expect(host.SetServer).not.toHaveBeenCalled()
    expect(s.message.value).toBe('地址只写到主机和端口，不带路径')
  })

  it.each([
    [{ problem: 'unreachable', detail: 'Connection refused' }, '无法连接到该地址，请检查地址和网络（Connection refused）'],
    [{ problem: 'not-service' }, '该地址有响应，但不是任务服务'],
    [{ problem: 'changed', fingerprint: 'B', trustedFingerprint: 'A' }, '证书已变更'],
  ])('says why %j is not kept, and offers nothing to confirm', async (verdict, text) => {
    const host = fakeHost([verdict])
    const s = useServerSettings({ host: () => host })
    s.address.value = 'https://tasks.example.com'
    expect(await s.save()).toBe(false)
    expect(s.message.value).toContain(text)
    expect(s.pending.value).toBeNull()
  })

  it('shows an untrusted certificate\'s fingerprint and keeps the address only with that fingerprint confirmed', async () => {
    const host = fakeHost([{ problem: 'unknown-issuer', fingerprint: 'AB:CD' }, { ok: true }])
    const s = useServerSettings({ host: () => host })
    s.address.value = 'https://home.example'
    expect(await s.save()).toBe(false)
    expect(s.pending.value).toEqual({ kind: 'trust', url: 'https://home.example', fingerprint: 'AB:CD', reason: '证书问题：证书的签发者不受本机信任' })
    expect(await s.confirm()).toBe(true)
    expect(host.SetServer).toHaveBeenLastCalledWith('https://home.example', 'AB:CD', false)
    expect(s.pending.value).toBeNull()
  })

  it('warns of plain HTTP off this machine and keeps it only after the user confirms', async () => {
    const host = fakeHost([{ problem: 'plain-http' }, { problem: 'plain-http' }, { ok: true }])
    const s = useServerSettings({ host: () => host })
    s.address.value = 'http://192.168.1.20:8930'
    expect(await s.save()).toBe(false)
    expect(s.pending.value).toEqual({ kind: 'plain', url: 'http://192.168.1.20:8930' })
    s.cancelPending()
    expect(s.pending.value).toBeNull()
    expect(host.SetServer).toHaveBeenCalledTimes(1)
    await s.save()
    expect(await s.confirm()).toBe(true)
    expect(host.SetServer).toHaveBeenLastCalledWith('http://192.168.1.20:8930', '', true)
  })

  it('an address set in the environment cannot be changed here', async () => {
    const host = fakeHost([], { source: 'environment', url: 'http://127.0.0.1:9' })
    const s = useServerSettings({ host: () => host })
    await s.load()
    expect(s.fixedByEnvironment.value).toBe(true)
    expect(s.address.value).toBe('http://127.0.0.1:9')
  })

  it('the sign-in card notes an unencrypted connection off this machine', async () => {
    const host = fakeHost([], { url: 'http://192.168.1.20:8930', encrypted: false, loopback: false, source: 'user' })
    const s = useServerSettings({ host: () => host })
    await s.load()
    expect(s.note.value).toBe('连接未加密：密码将以明文经过网络传输')
  })

  it('without a host there is no link to offer', () => {
    const s = useServerSettings({ host: () => undefined })
    expect(s.available.value).toBe(false)
  })
})
