#pragma once
// The local server of the label program, as every entry starts it: the asset tree's
// "frontend/src" under "/" and the working directory's folder "file" under "/file/", on port
// 1314.

#include "assets/asset_tree.h"
#include "shell/result.h"

namespace korvane::program {

// Starts the server on a thread of its own and returns once it listens, so that nothing is
// said or shown by a copy that cannot have the port. `tree` must live as long as the process.
shell::Status StartLocalServer(const AssetTree& tree);

}  // namespace korvane::program
