import { describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, createRouter, type RouteRecordRaw } from 'vue-router'
import { defineComponent } from 'vue'
import { routes } from './routes'
import { createSignInGuard, isWidgetAddress } from './guard'

vi.mock('@/layout/MainLayout.vue', () => ({ default: {} }))

// The guard is under test, not the pages: every route shows an empty stub.
const Stub = defineComponent({ render: () => null })
function stubbed(records: readonly RouteRecordRaw[]): RouteRecordRaw[] {
  return records.map((r) => {
    const copy = { ...r } as RouteRecordRaw & { component?: unknown; children?: RouteRecordRaw[] }
    if ('component' in r) copy.component = Stub
    if (r.children) copy.children = stubbed(r.children)
    return copy
  })
}

function routerWith(token: () => Promise<string | undefined>) {
  const router = createRouter({ history: createMemoryHistory(), routes: stubbed(routes) })
  const progress = { start: vi.fn(), done: vi.fn() }
  router.beforeEach(createSignInGuard({ getToken: token, progress }))
  return { router, progress }
}

describe('sign-in guard', () => {
  it.each([
    ['no token: a page goes to sign-in', undefined, '/N0101', '/login', '登录-Lumeno'],
    ['no token: the root goes to sign-in', undefined, '/', '/login', '登录-Lumeno'],
    ['the text "undefined" is no token', 'undefined', '/N0103', '/login', '登录-Lumeno'],
    ['no token: a widget page opens', undefined, '/widget/memo', '/widget/memo', '闪念-Lumeno'],
    ['signed in: sign-in goes to the task list', 'tok', '/login', '/N0101', '待办任务-Lumeno'],
    ['signed in: an unknown path ends on the task list', 'tok', '/abc', '/N0101', '待办任务-Lumeno'],
    ['signed in: a query page of the second group opens', 'tok', '/N0112', '/N0112', '查询界面-Lumeno'],
  ])('%s', async (_name, token, target, landing, title) => {
    const { router } = routerWith(async () => token)
    await router.push(target)
    expect(router.currentRoute.value.path).toBe(landing)
    expect(document.title).toBe(title)
  })

  it('a storage failure cancels the navigation and keeps the current page', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    let fail = false
    const { router, progress } = routerWith(async () => {
      if (fail) throw new Error('idb')
      return 'tok'
    })
    await router.push('/N0102')
    fail = true
    await router.push('/N0103')
    expect(router.currentRoute.value.path).toBe('/N0102')
    expect(progress.done).toHaveBeenCalled()
  })
})

describe('widget addresses', () => {
  it.each([
    ['#/widget/todo', true],
    ['#/widget/memo?x=1', true],
    ['#/widget/pomodoro', true],
    ['#/widget/clock', false],
    ['#/N0101', false],
    ['#/', false],
    ['', false],
  ])('%j shows a widget page: %s', (hash, expected) => {
    expect(isWidgetAddress(hash)).toBe(expected)
  })
})
