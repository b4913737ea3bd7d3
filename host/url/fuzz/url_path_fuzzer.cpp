// Request targets through parsing and path cleaning. A cleaned path must never climb above its
// root, cleaning must be idempotent, and escaping must round-trip through decoding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/url_path.h"

namespace {

using namespace korvane::url;

void Require(bool ok) {
  if (!ok) std::abort();
}

// A rooted clean path: "/" or "/a/b", with no empty, "." or ".." element.
bool IsRootedClean(std::string_view p) {
  if (p == "/") return true;
  if (p.empty() || p[0] != '/' || p.back() == '/') return false;
  std::size_t i = 1;
  while (i <= p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    const std::string_view elem = p.substr(i, j - i);
    if (elem.empty() || elem == "." || elem == "..") return false;
    i = j + 1;
  }
  return true;
}

void CheckCleaning(std::string_view path) {
  const std::string rooted = CleanPath("/" + std::string(path));
  Require(IsRootedClean(rooted));
  Require(CleanPath(rooted) == rooted);

  // A relative path keeps its leading ".." (a caller joins it to nothing), and only those.
  const std::string relative = CleanPath(path);
  Require(CleanPath(relative) == relative);
  if (!path.empty() && path[0] == '/') Require(relative == rooted);

  const std::string request = CleanRequestPath(path);
  Require(!request.empty() && request[0] == '/');
  Require(CleanRequestPath(request) == request);
  const bool slash = request.size() > 1 && request.back() == '/';
  Require(IsRootedClean(slash ? request.substr(0, request.size() - 1) : request));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  CheckCleaning(input);

  const std::string escaped = EscapePath(input);
  Require(PercentDecode(escaped) == std::string(input));
  // Only the characters a path may carry as they are, and escapes.
  Require(escaped.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.~$&+,/:;=@%") ==
          std::string::npos);
  const std::string link = RelativeLink(input);
  const auto colon = link.find(':');
  Require(colon == std::string::npos || link.find('/') < colon);

  const std::string html = HtmlEscape(input);
  Require(html.find_first_of("<>\"'") == std::string::npos);

  if (auto target = ParseTarget(input)) {
    CheckCleaning(target->path);
    // The raw spelling is kept only when it differs from the canonical one, and means the same.
    if (!target->rawPath.empty()) {
      Require(target->rawPath != EscapePath(target->path));
      Require(PercentDecode(target->rawPath) == target->path);
    }
    if (!input.empty() && input[0] == '/') Require(!target->path.empty() && target->path[0] == '/');
  }
  return 0;
}
