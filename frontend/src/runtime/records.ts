// Record classes of the host's answers. Each constructor takes a plain object
// (or its JSON text), fills missing members with defaults and copies the rest;
// `createFrom` also turns nested members into their classes.

type Source = Record<string, unknown> | string | null | undefined

function plain(source: Source): Record<string, unknown> {
  if (typeof source === 'string') {
    const parsed = JSON.parse(source)
    return parsed && typeof parsed === 'object' ? parsed : {}
  }
  return source && typeof source === 'object' ? source : {}
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : value == null ? '' : String(value)
}

export class OSInfo {
  name = ''
  version = ''
  description = ''
  constructor(source: Source = {}) {
    Object.assign(this, plain(source))
  }
  static createFrom(source: Source = {}): OSInfo {
    return new OSInfo(source)
  }
}

export class PhysicalMem {
  total = 0
  available = 0
  constructor(source: Source = {}) {
    Object.assign(this, plain(source))
  }
  static createFrom(source: Source = {}): PhysicalMem {
    return new PhysicalMem(source)
  }
}

export class MemInfo {
  physical: PhysicalMem = new PhysicalMem()
  constructor(source: Source = {}) {
    Object.assign(this, plain(source))
  }
  static createFrom(source: Source = {}): MemInfo {
    const s = plain(source)
    return new MemInfo({ ...s, physical: PhysicalMem.createFrom(s.physical as Source) })
  }
}

export class CPUInfo {
  model = ''
  logicalThreads = 0
  physicalCores = 0
  constructor(source: Source = {}) {
    Object.assign(this, plain(source))
  }
  static createFrom(source: Source = {}): CPUInfo {
    return new CPUInfo(source)
  }
}

export class SystemInfo {
  appVersion = ''
  appId = ''
  appPath = ''
  electronVersion = ''
  chromeVersion = ''
  nodeVersion = ''
  os: OSInfo = new OSInfo()
  memory: MemInfo = new MemInfo()
  cpu: CPUInfo = new CPUInfo()
  constructor(source: Source = {}) {
    Object.assign(this, plain(source))
  }
  static createFrom(source: Source = {}): SystemInfo {
    const s = plain(source)
    return new SystemInfo({
      ...s,
      os: OSInfo.createFrom(s.os as Source),
      memory: MemInfo.createFrom(s.memory as Source),
      cpu: CPUInfo.createFrom(s.cpu as Source),
    })
  }
}

export class ReleaseArtifact {
  filename = ''
  constructor(source: Source = {}) {
    Object.assign(this, plain(source))
  }
}

export class ReleaseVerification {
  digest = ''
  signature = ''
  constructor(source: Source = {}) {
    const s = plain(source)
    Object.assign(this, s, { digest: text(s.digest), signature: text(s.signature) })
  }
}

/** One release of the update manifest, as carried inside `UpdateInfo`. */
export class Release {
  version = ''
  artifact: ReleaseArtifact = new ReleaseArtifact()
  verification: ReleaseVerification | null = null
  metadata?: Record<string, unknown>
  constructor(source: Source = {}) {
    Object.assign(this, plain(source))
  }
  static createFrom(source: Source = {}): Release {
    const s = plain(source)
    return new Release({
      ...s,
      artifact: new ReleaseArtifact(s.artifact as Source),
      verification: s.verification == null ? null : new ReleaseVerification(s.verification as Source),
      ...(s.metadata && typeof s.metadata === 'object' ? { metadata: { ...(s.metadata as object) } } : {}),
    })
  }
}

export class UpdateInfo {
  ok = false
  updateInfo: Release | null = null
  message = ''
  constructor(source: Source = {}) {
    Object.assign(this, plain(source))
  }
  static createFrom(source: Source = {}): UpdateInfo {
    const s = plain(source)
    return new UpdateInfo({ ...s, updateInfo: s.updateInfo == null ? null : Release.createFrom(s.updateInfo as Source) })
  }
}

export class WidgetState {
  kind = ''
  title = ''
  open = false
  x = 0
  y = 0
  width = 0
  height = 0
  resize = false
  pinned = false
  constructor(source: Source = {}) {
    Object.assign(this, plain(source))
  }
  static createFrom(source: Source = {}): WidgetState {
    return new WidgetState(source)
  }
}

/** The task service this host uses (ServerService.GetServer). */
export class ServerInfo {
  url = ''
  /** 'environment' (LUMENO_SERVICE_URL), 'user' (chosen on the sign-in page) or 'build'. */
  source = ''
  defaultUrl = ''
  encrypted = false
  loopback = false
  constructor(source: Source = {}) {
    Object.assign(this, plain(source))
  }
  static createFrom(source: Source = {}): ServerInfo {
    return new ServerInfo(source)
  }
}

/** The host's verdict on an address (ServerService.CheckServer / SetServer). */
export class ServerCheck {
  ok = false
  url = ''
  /** '' when fit to keep; else what stands in the way (see serverAddress.ts). */
  problem = ''
  detail = ''
  fingerprint = ''
  trustedFingerprint = ''
  version = ''
  constructor(source: Source = {}) {
    Object.assign(this, plain(source))
  }
  static createFrom(source: Source = {}): ServerCheck {
    return new ServerCheck(source)
  }
}

export const WidgetKind = Object.freeze({
  $zero: '',
  WidgetTodo: 'todo',
  WidgetPomodoro: 'pomodoro',
  WidgetMemo: 'memo',
} as const)

export type WidgetKindValue = (typeof WidgetKind)[keyof typeof WidgetKind]
