// The Windows entry: starts the local server and, once it listens, runs the window until it is
// closed. Reads no arguments; logs to standard error (a file or pipe when one is given, since a
// GUI-subsystem program has no console).

#include "app/app.h"
#include "assets/asset_tree.h"
#include "log/logger.h"
#include "program/local_server.h"
#include "program/window_settings.h"
#include "shell/win/run.h"

int main() {
  static const korvane::AssetTree& tree = korvane::AssetTree::Embedded();
  korvane::program::StartLocalServerOrEnd(tree);

  static auto app = korvane::NewApp();
  korvane::shell::Settings settings = korvane::program::WindowSettings(*app, tree);
  const auto run = korvane::shell::win::Run(settings);
  if (!run) korvane::log::Print(run.error());
  korvane::program::EndProgram(run ? *run : 1);
}
