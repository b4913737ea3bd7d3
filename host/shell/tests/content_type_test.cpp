/*
 * Checks that the content type comes from a file's extension and, where that settles nothing, from
 * the first bytes of its content.
 */
#include "shell/content_type.h"

#include <gtest/gtest.h>

namespace korvane::shell {
namespace {

TEST(ContentTypeFor, ExtensionFirstThenFirstBytes) {
  struct Case { const char* path; std::string content; const char* type; };
  // main.JS shows that case is ignored, and the xlsx entry that a known extension wins over the
  // ZIP signature in the content. The dot in dir.d/noext belongs to the directory, so the bytes
  // decide; three control bytes match nothing and fall back to application/octet-stream.
  for (const auto& c : {
           Case{"index.html", "", "text/html; charset=utf-8"},
           Case{"assets/js/main.JS", "", "text/javascript; charset=utf-8"},
           Case{"a/b.css", "", "text/css; charset=utf-8"},
           Case{"img/rfid.png", "", "image/png"},
           Case{"fonts/x.woff2", "", "font/woff2"},
           Case{"excel/打印模板.xlsx", "PK\x03\x04", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
           Case{"noext", "\x89PNG\r\n\x1a\nrest", "image/png"},
           Case{"noext", "\xff\xd8\xff\xe0", "image/jpeg"},
           Case{"noext", "  <!DOCTYPE html><p>", "text/html; charset=utf-8"},
           Case{"noext", "plain words\n", "text/plain; charset=utf-8"},
           Case{"file.unknown", std::string("\x01\x02\x03", 3), "application/octet-stream"},
           Case{"dir.d/noext", "GIF89a", "image/gif"},
       }) {
    EXPECT_EQ(ContentTypeFor(c.path, c.content), c.type) << c.path;
  }
}

}  // namespace
}  // namespace korvane::shell
