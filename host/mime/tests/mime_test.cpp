/*
 * Checks the content-type lookups one after the other: the extension table, the system's own list,
 * the first bytes, and the function that combines them. Tables of inputs and expected types drive
 * three of the tests, and a mismatch prints the input that caused it. The expectations for .mp3
 * and .csv depend on the machine, so that test is skipped where the list is absent.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "mime/mime_types.h"

using namespace std::string_literals;
using korvane::mime::ContentTypeByExtension;
using korvane::mime::ContentTypeFor;
using korvane::mime::SniffContentType;

TEST(ContentTypes, ByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {".html", "text/html; charset=utf-8"},
      {".HTML", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".png", "image/png"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".svg", "image/svg+xml"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {".no-such-extension", ""},
      {"", ""},
  };
  for (const auto& [ext, type] : cases) EXPECT_EQ(ContentTypeByExtension(ext), type) << ext;
}

TEST(ContentTypes, SystemDatabaseAddsTypes) {
  if (!std::ifstream("/etc/mime.types")) GTEST_SKIP() << "no /etc/mime.types";
  // Not in the built-in table; Debian's media-types lists them.
  EXPECT_EQ(ContentTypeByExtension(".mp3"), "audio/mpeg");
  // A mime.types line holds a bare type and its extensions, so the charset has to come from the
  // lookup.
  EXPECT_EQ(ContentTypeByExtension(".csv"), "text/csv; charset=utf-8");
}

TEST(ContentTypes, Sniffing) {
  // Literals with a zero byte need the s suffix: built from a plain char pointer, the font/ttf
  // sample would stop at its leading zero and become an empty string, which sniffs as text.
  const std::pair<std::string, const char*> cases[] = {
      {"", "text/plain; charset=utf-8"},
      {"plain words\n", "text/plain; charset=utf-8"},
      {"\n <!DOCTYPE html><html>", "text/html; charset=utf-8"},
      {"<HtMl>", "text/html; charset=utf-8"},
      {"<p>para", "text/html; charset=utf-8"},
      {"<pre", "text/plain; charset=utf-8"},  // "<p" must be followed by a space or '>'
      {"<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"%PDF-1.7", "application/pdf"},
      {"\x89PNG\r\n\x1a\n...."s, "image/png"},
      {"\xFF\xD8\xFF\xE0"s, "image/jpeg"},
      {"GIF89a", "image/gif"},
      {"RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"wOF2....", "font/woff2"},
      {"\x00\x01\x00\x00\x00\x10"s, "font/ttf"},
      {"PK\x03\x04"s, "application/zip"},
      {"\x1F\x8B\x08\x00"s, "application/x-gzip"},
      {"\xEF\xBB\xBFtext"s, "text/plain; charset=utf-8"},
      {"\xFE\xFF\x00t"s, "text/plain; charset=utf-16be"},
      {"bin\x01\x02"s, "application/octet-stream"},
      {std::string(600, 'a') + "\x01", "text/plain; charset=utf-8"},  // only 512 bytes count
  };
  for (const auto& [data, type] : cases) EXPECT_EQ(SniffContentType(data), type) << data;
}

TEST(ContentTypes, ForPathExtensionFirstThenFirstBytes) {
  struct Case {
    const char* path;
    std::string content;
    const char* type;
  };
  // The .xlsx case carries a zip signature, which alone would sniff as application/zip, so it
  // shows that the extension wins. In "dir.d/noext" the dot belongs to the folder, so there is no
  // extension and the GIF bytes decide.
  for (const auto& c : {
           Case{"index.html", "", "text/html; charset=utf-8"},
           Case{"assets/js/main.JS", "", "text/javascript; charset=utf-8"},
           Case{"excel/打印模板.xlsx", "PK\x03\x04",
                "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
           Case{"noext", "\x89PNG\r\n\x1a\nrest", "image/png"},
           Case{"noext", "  <!DOCTYPE html><p>", "text/html; charset=utf-8"},
           Case{"file.no-such-extension", "\x01\x02\x03"s, "application/octet-stream"},
           Case{"dir.d/noext", "GIF89a", "image/gif"},
       }) {
    EXPECT_EQ(ContentTypeFor(c.path, c.content), c.type) << c.path;
  }
}
