/*
 * Builds the scripts that carry page calls to the host and back as DOM events on the document. The
 * page runtime turns a method call into a call event holding JSON text; a relay forwards that text
 * to the host and brings the answer back as a reply event, whose id finds the waiting promise. The
 * relay must be listening before the first call, as a dispatched event is not kept for later
 * listeners.
 */
#include "shell/page_scripts.h"

#include <nlohmann/json.hpp>

namespace korvane::shell {

namespace {

// The runtime and the relays meet only through these two events, so all of them must take the
// names from here.
constexpr std::string_view kCallEvent = "korvane-shell:call";
constexpr std::string_view kReplyEvent = "korvane-shell:reply";

// Gives a quoted, escaped literal that can be pasted into a script; text that is not valid UTF-8
// makes dump() throw.
std::string Quote(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

}  // namespace

std::string PageRuntimeScript(const Dispatcher& dispatcher) {
  // Method tables as JSON: {"main":{"App":["Greet",...]}} and ["BrowserOpenURL","Quit"].
  nlohmann::json modules = nlohmann::json::object();
  for (const auto& object : dispatcher.Objects()) {
    auto& names = modules[object.module][object.type];
    // Keeps a type without methods as [] instead of null, on which the script's forEach would
    // fail.
    if (names.is_null()) names = nlohmann::json::array();
    for (const auto& m : object.methods) names.push_back(m.name);
  }
  nlohmann::json runtime = nlohmann::json::array();
  for (const auto& m : dispatcher.RuntimeMethods()) runtime.push_back(m.name);

  // The words in capitals are placeholders, filled in below. The pending entry is stored before
  // the event is dispatched, because dispatchEvent runs its listeners at once. Arguments that
  // JSON.stringify refuses, such as a cyclic object, reject the promise and leave no entry behind.
  std::string script = R"JS((function () {
  'use strict';
  var doc = document;
  var pending = new Map();
  var nextId = 1;
  doc.addEventListener(REPLY_EVENT, function (event) {
    if (typeof event.detail !== 'string') return;
    var reply;
    try { reply = JSON.parse(event.detail); } catch (e) { return; }
    var call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (typeof reply.error === 'string') call.reject(reply.error);
    else call.resolve(reply.result === undefined ? null : reply.result);
  });
  function invoke(method, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      var text;
      try { text = JSON.stringify({ id: id, method: method, args: Array.prototype.slice.call(args) }); }
      catch (e) { reject(method + ': arguments cannot be sent: ' + e.message); return; }
      pending.set(id, { resolve: resolve, reject: reject });
      doc.dispatchEvent(new CustomEvent(CALL_EVENT, { detail: text }));
    });
  }
  function stub(method) { return function () { return invoke(method, arguments); }; }
  var modules = MODULES;
  var go = window.go || {};
  Object.keys(modules).forEach(function (module) {
    go[module] = go[module] || {};
    Object.keys(modules[module]).forEach(function (type) {
      var object = {};
      modules[module][type].forEach(function (name) { object[name] = stub(module + '.' + type + '.' + name); });
      go[module][type] = Object.freeze(object);
    });
  });
  window.go = go;
  var runtime = {};
  RUNTIME.forEach(function (name) { runtime[name] = stub('runtime.' + name); });
  window.runtime = Object.freeze(runtime);
})();
)JS";
  // The search goes on behind the inserted value, so a value that contains its own key cannot
  // cause an endless loop.
  auto replace = [&script](std::string_view key, const std::string& value) {
    for (auto pos = script.find(key); pos != std::string::npos; pos = script.find(key, pos + value.size()))
      script.replace(pos, key.size(), value);
  };
  replace("REPLY_EVENT", Quote(kReplyEvent));
  replace("CALL_EVENT", Quote(kCallEvent));
  replace("MODULES", modules.dump());
  replace("RUNTIME", runtime.dump());
  return script;
}

std::string RelayScript() {
  std::string script = R"JS((function () {
  'use strict';
  var doc = document;
  var handler = window.webkit.messageHandlers[HANDLER];
  doc.addEventListener(CALL_EVENT, function (event) {
    if (typeof event.detail === 'string') handler.postMessage(event.detail);
  });
  window.__korvaneDeliver = function (text) {
    doc.dispatchEvent(new CustomEvent(REPLY_EVENT, { detail: text }));
  };
})();
)JS";
  // Fills the single place where the template holds the key; with a key it does not hold,
  // replace() would throw std::out_of_range.
  auto replace = [&script](std::string_view key, const std::string& value) {
    auto pos = script.find(key);
    script.replace(pos, key.size(), value);
  };
  replace("HANDLER", Quote(kMessageHandler));
  replace("CALL_EVENT", Quote(kCallEvent));
  replace("REPLY_EVENT", Quote(kReplyEvent));
  return script;
}

// The script does nothing where window.chrome.webview is absent; elsewhere it passes on only
// strings, in both directions.
std::string PostMessageRelayScript() {
  std::string script = R"JS((function () {
  'use strict';
  var doc = document;
  var webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  doc.addEventListener(CALL_EVENT, function (event) {
    if (typeof event.detail === 'string') webview.postMessage(event.detail);
  });
  webview.addEventListener('message', function (event) {
    if (typeof event.data === 'string') doc.dispatchEvent(new CustomEvent(REPLY_EVENT, { detail: event.data }));
  });
})();
)JS";
  auto replace = [&script](std::string_view key, const std::string& value) {
    auto pos = script.find(key);
    script.replace(pos, key.size(), value);
  };
  replace("CALL_EVENT", Quote(kCallEvent));
  replace("REPLY_EVENT", Quote(kReplyEvent));
  return script;
}

// A reply {"id":1} is passed as the string literal "{\"id\":1}", so the relay receives text, which
// the page runtime then parses.
std::string DeliverReplyScript(std::string_view replyJson) {
  // Quoted as a JSON string literal, which is valid script; a page without the relay
  // (any page off the start origin) ignores it.
  return "if (typeof window.__korvaneDeliver === 'function') window.__korvaneDeliver(" + Quote(replyJson) +
         ");";
}

}  // namespace korvane::shell
