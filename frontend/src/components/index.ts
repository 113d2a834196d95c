// Registers the shared wrappers under their names, for every page.
import type { App } from 'vue'
import Dialog from './Dialog/Dialog.vue'
import Drawer from './Drawer/Drawer.vue'
import More from './More/More.vue'

export { Dialog, Drawer, More }

export default {
  install(app: App) {
    app.component('Drawer', Drawer)
    app.component('More', More)
    app.component('Dialog', Dialog)
  },
}
