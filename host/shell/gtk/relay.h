#pragma once
// The page channel on WebKitGTK.
//
// WebKitGTK cannot tell which frame posted a script message, and a handler in the page's own
// world stays reachable from frames and from later pages of any origin. So the handler lives
// in a private script world whose only script is the relay, injected into top-level documents
// of the start origin alone. The core's page runtime (page world) hands calls to the relay as
// DOM events on its document; replies come back by evaluating DeliverScript in the private
// world. Frames and pages of other origins have no relay, hence no way to the host.

#include <string>
#include <string_view>

#include "shell/engine.h"

namespace korvane::shell::gtk {

inline constexpr const char* kPrivateWorld = "korvane-shell";
inline constexpr const char* kMessageHandler = "korvaneShell";

// The runtime's side of the channel: DOM events on the document.
PageChannel RelayChannel();
// Private world: forwards call events to the message handler and defines the delivery function.
std::string RelayScript();
// Private world: hands one message to the runtime; pages without the relay ignore it.
std::string DeliverScript(std::string_view message);

}  // namespace korvane::shell::gtk
