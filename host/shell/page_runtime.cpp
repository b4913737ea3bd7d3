/*
 * Builds the page's script from the dispatcher's method tables and the backend's channel. In the
 * page, a stub numbers its call, keeps the promise's callbacks under that id and posts JSON text;
 * the listener uses the reply's id to settle the right promise, whatever order replies come in.
 */
#include "shell/page_runtime.h"

#include <nlohmann/json.hpp>

namespace korvane::shell {

std::string PageRuntimeScript(const Dispatcher& dispatcher, const PageChannel& channel) {
  // Method tables as JSON: {"main":{"App":["Greet",...]}} and ["BrowserOpenURL","Quit"].
  nlohmann::json modules = nlohmann::json::object();
  for (const auto& object : dispatcher.Objects()) {
    // Indexing creates missing entries as null; objects that share module and type add to one
    // list.
    auto& names = modules[object.module][object.type];
    // A type without methods must still become [], since the script calls forEach on it.
    if (names.is_null()) names = nlohmann::json::array();
    for (const auto& m : object.methods) names.push_back(m.name);
  }
  nlohmann::json runtime = nlohmann::json::array();
  for (const auto& m : dispatcher.RuntimeMethods()) runtime.push_back(m.name);

  // The channel's post and listen are pasted in as script, so each must be an expression that
  // yields a function. A first call Greet("Ann") posts
  // {"id":1,"method":"main.App.Greet","args":["Ann"]}. Its entry is stored before posting, so even
  // an immediate reply finds it; a reply with an unknown or already settled id is ignored.
  return R"JS((function () {
  'use strict';
  var post = )JS" +
         channel.post + R"JS(;
  var listen = )JS" +
         channel.listen + R"JS(;
  var pending = new Map();
  var nextId = 1;
  listen(function (text) {
    var reply;
    try { reply = JSON.parse(text); } catch (e) { return; }
    var call = reply && pending.get(reply.id);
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
      post(text);
    });
  }
  function stub(method) { return function () { return invoke(method, arguments); }; }
  var modules = )JS" +
         modules.dump() + R"JS(;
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
  )JS" + runtime.dump() +
         R"JS(.forEach(function (name) { runtime[name] = stub('runtime.' + name); });
  window.runtime = Object.freeze(runtime);
})();
)JS";
}

}  // namespace korvane::shell
