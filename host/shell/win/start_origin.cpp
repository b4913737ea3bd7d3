#include "shell/win/start_origin.h"

#include <algorithm>
#include <cctype>

namespace korvane::shell::win {

bool IsStartOrigin(std::string_view uri) {
  if (uri.size() < kStartOrigin.size() ||
      !std::equal(kStartOrigin.begin(), kStartOrigin.end(), uri.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
      }))
    return false;
  if (uri.size() == kStartOrigin.size()) return true;
  const char next = uri[kStartOrigin.size()];
  return next == '/' || next == '?' || next == '#';
}

std::optional<std::string> StartOriginPath(std::string_view uri) {
  if (!IsStartOrigin(uri)) return std::nullopt;
  std::string_view rest = uri.substr(kStartOrigin.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty()) return std::string("/");
  return std::string(rest);
}

}  // namespace korvane::shell::win
