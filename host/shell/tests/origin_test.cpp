/*
 * Checks two rules about addresses: whether a URI belongs to a given origin, and whether a URL may
 * go to the user's browser.
 */
#include "shell/origin.h"

#include <gtest/gtest.h>

namespace korvane::shell {
namespace {

TEST(IsOfOrigin, OnlyThatOrigin) {
  // Scheme and host match without regard to case, and the origin may be followed by nothing, a
  // slash or a fragment.
  for (const char* uri :
       {"korvane://app/", "korvane://app", "KORVANE://APP/index.html", "korvane://app/a/b?x=1", "korvane://app#top"})
    EXPECT_TRUE(IsOfOrigin("korvane://app", uri)) << uri;
  for (const char* uri : {"http://127.0.0.1:1314/print.html", "http://localhost:1314/", "korvane://app.evil/",
                          "korvane://apps/", "korvane://other/", "korvane:app/", "korvane://app:8080/", "about:blank",
                          "", "https://korvane://app/", "file:///korvane://app/"})
    EXPECT_FALSE(IsOfOrigin("korvane://app", uri)) << uri;
  EXPECT_TRUE(IsOfOrigin("https://korvane.localhost", "https://korvane.localhost/index.html"));
  EXPECT_FALSE(IsOfOrigin("https://korvane.localhost", "https://korvane.localhost.evil.com/"));
  EXPECT_FALSE(IsOfOrigin("", "")) << "no origin matches nothing";
}

TEST(IsBrowserOpenable, OnlyHttpAndHttps) {
  for (const char* url : {"http://127.0.0.1:1314/print.html", "https://example.com", "HTTPS://example.com/a?b#c"})
    EXPECT_TRUE(IsBrowserOpenable(url)) << url;
  // Beyond other schemes, this covers http addresses with an empty host, without the two slashes,
  // or with a space or line break inside.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "korvane://app/", "ftp://example.com/",
                          "mailto:a@b.c", "http://", "https:///path", "http:example.com", "/print.html", "",
                          "http://exa mple.com", "http://example.com/\n", "smb://host/share"})
    EXPECT_FALSE(IsBrowserOpenable(url)) << url;
}

}  // namespace
}  // namespace korvane::shell
