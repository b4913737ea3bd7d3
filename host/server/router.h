#pragma once
// The request router of the local server, as plain code from request to response:
//   "/file/..."  -> the disk folder `fileRoot` (prefix "/file/" removed)
//   "/file"      -> 301 "/file/"
//   paths with ".", ".." or doubled slashes -> 301 to the cleaned path
//   anything else -> the asset subtree (prefix "/" removed)
// A request that names a host other than the machine's own is answered 421 (see web_safety.h).

#include <filesystem>

#include "assets/asset_tree.h"
#include "net/http_server.h"

namespace korvane::server {

// `subtree` is the asset tree below its front-end folder (kFrontEndFolder); `fileRoot` is resolved against the working
// directory at each request.
net::Handler MakeHandler(const AssetTree& subtree, std::filesystem::path fileRoot);

}  // namespace korvane::server
