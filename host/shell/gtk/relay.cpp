/*
 * Generates the JavaScript for both ends of the page channel. A call goes from the runtime as a
 * DOM event to the relay, which posts its text to the host; a reply enters through the delivery
 * function and returns as a second event.
 */
#include "shell/gtk/relay.h"

#include <nlohmann/json.hpp>

namespace korvane::shell::gtk {

namespace {

// Both ends splice in these constants, so the names cannot drift apart.
constexpr std::string_view kCallEvent = "korvane-shell:call";
constexpr std::string_view kReplyEvent = "korvane-shell:reply";

// A JSON string literal is valid script.
std::string Quote(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

}  // namespace

PageChannel RelayChannel() {
  return {
      "function (text) { document.dispatchEvent(new CustomEvent(" + Quote(kCallEvent) + ", { detail: text })); }",
      "function (receive) { document.addEventListener(" + Quote(kReplyEvent) +
          ", function (event) { if (typeof event.detail === 'string') receive(event.detail); }); }",
  };
}

std::string RelayScript() {
  // Each ")JS" closes a raw string, so its parenthesis is not part of the script.
  return R"JS((function () {
  'use strict';
  var doc = document;
  var handler = window.webkit.messageHandlers[)JS" +
         Quote(kMessageHandler) + R"JS(];
  doc.addEventListener()JS" +
         Quote(kCallEvent) + R"JS(, function (event) {
    if (typeof event.detail === 'string') handler.postMessage(event.detail);
  });
  window.__korvaneDeliver = function (text) {
    doc.dispatchEvent(new CustomEvent()JS" +
         Quote(kReplyEvent) + R"JS(, { detail: text }));
  };
})();
)JS";
}

std::string DeliverScript(std::string_view message) {
  return "if (typeof window.__korvaneDeliver === 'function') window.__korvaneDeliver(" + Quote(message) + ");";
}

}  // namespace korvane::shell::gtk
