#include "shell/start_page.h"

#include "assets/asset_tree.h"
#include "mime/mime_types.h"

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

static int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> PercentDecodePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      out.push_back(path[i]);
      continue;
    }
    if (i + 2 >= path.size()) return std::nullopt;
    int hi = HexValue(path[i + 1]), lo = HexValue(path[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    char c = static_cast<char>(hi * 16 + lo);
    // An escaped slash or NUL would let one segment pose as two; refuse it.
    if (c == '/' || c == '\0') return std::nullopt;
    out.push_back(c);
    i += 2;
  }
  return out;
}

std::string JoinBelowRoot(std::string_view root, std::string_view decodedPath, bool* endsInSlash) {
  std::vector<std::string_view> segments;
  size_t pos = 0;
  while (pos <= decodedPath.size()) {
    size_t next = decodedPath.find('/', pos);
    if (next == std::string_view::npos) next = decodedPath.size();
    std::string_view segment = decodedPath.substr(pos, next - pos);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    pos = next + 1;
  }
  if (endsInSlash) *endsInSlash = decodedPath.empty() || decodedPath.back() == '/';
  std::string joined(root);
  for (auto segment : segments) {
    if (!joined.empty()) joined.push_back('/');
    joined.append(segment);
  }
  return joined;
}

std::optional<StartOriginFile> ResolveStartOriginPath(const AssetTree& tree, std::string_view root,
                                                      std::string_view requestPath) {
  auto decoded = PercentDecodePath(requestPath);
  if (!decoded) return std::nullopt;
  bool endsInSlash = false;
  std::string path = JoinBelowRoot(root, *decoded, &endsInSlash);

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
