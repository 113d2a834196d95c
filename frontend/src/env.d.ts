/// <reference types="vite/client" />
declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}


/** The program's version, from the top-level build. */
declare const __LUMENO_VERSION__: string
/** The build's default task service address, from the top-level build. */
declare const __LUMENO_SERVICE_URL__: string
