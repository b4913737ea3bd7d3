#pragma once
// The user's temporary folder, whatever the length of its path.

#include <string>

#include "base/result.h"

namespace korvane::shell::win {

// The folder with its trailing backslash (GetTempPathW), or the system's reason why not.
Result<std::wstring> TempFolder();

}  // namespace korvane::shell::win
