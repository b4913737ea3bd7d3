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
// The exit status the run asks for: 0 once the window has closed, kEngineFailureExitStatus
// (shell/engine_failure.h) after the engine's process died and its error box was closed. The
// caller ends the process without destructors: calls may still be running on other threads.
Result<int> Run(Engine& engine, Settings& settings);

}  // namespace korvane::shell
