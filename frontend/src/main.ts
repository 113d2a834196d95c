import { createApp } from 'vue'
import { createPinia } from 'pinia'
import 'element-plus/theme-chalk/base.css'
import './styles.css'
import App from './App.vue'
import { installRuntime } from './runtime'
import { router } from './router'
import sharedComponents from './components'
import { restoreLook } from './bootstrap'

installRuntime()

const app = createApp(App)
app.use(createPinia())
app.use(router)
app.use(sharedComponents)
restoreLook()
app.mount('#app')
