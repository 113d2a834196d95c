// Lint rules shared by the web application and the end-to-end tests. They
// look for faults (unused code, unsafe markup, the host reached around the
// page runtime) and leave layout alone: formatting is not what they check.
import js from '@eslint/js'
import tseslint from 'typescript-eslint'
import vue from 'eslint-plugin-vue'
import globals from 'globals'

/** Reads of the host's globals; only the page runtime may make them. */
const HOST_GLOBALS = ['bound', 'electronAPI', 'api', 'runtime'].map((name) => ({
  selector: `MemberExpression[object.name='window'][property.name='${name}']`,
  message: `window.${name} is the page runtime's: import an accessor from '@/runtime' instead.`,
}))

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**', 'public/**', 'coverage/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  ...vue.configs['flat/essential'],
  {
    files: ['**/*.vue'],
    languageOptions: { parserOptions: { parser: tseslint.parser, extraFileExtensions: ['.vue'] } },
  },
  {
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: { ...globals.browser, ...globals.node } },
    rules: {
      // Network and user text is rendered as text, never parsed as markup.
      'vue/no-v-html': 'error',
      'no-restricted-syntax': ['error', ...HOST_GLOBALS],
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrors: 'none' }],
      // Types are vue-tsc's to check; an explicit any is a choice the reader sees.
      '@typescript-eslint/no-explicit-any': 'off',
      // Route names are the page codes ("N0101"), and the shared wrappers are
      // named `Dialog` and `Drawer` by design: neither is a multi-word name.
      'vue/multi-word-component-names': 'off',
      'vue/no-reserved-component-names': 'off',
    },
  },
  {
    // The page runtime is the one place that reaches the host's globals.
    // Tests stand in for the host, and the end-to-end tests drive real pages.
    files: ['src/runtime/**', 'tests/**', '**/*.test.ts', '**/*.e2e.ts', 'support/**'],
    rules: { 'no-restricted-syntax': 'off' },
  },
)
