#include "shell/start_page.h"

#include "assets/asset_tree.h"
#include "mime/mime_types.h"
#include "url/url_path.h"

namespace korvane::shell {

std::optional<std::string> FindStartRoot(const std::vector<std::string>& files) {
  std::optional<std::string> best;
  for (const auto& path : files) {
    if (path == "index.html") return std::string();
    std::string_view name = path;
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
    if (!name.ends_with("index.html")) continue;
    if (!best || path.size() < best->size()) best = path;
  }
  if (!best) return std::nullopt;
  auto slash = best->rfind('/');
  return slash == std::string::npos ? std::string() : best->substr(0, slash);
}

std::optional<std::string> FindStartRoot(const AssetTree& tree) { return FindStartRoot(tree.Files()); }

std::optional<std::string> PercentDecodePath(std::string_view path) {
  // An escaped slash or NUL would let one segment pose as two; refuse it.
  for (std::size_t at = path.find('%'); at != std::string_view::npos; at = path.find('%', at + 1)) {
    const std::string_view escape = path.substr(at + 1, 2);
    if (escape == "2F" || escape == "2f" || escape == "00") return std::nullopt;
  }
  return url::PercentDecode(path);
}

namespace {

// The request path's segments below `root`; "." is dropped and ".." never climbs above `root`.
std::string JoinBelowRoot(std::string_view root, std::string_view decodedPath) {
  // Cleaned as a rooted path, so ".." stops at the root.
  std::string rooted = "/";
  rooted += decodedPath;
  const std::string below = url::CleanPath(rooted).substr(1);
  if (root.empty() || below.empty()) return root.empty() ? below : std::string(root);
  return std::string(root) + "/" + below;
}

}  // namespace

std::optional<StartOriginFile> ResolveStartOriginPath(const AssetTree& tree, std::string_view root,
                                                      std::string_view requestPath) {
  auto decoded = PercentDecodePath(requestPath);
  if (!decoded) return std::nullopt;
  // A trailing slash marks a directory page.
  const bool endsInSlash = decoded->empty() || decoded->back() == '/';
  std::string path = JoinBelowRoot(root, *decoded);

  auto entry = tree.Stat(path);
  bool isPage = endsInSlash || (entry && entry->isDir);
  if (isPage) {
    if (entry && !entry->isDir) return std::nullopt;  // "file.txt/" names no directory
    path = path.empty() ? "index.html" : path + "/index.html";
  } else {
    std::string_view name = path;
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
    isPage = name == "index.html";
  }
  auto content = tree.Open(path);
  if (!content) return std::nullopt;
  return StartOriginFile{path, mime::ContentTypeFor(path, *content), isPage};
}

}  // namespace korvane::shell
