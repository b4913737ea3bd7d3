/*
 * Picks a content type for a file from its name or, failing that, from its leading bytes.
 * ContentTypeFor asks ContentTypeForExtension first; the empty string it returns for an unlisted
 * extension is the signal to call SniffContentType, which falls back to plain text or a generic
 * binary type. No state is kept between calls.
 */
#include "shell/content_type.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace korvane::shell {

std::string ContentTypeForExtension(std::string_view path) {
  // Keys must be lower case and without the dot, because the extension is lowered and then
  // compared exactly. The array size has to grow with the list.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 28> kTable{{
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"txt", "text/plain; charset=utf-8"},
      {"xml", "text/xml; charset=utf-8"},
      {"csv", "text/csv; charset=utf-8"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"bmp", "image/bmp"},
      {"webp", "image/webp"},
      {"svg", "image/svg+xml"},
      {"ico", "image/vnd.microsoft.icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"wasm", "application/wasm"},
      {"pdf", "application/pdf"},
      {"zip", "application/zip"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"xls", "application/vnd.ms-excel"},
      {"wav", "audio/wav"},
  }};
  // Cutting off the folders first keeps their dots from counting: "v1.2/readme" has no extension.
  // Of several dots in the name the last one decides, so "a.tar.zip" is looked up as "zip".
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return "";
  std::string ext(name.substr(dot + 1));
  // The unsigned char parameter matters: tolower is undefined for negative char values, which
  // non-ASCII bytes can be.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [e, type] : kTable)
    if (e == ext) return std::string(type);
  return "";
}

static bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string SniffContentType(std::string_view content) {
  std::string_view head = content.substr(0, 512);
  if (StartsWith(head, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (StartsWith(head, "GIF87a") || StartsWith(head, "GIF89a")) return "image/gif";
  if (StartsWith(head, "\xff\xd8\xff")) return "image/jpeg";
  if (StartsWith(head, "BM")) return "image/bmp";
  if (StartsWith(head, "RIFF") && head.substr(8, 4) == "WEBP") return "image/webp";
  // The explicit length is needed because a plain literal would end at its first zero byte,
  // leaving an empty prefix that matches everything.
  if (StartsWith(head, std::string_view("\0\0\1\0", 4))) return "image/x-icon";
  if (StartsWith(head, "%PDF-")) return "application/pdf";
  if (StartsWith(head, "wOFF")) return "font/woff";
  if (StartsWith(head, "wOF2")) return "font/woff2";
  if (StartsWith(head, "OTTO")) return "font/otf";
  if (StartsWith(head, std::string_view("\0\1\0\0", 4))) return "font/ttf";
  if (StartsWith(head, "PK\x03\x04")) return "application/zip";
  // A UTF-8 byte order mark would otherwise stand before the first tag and hide it from the markup
  // checks.
  if (StartsWith(head, "\xef\xbb\xbf")) head.remove_prefix(3);
  auto first = head.find_first_not_of(" \t\r\n\f");
  if (first != std::string_view::npos) {
    // 14 characters are just enough for "<!doctype html", the longest start compared below.
    std::string start(head.substr(first, 14));
    std::transform(start.begin(), start.end(), start.begin(), [](unsigned char c) { return std::tolower(c); });
    if (StartsWith(start, "<!doctype html") || StartsWith(start, "<html") || StartsWith(start, "<head") ||
        StartsWith(start, "<body") || StartsWith(start, "<script"))
      return "text/html; charset=utf-8";
    if (StartsWith(start, "<?xml")) return "text/xml; charset=utf-8";
  }
  // Control bytes other than tab, line feed, carriage return, form feed and escape mean binary.
  // Bytes from 0x80 up do not, so UTF-8 text stays text. Empty content has no such byte and
  // becomes plain text.
  bool binary = std::any_of(head.begin(), head.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f' && u != 0x1b;
  });
  return binary ? "application/octet-stream" : "text/plain; charset=utf-8";
}

std::string ContentTypeFor(std::string_view path, std::string_view content) {
  // A listed extension wins even when the content says otherwise: PNG bytes named "a.txt" are
  // plain text.
  std::string type = ContentTypeForExtension(path);
  return type.empty() ? SniffContentType(content) : type;
}

}  // namespace korvane::shell
