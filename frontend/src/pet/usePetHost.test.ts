import { afterEach, describe, expect, it, vi } from 'vitest'
import { OWN_PETS, type PetEntry } from './catalogue'
import { WARN_INIT, WARN_SWITCH, createPetHost } from './usePetHost'
import type { PetWidget, PetWidgetOptions } from './widget'

const live2d = (key: string): PetEntry => ({ key, file: 'model.json', name: key, kind: 'live2d', hasThumbnail: false })
const CATALOGUE = [...OWN_PETS, live2d('broken'), live2d('Mao')]

interface FakeWidget extends PetWidget {
  shown: string
  destroyed: boolean
}

function setup(options: { stored?: string | null; catalogue?: PetEntry[]; broken?: string[] } = {}) {
  let stored = options.stored ?? null
  const widgets: FakeWidget[] = []
  const broken = new Set(options.broken ?? ['broken'])
  const createWidget = vi.fn(async ({ models }: PetWidgetOptions) => {
    if (broken.has(models[0].key)) throw new Error('模型文件损坏')
    const element = document.createElement('div')
    document.body.appendChild(element)
    const widget: FakeWidget = {
      element,
      menu: document.createElement('div'),
      grip: document.createElement('div'),
      shown: models[0].key,
      destroyed: false,
      current: () => models.find((m) => m.key === widget.shown)!,
      async switchModel(i) {
        if (broken.has(models[i].key)) throw new Error('模型文件损坏')
        widget.shown = models[i].key
      },
      playMotion() {},
      sleep() {},
      showTip() {},
      destroy() {
        widget.destroyed = true
        element.remove()
      },
    }
    widgets.push(widget)
    return widget
  })
  const host = createPetHost({
    loadCatalogue: async () => options.catalogue ?? CATALOGUE,
    createRenderer: () => {
      throw new Error('not used')
    },
    readChosen: () => stored,
    createWidget,
  })
  host.listen()
  return {
    host,
    widgets,
    createWidget,
    store: (key: string) => (stored = key),
    send: (name: string, detail: unknown) => window.dispatchEvent(new CustomEvent(name, { detail })),
  }
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0))

afterEach(() => {
  vi.restoreAllMocks()
  document.body.replaceChildren()
})

describe('pet host events', () => {
  it('pet-toggle off removes only the pet; on creates it once, with the model chosen while off first', async () => {
    const t = setup()
    const other = document.createElement('div')
    other.style.zIndex = '1999'
    document.body.appendChild(other)
    await t.host.create()
    expect(t.host.widget()).toBe(t.widgets[0])
    expect(t.widgets[0].shown).toBe('cat-black')

    t.send('pet-toggle', { enabled: false })
    expect(t.host.widget()).toBeNull()
    expect(t.widgets[0].destroyed).toBe(true)
    expect(other.isConnected).toBe(true)

    // Chosen while off: stored by the picker, ignored by the host.
    t.store('cat-white')
    t.send('pet-change', { key: 'cat-white' })
    await settle()
    expect(t.createWidget).toHaveBeenCalledTimes(1)

    t.send('pet-toggle', { enabled: true })
    t.send('pet-toggle', { enabled: true })
    await settle()
    await settle()
    expect(t.createWidget).toHaveBeenCalledTimes(2)
    expect(t.host.widget()?.current().key).toBe('cat-white')
    const [, options] = t.createWidget.mock.calls.map((c) => c[0])
    expect(options.models.map((m) => m.key)).toEqual(['cat-white', 'cat-black', 'broken', 'Mao'])
    t.host.dispose()
  })

  it('pet-change switches to a known model and keeps the pet when the model cannot be shown', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const t = setup()
    await t.host.create()
    await t.host.change('Mao')
    expect(t.widgets[0].shown).toBe('Mao')
    await t.host.change('broken')
    expect(t.widgets[0].shown).toBe('Mao')
    expect(t.host.widget()).toBe(t.widgets[0])
    expect(warn).toHaveBeenCalledWith(WARN_SWITCH, expect.any(Error))
    t.host.dispose()
  })

  it('pet-change to a key without a position creates the pet anew', async () => {
    const catalogue = [...CATALOGUE]
    const t = setup({ catalogue })
    await t.host.create()
    catalogue.push(live2d('Hiyori'))
    t.store('Hiyori')
    await t.host.change('Hiyori')
    expect(t.widgets[0].destroyed).toBe(true)
    expect(t.host.widget()?.current().key).toBe('Hiyori')
    t.host.dispose()
  })

  it('a stored model that cannot be shown falls back to our default pet with the warning', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const t = setup({ stored: 'broken' })
    await t.host.create()
    expect(t.host.widget()?.current().key).toBe('cat-black')
    expect(warn).toHaveBeenCalledWith(WARN_INIT, expect.any(Error))
    t.host.dispose()
  })

  it('a creation that fails altogether leaves no pet and only warns', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const t = setup({ broken: ['cat-black', 'broken'] })
    await t.host.create()
    expect(t.host.widget()).toBeNull()
    expect(warn).toHaveBeenCalledWith(WARN_INIT, expect.any(Error))
    t.host.dispose()
  })

  it('a pet removed while it was being created never appears, and dispose stops listening', async () => {
    const t = setup()
    const creating = t.host.create()
    t.send('pet-toggle', { enabled: false })
    await creating
    await settle()
    expect(t.host.widget()).toBeNull()
    expect(document.body.children).toHaveLength(0)

    t.host.dispose()
    t.send('pet-toggle', { enabled: true })
    await settle()
    expect(t.host.widget()).toBeNull()
  })

  it.each([[{ enabled: 'yes' }], [null], [{}]])('ignores a pet-toggle with detail %j', async (detail) => {
    const t = setup()
    await t.host.create()
    t.send('pet-toggle', detail)
    expect(t.host.widget()).not.toBeNull()
    t.host.dispose()
  })
})
