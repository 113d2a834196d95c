// Imports in src/ point down. Each folder of src/ sits in a layer; a file may
// import files of its own folder and of the folders in lower layers, never a
// folder of its own layer or above. The start-up files at the top may import
// anything. Type imports and `import()` count as imports: a type pointing up
// ties the layers together as much as a value does.
import path from 'node:path'
import { fileURLToPath } from 'node:url'

const SRC = path.join(path.dirname(fileURLToPath(import.meta.url)), 'src')

/** Bottom to top. A new folder of src/ must be placed here before it can import or be imported. */
export const LAYERS = [
  // The host and the browser, storage and toasts: nothing of the application.
  ['runtime', 'utils'],
  // The service client, its transports and the service's records.
  ['api'],
  // Models without a page: the task model, the focus timer and focus records.
  ['tasks', 'focus'],
  // Application state, looks and composables shared by pages.
  ['stores', 'theme', 'composables'],
  // The desktop pet, which the pet dialogs and the pet host show.
  ['pet'],
  // Parts shared by pages.
  ['components'],
  // The main frame, the pages and the widget pages.
  ['layout', 'views', 'widgets'],
  // The route table names every page and the frame.
  ['router'],
]

/** Start-up: the files at the root of src/, which put the rest together. */
export const TOP = ['App', 'main', 'bootstrap', 'styles', 'env']

/**
 * Imports that point up, each with its reason. The side menu reads its pages
 * from the router it runs under; its test builds that router from the real
 * route table, so the menu is checked against the pages users see.
 */
export const ALLOWED_UPWARD = [{ files: ['layout/SideMenu.test.ts'], target: 'router/routes' }]

/** The folder, or the start-up file without its extensions, that a path under src/ belongs to. */
function unitOf(relative) {
  const first = relative.split('/')[0]
  return first.replace(/(\.test|\.d)?\.(ts|vue|js|css|json)$/, '')
}

/** The path under src/ an import names, or null for a package or a file outside src/. */
function targetOf(source, filename) {
  let resolved
  if (source.startsWith('@/')) resolved = source.slice(2)
  else if (source.startsWith('.')) resolved = path.relative(SRC, path.resolve(path.dirname(filename), source)).split(path.sep).join('/')
  else return null
  if (resolved === '' || resolved.startsWith('..') || path.isAbsolute(resolved)) return null
  return resolved.replace(/\/$/, '')
}

function layerOf(unit) {
  if (TOP.includes(unit)) return LAYERS.length
  const index = LAYERS.findIndex((layer) => layer.includes(unit))
  return index < 0 ? undefined : index
}

function allowed(importer, target) {
  return ALLOWED_UPWARD.some(
    (entry) => entry.files.includes(importer) && (target === entry.target || target.startsWith(entry.target + '.')),
  )
}

function describeLayers() {
  return [...LAYERS.map((layer) => layer.join(', ')), 'start-up'].join(' < ')
}

const importsPointDown = {
  meta: {
    type: 'problem',
    docs: { description: 'Keeps the imports between the folders of src/ pointing down the layers' },
    schema: [],
    messages: {
      upward: "{{importer}}/ may not import {{target}}/: {{relation}} (layers, bottom up: {{layers}}).",
      unplaced: "src/{{unit}} has no layer: place it in LAYERS in eslint.layers.js.",
    },
  },
  create(context) {
    const filename = context.filename
    const relative = path.relative(SRC, filename).split(path.sep).join('/')
    if (relative.startsWith('..') || path.isAbsolute(relative)) return {}
    const importer = unitOf(relative)
    const importerLayer = layerOf(importer)

    function check(node, source) {
      if (typeof source !== 'string') return
      const target = targetOf(source, filename)
      if (target === null) return
      const unit = unitOf(target)
      if (unit === importer) return
      const targetLayer = layerOf(unit)
      if (importerLayer === undefined) {
        context.report({ node, messageId: 'unplaced', data: { unit: importer } })
        return
      }
      if (targetLayer === undefined) {
        context.report({ node, messageId: 'unplaced', data: { unit } })
        return
      }
      if (importerLayer === LAYERS.length || targetLayer < importerLayer || allowed(relative, target)) return
      context.report({
        node,
        messageId: 'upward',
        data: {
          importer,
          target: unit,
          relation: targetLayer === importerLayer ? 'they share a layer' : 'it sits in a higher layer',
          layers: describeLayers(),
        },
      })
    }

    const fromSource = (node) => check(node.source, node.source?.value)
    return {
      ImportDeclaration: fromSource,
      ExportNamedDeclaration: (node) => node.source && fromSource(node),
      ExportAllDeclaration: fromSource,
      ImportExpression(node) {
        const { source } = node
        if (source.type === 'Literal') check(source, source.value)
        else if (source.type === 'TemplateLiteral' && source.expressions.length === 0) check(source, source.quasis[0].value.cooked)
      },
    }
  },
}

export const layersPlugin = { rules: { 'imports-point-down': importsPointDown } }

export default [
  {
    files: ['src/**/*.{ts,vue,js}'],
    plugins: { layers: layersPlugin },
    rules: { 'layers/imports-point-down': 'error' },
  },
]
