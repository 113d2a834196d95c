// Host bridge script: loaded after the page's main module as a classic script.
(function () {
  'use strict'
})()
