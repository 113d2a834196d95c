import { describe, expect, it } from 'vitest'
import { canTrustCertificate, connectionNote, isLoopbackHost, readServerAddress, verdictMessage } from './serverAddress'

describe('reading a typed server address', () => {
  it.each([
    ['https://tasks.example.com', 'https://tasks.example.com', true, false],
    ['  HTTPS://Tasks.Example.com:8443/  ', 'https://tasks.example.com:8443', true, false],
    ['https://tasks.example.com:443', 'https://tasks.example.com', true, false],
    ['tasks.example.com', 'https://tasks.example.com', true, false],
    ['192.168.1.20:8930', 'https://192.168.1.20:8930', true, false],
    ['127.0.0.1:8930', 'http://127.0.0.1:8930', false, true],
    ['localhost:8930', 'http://localhost:8930', false, true],
    ['http://127.0.0.2:9000', 'http://127.0.0.2:9000', false, true],
    ['http://[::1]:8930', 'http://[::1]:8930', false, true],
    ['http://192.168.1.20:8930', 'http://192.168.1.20:8930', false, false],
  ])('%s is kept as %s', (typed, url, https, loopback) => {
    expect(readServerAddress(typed)).toEqual({ ok: true, url, https, loopback })
  })

  it.each([
    ['', '请输入服务器地址'],
    ['   ', '请输入服务器地址'],
    ['ftp://tasks.example.com', '地址须以 http:// 或 https:// 开头'],
    ['https://tasks.example.com/web', '地址只写到主机和端口，不带路径'],
    ['https://tasks.example.com/?a=1', '地址只写到主机和端口，不带路径'],
    ['https://tasks.example.com#x', '地址只写到主机和端口，不带路径'],
    ['https://me:secret@tasks.example.com', '地址不能带用户名'],
    ['https://tasks.example.com:99999', '地址格式不正确'],
    ['https://exa mple.com', '地址格式不正确'],
  ])('%j is refused: %s', (typed, message) => {
    expect(readServerAddress(typed)).toEqual({ ok: false, message })
  })
})

describe('loopback hosts', () => {
  it.each([
    ['localhost', true], ['127.0.0.1', true], ['127.255.0.9', true], ['[::1]', true], ['::1', true],
    ['128.0.0.1', false], ['127.0.0.256', false], ['localhost.example.com', false], ['10.0.0.1', false], ['', false],
  ])('%s: %s', (host, loopback) => {
    expect(isLoopbackHost(host)).toBe(loopback)
  })
})

describe('the words for a verdict', () => {
  it.each([
    [{ problem: '' }, ''],
    [{ problem: 'unreachable', detail: 'Connection refused' }, '无法连接到该地址，请检查地址和网络（Connection refused）'],
    [{ problem: 'unreachable' }, '无法连接到该地址，请检查地址和网络'],
    [{ problem: 'not-service', detail: 'HTTP 404' }, '该地址有响应，但不是任务服务'],
    [{ problem: 'unknown-issuer', fingerprint: 'AA' }, '证书问题：证书的签发者不受本机信任'],
    [{ problem: 'host-name', fingerprint: 'AA' }, '证书问题：证书属于另一个主机名，与该地址不符'],
    [{ problem: 'expired', fingerprint: 'AA' }, '证书问题：证书已过期或尚未生效'],
    [{ problem: 'invalid', detail: '主机名无效' }, '主机名无效'],
    [{ problem: 'environment' }, '服务器地址由环境变量 LUMENO_SERVICE_URL 指定，无法在此更改'],
    [{ problem: 'something-new', detail: 'x' }, '无法使用该地址（x）'],
  ])('%j', (verdict, text) => {
    expect(verdictMessage(verdict)).toBe(text)
  })

  it('a changed certificate names both fingerprints and cannot be trusted from the dialog', () => {
    const verdict = { problem: 'changed', fingerprint: 'NE:W0', trustedFingerprint: 'OL:D0' }
    const text = verdictMessage(verdict)
    expect(text).toContain('此前信任的证书指纹为 OL:D0')
    expect(text).toContain('现在出示的证书指纹为 NE:W0')
    expect(canTrustCertificate(verdict)).toBe(false)
  })

  it('only a certificate problem with a fingerprint to show can be trusted', () => {
    expect(canTrustCertificate({ problem: 'unknown-issuer', fingerprint: 'AA' })).toBe(true)
    expect(canTrustCertificate({ problem: 'unknown-issuer', fingerprint: '' })).toBe(false)
    expect(canTrustCertificate({ problem: 'not-service', fingerprint: 'AA' })).toBe(false)
    expect(canTrustCertificate({ problem: 'plain-http' })).toBe(false)
  })
})

describe('the sign-in card\'s note on the connection', () => {
  it.each([
    [{ encrypted: true, loopback: false }, ''],
    [{ encrypted: false, loopback: true }, ''],
    [null, ''],
    [{ encrypted: false, loopback: false }, '连接未加密：密码将以明文经过网络传输'],
  ])('%j', (server, note) => {
    expect(connectionNote(server)).toBe(note)
  })
})
