import 'vue-router'
import type { PageSwitchKey } from '@/stores/pageSwitches'

declare module 'vue-router' {
  interface RouteMeta {
    title?: string
    icon?: string
    /** The page switch that hides this page's side-menu item; none for pages that always show. */
    pageSwitch?: PageSwitchKey
  }
}
