#pragma once
// The end of the run when the engine's own process has died under the window: the page is
// gone and cannot come back, so the operator is told to restart and the process ends.

#include <string_view>

#include "shell/engine.h"

namespace korvane::shell {

// -1: 255 as a Linux exit status, 0xFFFFFFFF on Windows.
inline constexpr int kEngineFailureExitStatus = -1;

// UI thread. Logs `reason`, shows `message` in a modal error box titled "Error" and, once the
// box is closed (or could not be shown), ends the process with kEngineFailureExitStatus.
[[noreturn]] void EndAfterEngineFailure(Engine& engine, std::string_view reason, std::string_view message);

}  // namespace korvane::shell
