#pragma once
// When the engine's own process has died under the window: the page is gone and cannot come
// back, so the operator is told to restart and the run ends with a status of its own.

#include <string_view>

#include "shell/engine.h"

namespace korvane::shell {

// The exit status after the engine's failure. -1: 255 as a Linux exit status, 0xFFFFFFFF on
// Windows.
inline constexpr int kEngineFailureExitStatus = -1;

// UI thread. Logs `reason` and shows `message` in a modal error box titled "Error"; returns once
// the box is closed (or could not be shown).
void ReportEngineFailure(Engine& engine, std::string_view reason, std::string_view message);

}  // namespace korvane::shell
