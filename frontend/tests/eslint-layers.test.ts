// The layering rule of eslint.layers.js, run by ESLint's own rule tester on
// files placed in src/ by name.
// @vitest-environment node
import { resolve } from 'node:path'
import { describe, it } from 'vitest'
import { RuleTester } from 'eslint'
import { layersPlugin } from '../eslint.layers.js'

RuleTester.describe = describe
RuleTester.it = it

const src = (file: string) => resolve(import.meta.dirname, '../src', file)
const tester = new RuleTester({ languageOptions: { ecmaVersion: 2022, sourceType: 'module' } })

const valid: [string, string][] = [
  ['api/client.ts', "import { runtimeConfig } from '@/runtime/config'"],
  ['api/index.ts', "import { dataEndpoint } from './client'"],
  ['tasks/firstList.ts', "import { getTasks } from '@/api'"],
  ['focus/records.ts', "import { getClocks } from '../api'"],
  ['components/PetHost/PetHost.ts', "import { pets } from '@/pet'"],
  ['views/okr/useOkrBoard.ts', "export { getOkrs } from '@/api'"],
  ['router/routes.ts', "const page = () => import('@/views/okr/index.vue')"],
  ['main.ts', "import App from './App.vue'"],
  ['bootstrap.ts', "import { isWidgetAddress } from '@/router/guard'"],
  ['layout/SideMenu.test.ts', "import { mainChildren } from '@/router/routes'"],
  ['pet/own/ownRenderer.ts', "import { PET_SIZE } from '../widget'"],
  ['stores/preferences.ts', "import { defineStore } from 'pinia'"],
  ['../tests/anything.ts', "import { router } from '../src/router'"],
]

const upward = (importer: string, target: string, relation = 'it sits in a higher layer') =>
  new RegExp(`^${importer}/ may not import ${target}/: ${relation} \\(layers, bottom up: runtime, utils < api < `)
const unplaced = (unit: string) => new RegExp(`^src/${unit} has no layer`)

const invalid: [string, string, RegExp][] = [
  ['api/client.ts', "const router = () => import('@/router')", upward('api', 'router')],
  ['api/client.ts', "const router = () => import(`@/router`)", upward('api', 'router')],
  ['api/index.ts', "import { STATUS } from '../tasks/taskTables'", upward('api', 'tasks')],
  ['api/index.ts', "export * from '@/stores/preferences'", upward('api', 'stores')],
  ['runtime/host.ts', "import { toast } from '@/api'", upward('runtime', 'api')],
  ['layout/SideMenu.vue', "import { mainChildren } from '@/router/routes'", upward('layout', 'router')],
  ['focus/timer.ts', "import { STATUS } from '@/tasks/taskTables'", upward('focus', 'tasks', 'they share a layer')],
  ['components/task/AddDialog.ts', "import { useTaskList } from '../../views/task-list/useTaskList'", upward('components', 'views')],
  ['views/okr/index.ts', "import MainLayout from '@/layout/MainLayout.vue'", upward('views', 'layout', 'they share a layer')],
  ['layout/SideBar.vue', "import { mainChildren } from '@/router/routes'", upward('layout', 'router')],
  ['widgets/useTodoWidget.ts', "import { connectService } from '@/bootstrap'", upward('widgets', 'bootstrap')],
  ['scratch/x.ts', "import { getTasks } from '@/api'", unplaced('scratch')],
  ['api/x.ts', "import { y } from '@/scratch/y'", unplaced('scratch')],
]

describe('imports point down the layers', () => {
  tester.run('imports-point-down', layersPlugin.rules['imports-point-down'], {
    valid: valid.map(([file, code]) => ({ name: `${file}: ${code}`, filename: src(file), code })),
    invalid: invalid.map(([file, code, message]) => ({ name: `${file}: ${code}`, filename: src(file), code, errors: [{ message }] })),
  })
})
