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

export async function startService(): Promise<Service> {
  const data = tempDir('service')
  const started = await startProcess(
    join(binDir, 'lumeno-server'),
    ['--listen', '127.0.0.1:0', '--data-dir', data.path],
    /listening on (http:\/\/127\.0\.0\.1:\d+)/,
  )
  return {
    ...started,
    url: started.match[1],
    dataDir: data.path,
    stop: async () => { await started.stop(); data.remove() },
  }
}

export async function startBrowserHost(serviceUrl: string, env: NodeJS.ProcessEnv = {}): Promise<BrowserHost> {
  const home = tempDir('host-home')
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
