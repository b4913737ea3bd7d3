#pragma once
// What a file dialog answered with, as paths for the page.

#include <shobjidl.h>

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace korvane::shell::win {

// The item's file-system path in UTF-8; nullopt when it has none, or none that is well-formed
// UTF-16 (NTFS names may hold lone surrogates): such an item counts as not chosen.
std::optional<std::string> ChosenPath(IShellItem* item);

// The paths of the chosen items in their order, those without one left out; an error only when
// the array cannot be read.
Result<std::vector<std::string>> ChosenPaths(IShellItemArray* items);

}  // namespace korvane::shell::win
