/*
 * Checks FormatLine alone with hand-filled times, so neither the clock nor the time zone affects
 * the result.
 */
#include <gtest/gtest.h>

#include "log/logger.h"

TEST(LogLine, DateTimePrefixAndSingleLineFeed) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  EXPECT_EQ(korvane::log::FormatLine(t, "EasyHttpd Server Started! (root=> file,port=>:1314)\n"),
            "2026/01/02 03:04:05 EasyHttpd Server Started! (root=> file,port=>:1314)\n");
  EXPECT_EQ(korvane::log::FormatLine(t, "no line feed"), "2026/01/02 03:04:05 no line feed\n");
  // Years count from 1900, so this stores -901; FormatLine adds 1900 back and pads 999 to "0999".
  t.tm_year = 999 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 59;
  EXPECT_EQ(korvane::log::FormatLine(t, "x"), "0999/12/31 23:59:59 x\n");
}

// The prefix keeps its trailing space before the line feed.
TEST(LogLine, EmptyTextIsOneLine) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mday = 1;
  EXPECT_EQ(korvane::log::FormatLine(t, ""), "2026/01/01 00:00:00 \n");
}
