/*
 * Pins the cleaning, escaping and decoding rules with literal input and output pairs.
 */
#include <gtest/gtest.h>

#include "url/url_path.h"

TEST(UrlPaths, CleanAndEscape) {
  using korvane::url::CleanPath;
  using korvane::url::CleanRequestPath;
  EXPECT_EQ(CleanPath("/a/./b/../c//d"), "/a/c/d");
  EXPECT_EQ(CleanPath("/../.."), "/");
  EXPECT_EQ(CleanPath(""), ".");
  // The first ".." cancels "a"; the second has nothing left to remove and stays, as the path is
  // relative.
  EXPECT_EQ(CleanPath("a/../.."), "..");
  EXPECT_EQ(CleanRequestPath("/a/b/"), "/a/b/");
  EXPECT_EQ(CleanRequestPath("/a/../"), "/");
  EXPECT_EQ(CleanRequestPath(""), "/");
  EXPECT_EQ(CleanRequestPath("a//b"), "/a/b");
  EXPECT_EQ(korvane::url::EscapePath("/a b/%/\xE6\x89\x93?#"), "/a%20b/%25/%E6%89%93%3F%23");
  EXPECT_EQ(korvane::url::RelativeLink("x:y/"), "./x:y/");
  // One digit is too few, and G is not a hex digit.
  EXPECT_FALSE(korvane::url::PercentDecode("%4"));
  EXPECT_FALSE(korvane::url::PercentDecode("%G0"));
  EXPECT_EQ(korvane::url::PercentDecode("%41%2f"), "A/");
}
