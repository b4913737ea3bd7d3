#pragma once
// The scripts the shell puts into its own pages.
//
// Two script worlds take part. The page runtime runs in the page's own world: it defines
// window.go.<module>.<Type>.<Method> and window.runtime, and turns each call into a DOM event
// on the document. The relay runs in a private world that page script cannot enter; only it
// can reach the host's message handler, and the engine injects it into top-level documents of
// the start origin alone. Frames and pages of other origins therefore have no way to the host.

#include <string>
#include <string_view>

#include "shell/binding.h"

namespace korvane::shell {

inline constexpr const char* kPrivateWorld = "korvane-shell";
inline constexpr const char* kMessageHandler = "korvaneShell";

// Page world: the bound objects and the runtime, each method returning a promise.
std::string PageRuntimeScript(const Dispatcher& dispatcher);
// Private world: forwards calls to the host and replies back to the page.
std::string RelayScript();
// Page world, for engines whose only bridge is window.chrome.webview (WebView2): forwards calls
// with postMessage and hands the host's messages to the page runtime as replies. The backend
// injects it only into top-level documents of the start origin and checks each message's source.
std::string PostMessageRelayScript();
// Private world: hands one reply (JSON text from Dispatcher::HandleMessage) to the page.
std::string DeliverReplyScript(std::string_view replyJson);

}  // namespace korvane::shell
