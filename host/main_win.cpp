// The Windows entry: starts the local server and, once it listens, runs the window until it is
// closed. Reads no arguments; logs to standard error (a file or pipe when one is given, since a
// GUI-subsystem program has no console).

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "assets/asset_tree.h"
#include "log/logger.h"
#include "program/local_server.h"
#include "program/window_settings.h"
#include "shell/win/run.h"

int main() {
  static const korvane::AssetTree& tree = korvane::AssetTree::Embedded();
  // The program is nothing without its server: serving that ends later ends it too.
  const auto serverEnded = [](const std::string& why) {
    korvane::log::Print(why);
    std::_Exit(1);
  };
  if (const auto listening = korvane::program::StartLocalServer(tree, serverEnded); !listening) {
    korvane::log::Print(listening.error());
    std::_Exit(1);
  }

  static auto app = korvane::NewApp();
  korvane::shell::Settings settings = korvane::program::WindowSettings(*app, tree);
  const auto run = korvane::shell::win::Run(settings);
  if (!run) korvane::log::Print(run.error());
  // Ends at once: the server thread and any call still running are cut, not drained.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(run ? *run : 1);
}
