#pragma once
// Request targets and URL paths: parsing, percent-decoding, escaping and lexical cleaning.

#include <optional>
#include <string>
#include <string_view>

namespace korvane::url {

struct Target {
  std::string path;     // decoded path ("" only for an absolute-form target without one)
  std::string rawPath;  // the path as sent, when it differs from the canonical escaping; else ""
  std::string rawQuery;
};

// Parses an origin-form ("/a%20b?q") or absolute-form ("http://host/a?q") request target;
// nullopt when it is malformed (bad escape, neither form).
std::optional<Target> ParseTarget(std::string_view target);

// Decodes %XX escapes; nullopt for a malformed escape.
std::optional<std::string> PercentDecode(std::string_view s);

// Escapes a path for use in a URL: letters, digits, "-_.~$&+,/:;=@" stay, the rest is %XX.
std::string EscapePath(std::string_view path);

// A relative link to `name`: escaped, with "./" in front when the first segment holds a ':'
// (so that it cannot be read as a scheme).
std::string RelativeLink(std::string_view name);

// Lexical cleaning of a '/'-separated path: no doubled slashes, no "." elements, ".." removing
// the element before it (never climbing above the root). "" becomes ".".
std::string CleanPath(std::string_view path);

// The form the router redirects to: rooted, cleaned, and keeping a trailing slash.
std::string CleanRequestPath(std::string_view path);

// Escapes &, <, >, " and ' for HTML text and attributes.
std::string HtmlEscape(std::string_view s);

}  // namespace korvane::url
