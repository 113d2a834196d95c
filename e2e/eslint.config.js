// The end-to-end tests follow the web application's lint rules.
export { default } from '../frontend/eslint.shared.js'
