/*
 * Feeds PrinterReplies hand-written byte streams and checks the tag results and host status it
 * gathers, including when replies arrive cut or incomplete.
 */
#include "zpl/printer_replies.h"

#include <gtest/gtest.h>

namespace korvane::print::zpl {
namespace {

// The literals are split after \x02 because a hex escape would swallow the digits that follow it.
const std::string kReady =
    "\x02"
    "030,0,0,0420,000,0,0,0,000,0,0,0\x03\r\n\x02"
    "001,0,0,0,1,2,6,0,00000000,1,000\x03\r\n\x02"
    "1234,0\x03\r\n";

// The same bytes however the link cuts them.
TEST(PrinterReplies, TagResultsAndStatusInAnyPieces) {
  const std::string stream = "_+,0__-,3_" + kReady + "_+,12_";
  // From single bytes up to the whole stream at once, so a cut falls at every position.
  for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
    PrinterReplies replies;
    for (std::size_t at = 0; at < stream.size(); at += piece) replies.Add(std::string_view(stream).substr(at, piece));
    EXPECT_EQ(replies.tagResults(), (std::vector<bool>{true, false, true})) << "pieces of " << piece;
    ASSERT_TRUE(replies.status().has_value()) << "pieces of " << piece;
    EXPECT_EQ(replies.status()->Problems(), "");
  }
}

TEST(PrinterReplies, StatusFlags) {
  PrinterReplies replies;
  // Against kReady, fields 2 and 3 of the first string and 3 and 4 of the second are now 1.
  replies.Add(
      "\x02"
      "030,1,1,0420,000,0,0,0,000,0,0,0\x03\x02"
      "001,0,1,1,1,2,6,0,00000000,1,000\x03\x02"
      "1234,0\x03");
  ASSERT_TRUE(replies.status().has_value());
  EXPECT_EQ(replies.status()->Problems(), "paper out, paused, head open, ribbon out");
}

TEST(PrinterReplies, NoStatusBeforeAllThreeStrings) {
  PrinterReplies replies;
  // Dropping four bytes removes the last 0, ETX, CR and LF, so the third string stays open.
  replies.Add(kReady.substr(0, kReady.size() - 4));
  EXPECT_FALSE(replies.status().has_value());
  EXPECT_TRUE(replies.tagResults().empty());
}

TEST(PrinterReplies, OtherTextIsNoTagResult) {
  PrinterReplies replies;
  replies.Add("_x,0_ _+0_ _+,a_ __");
  EXPECT_TRUE(replies.tagResults().empty());
}

}  // namespace
}  // namespace korvane::print::zpl
