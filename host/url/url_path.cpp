/*
 * Splits request targets into path and query and converts paths between their raw, decoded,
 * escaped and cleaned spellings. ParseTarget strips the scheme and authority if present, then
 * ParsePathAndQuery decodes the path and compares its re-escaped form with what was sent. Parsing
 * does not clean, so a decoded path can still hold ".." until CleanPath or CleanRequestPath is
 * applied. All functions work on bytes and keep no state.
 */
#include "url/url_path.h"

#include <vector>

namespace korvane::url {
namespace {

// Returns -1 for a character that is not a hex digit, which PercentDecode tests for.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool StaysUnescaped(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '@':
      return true;
    default:
      return false;
  }
}

std::optional<Target> ParsePathAndQuery(std::string_view rest) {
  Target t;
  std::string_view rawPath = rest;
  // Only the first '?' separates: "/a?b?c" gives the query "b?c". The query is stored undecoded.
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    rawPath = rest.substr(0, q);
    t.rawQuery = std::string(rest.substr(q + 1));
  }
  auto decoded = PercentDecode(rawPath);
  if (!decoded) return std::nullopt;
  t.path = std::move(*decoded);
  // "/a%20b" escapes back to itself, so rawPath stays empty; "/a%2Fb" decodes to "/a/b", which
  // escapes differently, so the sent spelling is kept.
  if (EscapePath(t.path) != rawPath) t.rawPath = std::string(rawPath);
  return t;
}

}  // namespace

std::optional<std::string> PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // Both digits must lie inside the input: for "%41", 0 + 2 is below the size 3, while "%4" has
    // size 2 and is rejected.
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

std::string EscapePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  // Unsigned bytes keep the table index in 0 to 15: 0xE6 gives 'E' and '6', where a negative char
  // would index before the table.
  for (unsigned char c : path) {
    if (StaysUnescaped(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string RelativeLink(std::string_view name) {
  std::string link = EscapePath(name);
  const auto colon = name.find(':');
  // "x:y/" gets the prefix, but "a/b:c" does not, because its colon comes after a slash.
  if (colon != std::string_view::npos && name.substr(0, colon).find('/') == std::string_view::npos)
    link.insert(0, "./");
  return link;
}

std::optional<Target> ParseTarget(std::string_view target) {
  if (target.empty()) return std::nullopt;
  if (target[0] == '/') return ParsePathAndQuery(target);
  // Absolute form: scheme "://" authority [path] ["?" query].
  const auto sep = target.find("://");
  // A separator at position 0 would mean an empty scheme.
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  for (std::size_t i = 0; i < sep; ++i) {
    const char c = target[i];
    // A scheme starts with a letter; digits, '+', '-' and '.' are accepted from the second
    // character on.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return std::nullopt;
  }
  std::string_view rest = target.substr(sep + 3);
  const auto pathStart = rest.find_first_of("/?");
  if (pathStart == std::string_view::npos) return Target{};
  return ParsePathAndQuery(rest.substr(pathStart));
}

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  // The kept elements are views into path, used as a stack. "/a/./b/../c//d" pushes a and b, pops
  // b, then pushes c and d, giving "/a/c/d".
  std::vector<std::string_view> parts;
  std::size_t dotdots = 0;  // leading ".." kept in a relative path
  std::size_t i = 0;
  // The bound includes path.size() so that the empty element after a trailing slash is visited; i
  // then becomes size + 1 and the loop ends.
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view elem = path.substr(i, j - i);
    if (elem.empty() || elem == ".") {
      // skip
    } else if (elem == "..") {
      // The first dotdots entries are kept ".." elements, which a later ".." must not remove:
      // "../.." stays as it is. In a rooted path an excess ".." is dropped.
      if (parts.size() > dotdots) {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(elem);
        ++dotdots;
      }
    } else {
      parts.push_back(elem);
    }
    i = j + 1;
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out.push_back('/');
    out.append(parts[k]);
  }
  // A relative path whose elements all cancel, such as "a/..", becomes ".".
  return out.empty() ? "." : out;
}

std::string CleanRequestPath(std::string_view path) {
  if (path.empty()) return "/";
  std::string p;
  if (path[0] != '/') p.push_back('/');
  p.append(path);
  std::string cleaned = CleanPath(p);
  // CleanPath drops the trailing slash, so it is put back, except for the root, where "/a/../"
  // would otherwise become "//".
  if (p.back() == '/' && cleaned != "/") cleaned.push_back('/');
  return cleaned;
}

std::string HtmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // One pass over the input means the '&' of an inserted entity is not escaped again, but input
  // that is already escaped is: "&lt;" becomes "&amp;lt;".
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace korvane::url
