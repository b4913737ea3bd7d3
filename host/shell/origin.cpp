/*
 * Decides by comparing text alone which addresses belong to the shell's own origin and which may
 * go to the system browser.
 */
#include "shell/origin.h"

#include <algorithm>
#include <cctype>

namespace korvane::shell {

static bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  // The size test comes first because std::equal reads prefix.size() characters from text.
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

bool IsOfOrigin(std::string_view origin, std::string_view uri) {
  // An empty origin would be a prefix of every address.
  if (origin.empty() || !StartsWithNoCase(uri, origin)) return false;
  if (uri.size() == origin.size()) return true;
  char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

bool IsBrowserOpenable(std::string_view url) {
  std::string_view rest;
  if (StartsWithNoCase(url, "http://")) {
    rest = url.substr(7);
  } else if (StartsWithNoCase(url, "https://")) {
    rest = url.substr(8);
  } else {
    return false;
  }
  // A host must follow, and the address must hold no control characters or blanks.
  if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') return false;
  return std::none_of(url.begin(), url.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f;
  });
}

}  // namespace korvane::shell
