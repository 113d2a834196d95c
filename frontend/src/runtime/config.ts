// Run-time settings the host writes into /__lumeno/config.js before the main
// module runs. Outside the host (vite dev, unit tests) the build defaults hold
// and there is no transport, so bound calls reject with "host unavailable".

export type Transport = 'webkit' | 'http' | ''

export interface LumenoConfig {
  serviceUrl: string
  transport: Transport
  version: string
  window: string
}

declare global {
  interface Window {
    __LUMENO_CONFIG__?: Partial<LumenoConfig>
  }
}

// Both come from the top-level build (see vite.config.ts). The host serves the
// address it was configured with in its page config; this default only holds
// where no host does (vite dev, unit tests).
export const DEFAULT_SERVICE_URL: string = __LUMENO_SERVICE_URL__

export const APP_VERSION: string = __LUMENO_VERSION__

/** Reads the host's settings afresh on every call, so tests can swap them. */
export function runtimeConfig(): LumenoConfig {
  const given = (typeof window !== 'undefined' && window.__LUMENO_CONFIG__) || {}
  const transport = given.transport === 'webkit' || given.transport === 'http' ? given.transport : ''
  return {
    serviceUrl: stripTrailingSlash(typeof given.serviceUrl === 'string' && given.serviceUrl ? given.serviceUrl : DEFAULT_SERVICE_URL),
    transport,
    version: typeof given.version === 'string' && given.version ? given.version : APP_VERSION,
    window: typeof given.window === 'string' ? given.window : '',
  }
}

function stripTrailingSlash(url: string): string {
  return url.replace(/\/+$/, '')
}
