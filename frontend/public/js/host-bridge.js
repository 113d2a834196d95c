// Host bridge script: loaded after the page's main module as a classic script.
// It wraps bound-service calls and the native window runtime into the four
// globals older page code uses, each answering a fixed fallback instead of
// failing, adds the Ctrl+Shift+A quick-add key, and relays update events.
;(function () {
  'use strict'

  var READY_POLL_MS = 50
  var READY_LIMIT_MS = 3000
  var UNSUPPORTED = '当前环境不支持'

  var state = {
    isMaximized: false,
    isTop: false,
    reminderEnabled: true,
    quickAdd: [],
    updateSubscriptions: [],
    // Until the host answers, the version the host wrote into the page config.
    appVersion: (window.__LUMENO_CONFIG__ && window.__LUMENO_CONFIG__.version) || '',
    appId: 'cn.orvane.task',
    ready: false,
  }

  function appService() {
    var bound = window.bound
    return bound && bound.AppService ? bound.AppService : null
  }

  function nativeMember(name) {
    var runtime = window.runtime
    return runtime && typeof runtime[name] === 'function' ? runtime[name].bind(runtime) : null
  }

  // Runs `work` only when the bound services exist; any failure, thrown or
  // rejected, is logged and answered with the fallback. Never rejects.
  function guarded(name, fallback, work) {
    return function () {
      var args = arguments
      var fallbackValue = typeof fallback === 'function' ? fallback.apply(null, args) : fallback
      if (!appService()) return Promise.resolve(fallbackValue)
      return new Promise(function (resolve) {
        resolve(work.apply(null, args))
      }).catch(function (error) {
        console.warn('[host-bridge] ' + name + ' 失败，使用默认值', error)
        return fallbackValue
      })
    }
  }

  function unsupported() {
    return { ok: false, message: UNSUPPORTED }
  }

  function callNative(name, args, otherwise) {
    var member = nativeMember(name)
    if (!member) return Promise.resolve(otherwise)
    return Promise.resolve(member.apply(null, args || [])).then(function () {
      return otherwise
    })
  }

  // Window functions. Without the native member each answers what the page
  // asked for, so callers can keep their own view of the window consistent.
  var windowFunctions = {
    minimizeWindow: guarded('minimizeWindow', true, function () {
      return callNative('WindowMinimise', [], true)
    }),
    maximizeWindow: guarded('maximizeWindow', true, function () {
      state.isMaximized = true
      return callNative('WindowMaximise', [], true)
    }),
    unmaximizeWindow: guarded('unmaximizeWindow', true, function () {
      state.isMaximized = false
      return callNative('WindowUnmaximise', [], true)
    }),
    toggleWindow: guarded('toggleWindow', false, function () {
      var wasMaximized = state.isMaximized
      state.isMaximized = !wasMaximized
      return callNative(wasMaximized ? 'WindowUnmaximise' : 'WindowMaximise', [], !wasMaximized)
    }),
    closeWindow: guarded('closeWindow', true, function () {
      return callNative('Quit', [], true)
    }),
    toggleWindowTop: guarded('toggleWindowTop', false, function () {
      state.isTop = !state.isTop
      return callNative('WindowSetAlwaysOnTop', [state.isTop], state.isTop)
    }),
    setAlwaysOnTop: guarded(
      'setAlwaysOnTop',
      function (flag) {
        return !!flag
      },
      function (flag) {
        state.isTop = !!flag
        return callNative('WindowSetAlwaysOnTop', [state.isTop], state.isTop)
      },
    ),
    isWindowMaximized: guarded('isWindowMaximized', false, function () {
      var member = nativeMember('WindowIsMaximised')
      return member ? Promise.resolve(member()).then(Boolean) : false
    }),
    isWindowMinimized: guarded('isWindowMinimized', false, function () {
      var member = nativeMember('WindowIsMinimised')
      return member ? Promise.resolve(member()).then(Boolean) : false
    }),
  }

  function notesOf(release) {
    var notes = release ? release.notes : undefined
    if (Array.isArray(notes)) {
      return notes.filter(function (line) {
        return line !== '' && line != null
      })
    }
    if (typeof notes === 'string') {
      return notes
        .split(/\r?\n/)
        .map(function (line) {
          return line.trim()
        })
        .filter(function (line) {
          return line !== ''
        })
    }
    return []
  }

  function mapCheckUpdate(answer) {
    var message = (answer && answer.message) || ''
    if (!answer || !answer.ok || !answer.updateInfo) {
      return { ok: !!(answer && answer.ok), updateInfo: null, message: message }
    }
    var release = answer.updateInfo
    return {
      ok: true,
      updateInfo: release,
      message: message,
      notes: notesOf(release),
      pub_date: release.publishedAt || '',
      platforms: { 'windows-x86_64': { url: '' } },
    }
  }

  function subscribeUpdate(type) {
    return function (callback) {
      var pair = { type: type, callback: callback }
      state.updateSubscriptions.push(pair)
      return function () {
        var index = state.updateSubscriptions.indexOf(pair)
        if (index >= 0) state.updateSubscriptions.splice(index, 1)
      }
    }
  }

  var appFunctions = {
    getSystemInfo: guarded('getSystemInfo', null, function () {
      return appService()
        .GetSystemInfo()
        .then(function (info) {
          var copy = Object.assign({}, info)
          copy.appVersion = (info && info.appVersion) || state.appVersion
          copy.appId = state.appId
          return copy
        })
    }),
    openFolder: guarded('openFolder', false, function (path) {
      var url = 'file://' + String(path == null ? '' : path).replace(/\\/g, '/')
      return callNative('BrowserOpenURL', [url], false).then(function () {
        return !!nativeMember('BrowserOpenURL')
      })
    }),
    openURL: guarded('openURL', false, function (address) {
      return callNative('BrowserOpenURL', [address], false).then(function () {
        return !!nativeMember('BrowserOpenURL')
      })
    }),
    checkUpdate: guarded('checkUpdate', unsupported, function () {
      return appService().CheckUpdate().then(mapCheckUpdate)
    }),
    downloadUpdate: guarded('downloadUpdate', unsupported, function () {
      return appService().DownloadUpdate()
    }),
    quitAndInstall: guarded('quitAndInstall', false, function () {
      return appService()
        .QuitAndInstall()
        .then(function (answer) {
          return !!(answer && answer.ok === true)
        })
    }),
    onUpdateChecking: subscribeUpdate('update-checking'),
    onUpdateAvailable: subscribeUpdate('update-available'),
    onUpdateNotAvailable: subscribeUpdate('update-not-available'),
    onUpdateError: subscribeUpdate('update-error'),
    onUpdateDownloadProgress: subscribeUpdate('update-download-progress'),
    onUpdateDownloaded: subscribeUpdate('update-downloaded'),
    setReminderEnabled: function (flag) {
      state.reminderEnabled = !!flag
      return Promise.resolve(state.reminderEnabled)
    },
    onQuickAdd: function (callback) {
      state.quickAdd.push(callback)
      return function () {
        var index = state.quickAdd.indexOf(callback)
        if (index >= 0) state.quickAdd.splice(index, 1)
      }
    },
    openWindow: function () {
      return Promise.resolve(false)
    },
  }

  function notify(title, body) {
    return callNative('Notification', [{ title: title == null ? '' : String(title), body: body == null ? '' : String(body) }], true)
  }

  var notificationFunctions = {
    show: guarded('show', true, function (message) {
      var m = message || {}
      return notify(m.title, m.body)
    }),
    showSuccess: guarded('showSuccess', true, notify),
    showError: guarded('showError', true, notify),
    showWarning: guarded('showWarning', true, notify),
    isSupported: function () {
      return Promise.resolve(true)
    },
  }

  var api = Object.assign({}, windowFunctions, appFunctions)
  window.api = api
  window.electronAPI = api
  window.appAPI = appFunctions
  window.notificationAPI = notificationFunctions

  window.addEventListener('keydown', function (event) {
    if (!event.ctrlKey || !event.shiftKey || (event.key !== 'a' && event.key !== 'A')) return
    event.preventDefault()
    state.quickAdd.slice().forEach(function (callback) {
      try {
        callback(event)
      } catch (error) {
        console.warn('[host-bridge] 快速添加回调失败', error)
      }
    })
  })

  function becomeReady() {
    state.ready = true
    var eventsOn = nativeMember('EventsOn')
    if (eventsOn) {
      ;['update-available', 'update-download-progress', 'update-downloaded', 'update-error'].forEach(function (type) {
        eventsOn(type, function (payload) {
          state.updateSubscriptions.slice().forEach(function (pair) {
            if (pair.type !== type) return
            try {
              pair.callback(payload)
            } catch (error) {
              console.warn('[host-bridge] 更新事件回调失败', error)
            }
          })
        })
      })
    }
    appFunctions.getSystemInfo().then(
      function (info) {
        if (!info) return
        if (info.appVersion) state.appVersion = info.appVersion
        if (info.appId) state.appId = info.appId
      },
      function () {},
    )
  }

  var started = Date.now()
  ;(function poll() {
    if (appService()) return becomeReady()
    if (Date.now() - started >= READY_LIMIT_MS) {
      console.warn('[host-bridge] 宿主绑定未就绪，桥接函数将返回默认值')
      return
    }
    setTimeout(poll, READY_POLL_MS)
  })()
})()
