// Carries one bound call to the host and back. The wire form is the same on
// both transports: {"id", "args"} out, {"result"} or {"error"} back.
import { runtimeConfig } from './config'

export interface BoundAnswer {
  result?: unknown
  error?: string
}

interface WebkitHandler {
  postMessage(message: unknown): Promise<unknown> | unknown
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, WebkitHandler | undefined> }
  }
}

export class HostError extends Error {
  constructor(message: string) {
    super(message)
    this.name = 'HostError'
  }
}

/** Sends one call and resolves with the decoded result; rejects with the host's error text. */
export async function sendBoundCall(id: number, args: unknown[]): Promise<unknown> {
  const answer = await post({ id, args })
  if (!answer || typeof answer !== 'object') throw new HostError('malformed answer from host')
  if (typeof answer.error === 'string') throw new HostError(answer.error)
  return answer.result ?? null
}

async function post(call: { id: number; args: unknown[] }): Promise<BoundAnswer> {
  const { transport } = runtimeConfig()
  if (transport === 'webkit') {
    const handler = window.webkit?.messageHandlers?.lumeno
    if (!handler) throw new HostError('host unavailable')
    const answer = await handler.postMessage(call)
    return (typeof answer === 'string' ? JSON.parse(answer) : answer) as BoundAnswer
  }
  if (transport === 'http') {
    const res = await fetch('/__bound/call', {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(call),
    })
    if (!res.ok) throw new HostError(`host answered HTTP ${res.status}`)
    return (await res.json()) as BoundAnswer
  }
  throw new HostError('host unavailable')
}
