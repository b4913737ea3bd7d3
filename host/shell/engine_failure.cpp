/*
 * Logs why the engine ended before opening the modal box, so the reason is recorded even if the
 * box fails; ending the run is left to the caller.
 */
#include "shell/engine_failure.h"

#include <string>

#include "log/logger.h"

namespace korvane::shell {

void ReportEngineFailure(Engine& engine, std::string_view reason, std::string_view message) {
  log::Print("the web view's process ended: " + std::string(reason));
  MessageDialogOptions box;
  box.type = MessageDialogOptions::Type::Error;
  box.title = "Error";
  box.message = std::string(message);
  if (auto shown = engine.ShowMessageBox(box); !shown) log::Print("the error box could not be shown: " + shown.error());
}

}  // namespace korvane::shell
