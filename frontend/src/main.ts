import { createApp } from 'vue'
import { createPinia } from 'pinia'
import 'element-plus/theme-chalk/base.css'
import './styles.css'
import App from './App.vue'
import { installRuntime } from './runtime'
import { router } from './router'
import sharedComponents from './components'
import { connectService, followServiceChanges, restoreLook } from './bootstrap'
import { opensOnTaskList, prefetchFirstList } from './tasks/firstList'
import { awaitFirstScreen } from './tasks/firstScreen'

installRuntime()
connectService(window.location.hash, () => router.push('/login'))
followServiceChanges()
// A window opening on the task list asks for its data and loads the page's
// code at once, rather than one after the other once routing gets there;
// what its first screen does not need waits for its first rows.
const onList = opensOnTaskList(window.location.hash)
awaitFirstScreen(onList)
if (onList) {
  void prefetchFirstList()
  void import('./views/task-list/index.vue')
}

const app = createApp(App)
app.use(createPinia())
app.use(router)
app.use(sharedComponents)
restoreLook()
app.mount('#app')
