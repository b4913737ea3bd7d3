#pragma once
// Where the start origin's root lies inside the asset tree, and how a request path on the
// start origin maps to a file of the tree.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {
class AssetTree;
}

namespace korvane::shell {

// `files` in lexical order. The root when it holds "index.html"; otherwise the directory of
// the shortest path whose name ends in "index.html" (the first met among equally short ones).
// "" is the tree's root; nullopt when no path matches.
std::optional<std::string> FindStartRoot(const std::vector<std::string>& files);
std::optional<std::string> FindStartRoot(const AssetTree& tree);

struct StartOriginFile {
  std::string treePath;     // path inside the tree
  std::string contentType;  // from the extension, else from the first bytes
  bool isPage = false;      // a directory's page ("/", ".../", ".../index.html")
};

// `requestPath` as the engine reports it (percent-escapes allowed); `root` from FindStartRoot.
// nullopt for a missing file or a path that does not decode cleanly.
std::optional<StartOriginFile> ResolveStartOriginPath(const AssetTree& tree, std::string_view root,
                                                      std::string_view requestPath);

// Percent-decodes; nullopt for a broken escape or an encoded NUL or slash.
std::optional<std::string> PercentDecodePath(std::string_view path);

}  // namespace korvane::shell
