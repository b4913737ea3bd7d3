#include "shell/engine_failure.h"

#include <cstdio>
#include <cstdlib>

#include "log/logger.h"

namespace korvane::shell {

void EndAfterEngineFailure(Engine& engine, std::string_view reason, std::string_view message) {
  log::Print("the web view's process ended: " + std::string(reason));
  MessageDialogOptions box;
  box.type = MessageDialogOptions::Type::Error;
  box.title = "Error";
  box.message = std::string(message);
  if (auto shown = engine.ShowMessageBox(box); !shown) log::Print("the error box could not be shown: " + shown.error());
  // Other threads may still be inside bound methods; end without running destructors under them.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(kEngineFailureExitStatus);
}

}  // namespace korvane::shell
