#include "core/origin_policy.h"

#include <algorithm>
#include <cctype>

namespace korvane::print {

std::optional<std::string> NormalizeOrigin(std::string_view origin) {
  std::string text(origin);
  if (!text.empty() && text.back() == '/') text.pop_back();
  auto scheme = text.find("://");
  if (scheme == std::string::npos || scheme == 0 || scheme + 3 >= text.size()) return std::nullopt;
  if (text.find_first_of("/?#@ ", scheme + 3) != std::string::npos) return std::nullopt;
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

OriginPolicy::OriginPolicy(const std::vector<std::string>& extraOrigins) : origins_(kDefaultOrigins) {
  for (const auto& origin : extraOrigins) {
    auto normalized = NormalizeOrigin(origin);
    if (normalized && std::find(origins_.begin(), origins_.end(), *normalized) == origins_.end())
      origins_.push_back(*std::move(normalized));
  }
}

bool OriginPolicy::Allows(std::string_view origin) const {
  // A request's Origin never has a trailing slash or path; anything else is not an origin.
  if (origin.empty() || origin.back() == '/') return false;
  auto normalized = NormalizeOrigin(origin);
  return normalized && std::find(origins_.begin(), origins_.end(), *normalized) != origins_.end();
}

}  // namespace korvane::print
