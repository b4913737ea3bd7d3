/*
 * Handles each accepted page message on a detached thread and returns its reply through the UI
 * thread, so replies may arrive in another order than their calls.
 */
#include "shell/page_bridge.h"

#include <thread>

#include "shell/origin.h"

namespace korvane::shell {

PageBridge::PageBridge(Engine& engine, UiThread& ui, const Dispatcher& dispatcher, std::string startOrigin,
                       const std::atomic<bool>& closing)
    : engine_(engine), ui_(ui), dispatcher_(dispatcher), startOrigin_(std::move(startOrigin)), closing_(closing) {}

void PageBridge::Receive(std::string_view sourceUri, std::string message) {
  if (!IsOfOrigin(startOrigin_, sourceUri)) return;
  std::thread([this, message = std::move(message)] {
    std::string reply = dispatcher_.HandleMessage(message);
    ui_.Post([this, reply = std::move(reply)] {
      // Tested when the posted task runs, since closing may begin while the call is being handled.
      if (!closing_) engine_.PostToPage(reply);
    });
  }).detach();
}

}  // namespace korvane::shell
