#pragma once
// The local server of the label program, as every entry starts it: the asset tree's
// "frontend/src" under "/" and the working directory's folder "file" under "/file/", on port
// 1314.

#include <functional>
#include <string>

#include "assets/asset_tree.h"
#include "base/result.h"

namespace korvane::program {

// Starts the server on a thread of its own and returns once it listens, or with why it cannot,
// so that nothing is said or shown by a copy that cannot have the port. When serving ends later,
// `ended` is called on the server thread with why: the entry decides what becomes of the
// program. `tree` must live as long as the process.
Status StartLocalServer(const AssetTree& tree, std::function<void(const std::string& why)> ended);

}  // namespace korvane::program
