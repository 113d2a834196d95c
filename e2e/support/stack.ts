// The running system for one test file: a task service on a temporary
// database and the host in browser mode pointed at it.
import { join } from 'node:path'
import { binDir, startProcess, tempDir, type Started } from './processes'

export interface Service extends Started { url: string; dataDir: string }
export interface BrowserHost extends Started {
  url: string
  secretUrl: string
  /** The host's temporary HOME and XDG_CONFIG_HOME (autostart entry, widget state). */
  home: string
}

export interface ServiceOptions {
  /** ADDR:PORT; 127.0.0.1 with a free port unless given. */
  listen?: string
  /** Serve HTTPS with this certificate and key. */
  tls?: { cert: string; key: string }
}

export async function startService(options: ServiceOptions = {}): Promise<Service> {
  const data = tempDir('service')
  const tls = options.tls ? ['--tls-cert', options.tls.cert, '--tls-key', options.tls.key] : []
  const started = await startProcess(
    join(binDir, 'lumeno-server'),
    ['--listen', options.listen ?? '127.0.0.1:0', '--data-dir', data.path, ...tls],
    /listening on (https?:\/\/127\.0\.0\.\d+:\d+)/,
  )
  return {
    ...started,
    url: started.match[1],
    dataDir: data.path,
    stop: async () => { await started.stop(); data.remove() },
  }
}

/**
 * The host in browser mode; `serviceUrl` is its LUMENO_SERVICE_URL ('' for
 * none). With `keptHome`, the host runs in that folder, which outlives it.
 */
export async function startBrowserHost(
  serviceUrl: string, env: NodeJS.ProcessEnv = {}, keptHome?: string,
): Promise<BrowserHost> {
  const home = keptHome ? { path: keptHome, remove: () => {} } : tempDir('host-home')
  const started = await startProcess(
    join(binDir, 'lumeno'),
    ['--serve', '--listen', '127.0.0.1:0'],
    /serving at (http:\/\/127\.0\.0\.1:\d+)(\/\S*)/,
    { env: { LUMENO_SERVICE_URL: serviceUrl, XDG_CONFIG_HOME: home.path, HOME: home.path, ...env } },
  )
  return {
    ...started,
    url: started.match[1],
    secretUrl: started.match[1] + started.match[2],
    home: home.path,
    stop: async () => { await started.stop(); home.remove() },
  }
}

export interface Stack { service: Service; host: BrowserHost; stop: () => Promise<void> }

export async function startStack(): Promise<Stack> {
  const service = await startService()
  try {
    const host = await startBrowserHost(service.url)
    return { service, host, stop: async () => { await host.stop(); await service.stop() } }
  } catch (e) {
    await service.stop()
    throw e
  }
}
