// Landing page script. The label application lives on the local server, not on the window's
// start origin, so every way out of this page names its absolute address.
/* exported App, wsBrowserOpenURL, wsQuit -- no control calls these two; kept for script run in the page */
var PRINT_PAGE_URL = 'http://127.0.0.1:1314/print.html'

// The host's bound application object, published by the desktop shell before this script runs;
// kept at hand for script run in the page, absent in a plain browser.
var App = window.go && window.go.main ? window.go.main.App : undefined

// The desktop shell's page runtime; absent when the page is opened in a plain browser.
function shellRuntime () {
  return window.runtime && typeof window.runtime === 'object' ? window.runtime : null
}

function callRuntime (name, args) {
  var runtime = shellRuntime()
  if (!runtime || typeof runtime[name] !== 'function') return
  try {
    var result = runtime[name].apply(runtime, args)
    if (result && typeof result.catch === 'function') {
      result.catch(function (err) { console.error(name + ' failed:', err) })
    }
  } catch (err) {
    console.error(name + ' failed:', err)
  }
}

// Opens the label application in this window (an ordinary navigation with a history entry).
function wsOpenURL () {
  window.location.href = PRINT_PAGE_URL
}

// Opens the label application in the system's default browser.
function wsBrowserOpenURL () {
  callRuntime('BrowserOpenURL', [PRINT_PAGE_URL])
}

// Quits the application.
function wsQuit () {
  callRuntime('Quit', [])
}

document.getElementById('enter').addEventListener('click', wsOpenURL)
