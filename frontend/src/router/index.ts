import { createRouter, createWebHashHistory } from 'vue-router'
import { routes } from './routes'
import { createSignInGuard } from './guard'
import { progress } from './progress'
import { getToken } from '@/utils/storage/authStorage'

export const router = createRouter({
  history: createWebHashHistory(),
  routes,
  scrollBehavior: () => ({ left: 0, top: 0 }),
})

router.beforeEach(createSignInGuard({ getToken: () => getToken(), progress }))
router.afterEach(() => progress.done())

export default router
