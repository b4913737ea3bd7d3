#include "shell/gtk/run.h"

#include "shell/gtk/gtk_engine.h"
#include "shell/run.h"

namespace korvane::shell::gtk {

Result<int> Run(Settings& settings) {
  // Calls still running when the loop ends use the engine; the process ends right after.
  static GtkEngine engine;
  return shell::Run(engine, settings);
}

}  // namespace korvane::shell::gtk
