import { beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import { defineComponent, nextTick } from 'vue'

vi.mock('@/layout/MainLayout.vue', () => ({ default: defineComponent({ render: () => null }) }))

// The pages themselves are not under test: every route shows an empty stub.
const Stub = defineComponent({ render: () => null })

import SideMenu from './SideMenu.vue'
import { mainChildren } from '@/router/routes'
import { usePreferencesStore } from '@/stores/preferences'

beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
})

async function mountMenu() {
  const routes = [{ path: '/', component: Stub, children: mainChildren.map((r) => ({ ...r, component: Stub })) }]
  const router = createRouter({ history: createMemoryHistory(), routes: routes as never })
  await router.push('/N0101')
  const wrapper = mount(SideMenu, { global: { plugins: [router] } })
  return { wrapper, router }
}

const shown = (wrapper: Awaited<ReturnType<typeof mountMenu>>['wrapper']) =>
  wrapper.findAll('.side-menu__item').map((b) => b.attributes('data-route'))

describe('side menu', () => {
  it('lists the seven pages in route order', async () => {
    const { wrapper } = await mountMenu()
    expect(shown(wrapper)).toEqual(['N0101', 'N0102', 'N0103', 'N0110', 'N0105', 'N0107', 'N0108'])
  })

  it('a page switched off leaves its place empty, so the stored position keeps its page', async () => {
    localStorage.setItem('active', '4')
    const { wrapper } = await mountMenu()
    usePreferencesStore().config.key2 = false
    await nextTick()
    expect(shown(wrapper)).not.toContain('N0102')
    expect(wrapper.findAll('.side-menu__slot')).toHaveLength(7)
    expect(wrapper.find('.is-active').attributes('data-route')).toBe('N0105')
  })

  it.each([
    { key: 'key1', page: 'N0110' },
    { key: 'key2', page: 'N0102' },
    { key: 'key3', page: 'N0105' },
    { key: 'key4', page: 'N0107' },
    { key: 'key5', page: 'N0108' },
  ] as const)('$key off hides $page and no other page', async ({ key, page }) => {
    const { wrapper } = await mountMenu()
    const all = shown(wrapper)
    usePreferencesStore().config[key] = false
    await nextTick()
    expect(shown(wrapper)).toEqual(all.filter((name) => name !== page))
  })

  it('a click stores the position and replaces the route', async () => {
    const { wrapper, router } = await mountMenu()
    await wrapper.find('[data-route="N0103"]').trigger('click')
    await flushPromises()
    expect(localStorage.getItem('active')).toBe('2')
    expect(router.currentRoute.value.path).toBe('/N0103')
    expect(wrapper.find('.is-active').attributes('data-route')).toBe('N0103')
  })
})
