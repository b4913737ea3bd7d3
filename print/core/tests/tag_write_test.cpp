/*
 * Checks PrepareTagWrite, which takes a data form, a tag bank and the data, and gives either the
 * hexadecimal to write or an error. Form 0 reads the data as hexadecimal digits, form 1 takes the
 * bytes of its characters, and both must fill whole 16-bit words.
 */
#include "core/tag_write.h"

#include <gtest/gtest.h>

namespace korvane::print {
namespace {

TEST(PrepareTagWrite, AcceptsHexadecimalThatFitsTheEpcBank) {
  struct Case {
    const char* data;
    // Expected result: digits come back in upper case, and a single word such as "0123" keeps its
    // length and is not padded to the bank.
    const char* hex;
  } cases[] = {
      {"B00000945400001369FFFFFF", "B00000945400001369FFFFFF"},
      {"b00000945400001369ffffff", "B00000945400001369FFFFFF"},
      {"0123", "0123"},
  };
  for (const auto& c : cases) {
    Result<std::string> write = PrepareTagWrite(0, TagBank::Epc, c.data);
    ASSERT_TRUE(write) << c.data << ": " << write.error();
    EXPECT_EQ(*write, c.hex);
  }
}

TEST(PrepareTagWrite, RefusesDataThatCannotBeWritten) {
  const char* cases[] = {
      "",                              // nothing to write
      "B00000945400001369FFFFFG",      // not hexadecimal
      "B0000094540000136 FFFFFF",      // blank inside
      "B00000945400001369FFFFF",       // odd number of digits
      "B0000094540000136",             // odd
      "B000009454",                    // not whole 16-bit words
      "B00000945400001369FFFFFF0000",  // 112 bits: larger than the 96-bit bank
      "undefined",
  };
  for (const char* data : cases) {
    Result<std::string> write = PrepareTagWrite(0, TagBank::Epc, data);
    ASSERT_FALSE(write) << data;
    // A refusal must also carry a text, not just fail.
    EXPECT_FALSE(write.error().empty()) << data;
  }
}

TEST(PrepareTagWrite, AsciiDataIsWrittenAsItsBytes) {
  Result<std::string> write = PrepareTagWrite(1, TagBank::Epc, "AB12");
  ASSERT_TRUE(write) << write.error();
  // 'A' is 0x41, 'B' 0x42, '1' 0x31 and '2' 0x32: 32 bits, two words.
  EXPECT_EQ(*write, "41423132");
  EXPECT_FALSE(PrepareTagWrite(1, TagBank::Epc, "ABC"));   // 24 bits: not whole words
  EXPECT_FALSE(PrepareTagWrite(2, TagBank::Epc, "AB12"));  // unknown form
}

TEST(PrepareTagWrite, UserMemoryHoldsMoreThanTheEpcBank) {
  const std::string longer(32, 'A');  // 128 bits
  EXPECT_FALSE(PrepareTagWrite(0, TagBank::Epc, longer));
  EXPECT_TRUE(PrepareTagWrite(0, TagBank::User, longer));
}

}  // namespace
}  // namespace korvane::print
