#pragma once
// The shell's run, the same on every backend: checks the engine, finds the start page, opens
// the window on the start origin with the page runtime, calls the application's hooks and
// blocks in the engine's loop until the window has closed.

#include "shell/engine.h"
#include "base/result.h"
#include "shell/settings.h"

namespace korvane::shell {

// Call on the thread that is to become the UI thread. `engine` and `settings` must outlive
// the process's remaining threads (calls still running when the loop ends keep using them).
Status Run(Engine& engine, Settings& settings);

}  // namespace korvane::shell
