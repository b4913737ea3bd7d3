#pragma once
// The local server of the label program, as every entry starts it: the asset tree's front-end
// folder (kFrontEndFolder) under "/" and the working directory's folder "file" under "/file/", on
// port 1314; and the way an entry ends the program that serves it.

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

// Ends the process at once with `status`, its output flushed. The server thread and any call still
// running are cut, not drained: static destructors would tear the asset tree down under them.
[[noreturn]] void EndProgram(int status);

// StartLocalServer as the entries use it: the program is nothing without its server, so a server
// that cannot listen, or stops serving later, ends the program with status 1 after logging why.
void StartLocalServerOrEnd(const AssetTree& tree);

}  // namespace korvane::program
