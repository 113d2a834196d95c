import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'
import Components from 'unplugin-vue-components/vite'
import { ElementPlusResolver } from 'unplugin-vue-components/resolvers'
import { fileURLToPath, URL } from 'node:url'
import { readFileSync } from 'node:fs'

// The version and the default service address are settings of the top-level
// build; the application is built with the same values, read from there.
const topLevelBuild = readFileSync(new URL('../CMakeLists.txt', import.meta.url), 'utf8')
function buildSetting(pattern: RegExp, name: string): string {
  const found = pattern.exec(topLevelBuild)
  if (!found) throw new Error(`CMakeLists.txt: ${name} not found`)
  return found[1]
}
const VERSION = buildSetting(/project\(\s*Lumeno\s+VERSION\s+([0-9][0-9.]*)/, 'project VERSION')
const SERVICE_URL = buildSetting(/set\(\s*LUMENO_SERVICE_URL\s+"([^"]+)"\s+CACHE/, 'LUMENO_SERVICE_URL')

export default defineConfig({
  base: '/',
  define: {
    __LUMENO_VERSION__: JSON.stringify(VERSION),
    __LUMENO_SERVICE_URL__: JSON.stringify(SERVICE_URL),
  },
  plugins: [
    vue(),
    // Only the library components a page uses are bundled, with their styles.
    Components({ resolvers: [ElementPlusResolver({ importStyle: 'css' })], dts: false, dirs: [] }),
  ],
  resolve: {
    alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    chunkSizeWarningLimit: 1500,
  },
  test: {
    environment: 'happy-dom',
    // The machine is shared; a slow first import must not fail a test.
    testTimeout: 15_000,
    include: ['src/**/*.test.ts', 'tests/**/*.test.ts'],
    server: { deps: { inline: ['element-plus'] } },
  },
})
