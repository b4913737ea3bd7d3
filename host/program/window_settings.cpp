/*
 * Fills the settings of the window in one go; the hooks hold app by reference and assets holds the
 * address of tree, so nothing here keeps either alive.
 */
#include "program/window_settings.h"

namespace korvane::program {

shell::Settings WindowSettings(App& app, const AssetTree& tree) {
  shell::Settings settings;
  settings.title = "岚朔物联RFID标签打印程序";
  settings.width = 1024;
  settings.height = 768;
  // The minimum equals the starting size, so the window can grow but not shrink below it.
  settings.minWidth = 1024;
  settings.minHeight = 768;
  settings.background = {255, 255, 255, 255};
  settings.hooks.startup = [&app](shell::Window& w) { app.startup(w); };
  settings.hooks.domReady = [&app](shell::Window& w) { app.domReady(w); };
  settings.hooks.beforeClose = [&app](shell::Window& w) { return app.beforeClose(w); };
  settings.hooks.shutdown = [&app](shell::Window& w) { app.shutdown(w); };
  settings.bindings.Bind(BindApp(app));
  settings.assets = &tree;
  return settings;
}

}  // namespace korvane::program
