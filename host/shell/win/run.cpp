#include "shell/win/run.h"

#include "shell/run.h"
#include "shell/win/win_engine.h"

namespace korvane::shell::win {

Result<int> Run(Settings& settings) {
  // Calls still running when the loop ends use the engine; the process ends right after.
  static WinEngine engine;
  return shell::Run(engine, settings);
}

}  // namespace korvane::shell::win
