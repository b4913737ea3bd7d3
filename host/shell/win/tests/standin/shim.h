#pragma once
// The page side of the stand-in, run in every document before the page's own scripts:
// `chrome.webview` over the DevTools binding (in frames too, as WebView2 offers it there), the
// and the delivery of the host's messages to the top-level document.

namespace standin {

constexpr const char* kBinding = "__korvaneStandinPost";
constexpr const char* kDeliver = "__korvaneStandinDeliver";

constexpr const char* kShim = R"JS((() => {
  const post = window.__korvaneStandinPost;
  if (typeof post !== 'function') return;
  const listeners = new Set();
  const webview = {
    postMessage (message) { post(JSON.stringify({ kind: 'message', data: JSON.stringify(message) })) },
    addEventListener (type, listener) { if (type === 'message' && typeof listener === 'function') listeners.add(listener) },
    removeEventListener (type, listener) { if (type === 'message') listeners.delete(listener) }
  };
  if (!window.chrome) window.chrome = {};
  Object.defineProperty(window.chrome, 'webview', { value: webview, enumerable: true });
  if (window !== window.top) return;
  Object.defineProperty(window, '__korvaneStandinDeliver', {
    value: (data) => { for (const listener of [...listeners]) listener(new MessageEvent('message', { data })) }
  });
})();
)JS";

}  // namespace standin
