// The shared rules, and the layers of src/ that only the web application has.
import shared from './eslint.shared.js'
import layers from './eslint.layers.js'

export default [...shared, ...layers]
