// The Windows entry: starts the local server on a thread of its own, then runs the window until
// it is closed. Reads no arguments; logs to standard error (a file or pipe when one is given,
// since a GUI-subsystem program has no console).

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/app.h"
#include "assets/asset_tree.h"
#include "log/logger.h"
#include "server/server.h"
#include "shell/win/run.h"

int main() {
  static const korvane::AssetTree& tree = korvane::AssetTree::Embedded();
  static korvane::Server server;
  std::thread([] {
    // Start returns only when the server cannot listen or serve any more.
    korvane::log::Print(server.Start("file", ":1314", "frontend/src", tree).error());
    std::_Exit(1);
  }).detach();

  static auto app = korvane::NewApp();
  korvane::shell::Settings settings;
  settings.title = "岚朔物联RFID标签打印程序";
  settings.width = 1024;
  settings.height = 768;
  settings.minWidth = 1024;
  settings.minHeight = 768;
  settings.background = {255, 255, 255, 255};
  settings.hooks.startup = [](korvane::shell::Window& w) { app->startup(w); };
  settings.hooks.domReady = [](korvane::shell::Window& w) { app->domReady(w); };
  settings.hooks.beforeClose = [](korvane::shell::Window& w) { return app->beforeClose(w); };
  settings.hooks.shutdown = [](korvane::shell::Window& w) { app->shutdown(w); };
  settings.bindings.Bind(korvane::BindApp(*app));
  settings.assets = &tree;

  const auto run = korvane::shell::win::Run(settings);
  if (!run) korvane::log::Print(run.error());
  // Ends at once: the server thread and any call still running are cut, not drained.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(run ? 0 : 1);
}
