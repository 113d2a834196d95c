// The sign-in page's rules for a task-service address, and the words for
// every verdict the host can give on one. The host checks again before it
// keeps anything; these rules only spare the user a round trip for an
// address that cannot be one.

export type AddressReading =
  | { ok: true; url: string; https: boolean; loopback: boolean }
  | { ok: false; message: string }

/** 'localhost', 127.0.0.0/8 and ::1: addresses that never leave this machine. */
export function isLoopbackHost(host: string): boolean {
  const bare = host.replace(/^\[|\]$/g, '').toLowerCase()
  if (bare === 'localhost' || bare === '::1' || bare === '0:0:0:0:0:0:0:1') return true
  const v4 = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(bare)
  return !!v4 && v4.slice(1).every((part) => Number(part) <= 255) && v4[1] === '127'
}

/**
 * Reads what the user typed. Without a scheme an address on this machine is
 * taken as http:// and any other as https://; a path, query or user name is
 * refused rather than dropped, since the pages add their own paths.
 */
export function readServerAddress(input: string): AddressReading {
  const typed = input.trim()
  if (!typed) return { ok: false, message: '请输入服务器地址' }
  const hasScheme = /^[a-z][a-z0-9+.-]*:\/\//i.test(typed)
  let candidate = typed
  if (!hasScheme) {
    const host = typed.split(/[/:?#]/)[0] ?? ''
    const bracketed = typed.startsWith('[') ? typed.slice(0, typed.indexOf(']') + 1) : host
    candidate = (isLoopbackHost(bracketed) ? 'http://' : 'https://') + typed
  }
  let url: URL
  try {
    url = new URL(candidate)
  } catch {
    return { ok: false, message: '地址格式不正确' }
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return { ok: false, message: '地址须以 http:// 或 https:// 开头' }
  if (url.username || url.password) return { ok: false, message: '地址不能带用户名' }
  if (url.pathname !== '/' || url.search || url.hash || /[?#]$/.test(candidate)) {
    return { ok: false, message: '地址只写到主机和端口，不带路径' }
  }
  if (!url.hostname) return { ok: false, message: '地址格式不正确' }
  return { ok: true, url: url.origin, https: url.protocol === 'https:', loopback: isLoopbackHost(url.hostname) }
}

/** Why the connection to the current service is worth a word on the sign-in card, or '' when it is not. */
export function connectionNote(server: { encrypted: boolean; loopback: boolean } | null | undefined): string {
  if (!server || server.encrypted || server.loopback) return ''
  return '连接未加密：密码将以明文经过网络传输'
}

export const PLAIN_HTTP_WARNING = '该地址未加密：登录时的密码将以明文经过网络传输，网络中的其他人可能看到。仅在可信的网络中使用。'

export interface Verdict {
  problem: string
  detail?: string
  fingerprint?: string
  trustedFingerprint?: string
}

/** The dialog's words for a verdict the host gave; '' when there is nothing wrong. */
export function verdictMessage(verdict: Verdict): string {
  const detail = verdict.detail ? `（${verdict.detail}）` : ''
  switch (verdict.problem) {
    case '':
      return ''
    case 'invalid':
      return verdict.detail || '地址格式不正确'
    case 'unreachable':
      return `无法连接到该地址，请检查地址和网络${detail}`
    case 'not-service':
      return '该地址有响应，但不是任务服务'
    case 'unavailable':
      return '任务服务暂时不可用（数据库未就绪），请稍后再试'
    case 'unknown-issuer':
      return '证书问题：证书的签发者不受本机信任'
    case 'host-name':
      return '证书问题：证书属于另一个主机名，与该地址不符'
    case 'expired':
      return '证书问题：证书已过期或尚未生效'
    case 'certificate':
      return '证书问题：证书无法验证'
    case 'changed':
      return (
        '证书已变更，已拒绝连接：此前信任的证书指纹为 ' +
        (verdict.trustedFingerprint ?? '') +
        '，现在出示的证书指纹为 ' +
        (verdict.fingerprint ?? '') +
        '。可能有人冒充该服务器，请向服务器管理员核实。'
      )
    case 'plain-http':
      return PLAIN_HTTP_WARNING
    case 'environment':
      return '服务器地址由环境变量 LUMENO_SERVICE_URL 指定，无法在此更改'
    case 'save':
      return `无法保存服务器设置${detail}`
    default:
      return `无法使用该地址${detail}`
  }
}

/** Problems the user may overcome by trusting the certificate shown (a changed certificate is not one). */
export function canTrustCertificate(verdict: Verdict): boolean {
  return ['unknown-issuer', 'host-name', 'expired', 'certificate'].includes(verdict.problem) && !!verdict.fingerprint
}
