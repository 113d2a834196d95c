// A desktop for the window tests: a private X server with a window manager
// (openbox, so that size hints, keep-above and the work area behave as on a
// real desktop), and helpers reading window properties with the X tools.
import { spawn } from 'node:child_process'
import { stopProcess } from './processes'
import { startXvfb, waitFor, x11, type Display } from './xvfb'

export interface Desktop extends Display { stopAll: () => Promise<void> }

export async function startDesktop(): Promise<Desktop> {
  const display = await startXvfb()
  const wm = spawn('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: display.display }, stdio: 'ignore' })
  await waitFor(async () => {
    const out = await x11(display.display, 'xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'])
    return out.includes('window id') ? true : undefined
  }, 'the window manager')
  return {
    ...display,
    stopAll: async () => { await stopProcess(wm); await display.stop() },
  }
}

export interface Geometry { x: number; y: number; width: number; height: number }

/** Ids of the visible top-level windows whose title matches `title`. */
export async function findWindows(display: string, title: string): Promise<string[]> {
  const out = await x11(display, 'xdotool', ['search', '--onlyvisible', '--name', title]).catch(() => '')
  return out.split('\n').filter(Boolean)
}

/** The client area's place on the screen and its size. */
export async function geometry(display: string, id: string): Promise<Geometry> {
  const out = await x11(display, 'xwininfo', ['-id', id])
  const num = (label: string) => Number(out.match(new RegExp(`${label}:\\s+(-?\\d+)`))![1])
  return { x: num('Absolute upper-left X'), y: num('Absolute upper-left Y'), width: num('Width'), height: num('Height') }
}

export async function property(display: string, id: string, name: string): Promise<string> {
  return x11(display, 'xprop', ['-id', id, name])
}

/** The work area the window manager publishes: [x, y, width, height]. */
export async function workArea(display: string): Promise<number[]> {
  const out = await x11(display, 'xprop', ['-root', '_NET_WORKAREA'])
  return out.split('=')[1].split(',').slice(0, 4).map((v) => Number(v.trim()))
}
