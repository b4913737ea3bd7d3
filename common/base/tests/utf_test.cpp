// Strict UTF-8 ⇄ UTF-16: well-formed text converts exactly both ways; every kind of malformed
// input is refused. On Windows the wide-character forms run through the same tables.

#include "base/utf.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

// One pair serves both directions: each side is the input of one conversion and the expected
// output of the other.
struct Pair {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

// The surrogate pair worked through: U+1F600 less 0x10000 is 0xF600, whose upper ten bits 0x3D
// give the lead D83D and whose lower ten bits 0x200 give the trail DE00. The embedded nul passes
// its length of 3, because a string built from the bare literal would stop after "a".
const Pair kWellFormed[] = {
    {"empty", "", u""},
    {"ascii", "print.html", u"print.html"},
    {"two bytes", "\xC3\xA9", u"\u00E9"},
    {"three bytes", "\xE5\xB2\x9A\xE6\x9C\x94", u"\u5C9A\u6714"},  // 岚朔
    {"last of the basic plane", "\xEF\xBF\xBF", u"\uFFFF"},
    {"surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
    {"last code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    {"embedded nul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
};

struct BadUtf8 {
  const char* name;
  std::string bytes;
  const char* error;
};

// The position expected is where the bad sequence begins, not the byte at which it breaks:
// "x\xE5\xB2" is reported at 1, although the missing byte would be at 3. The overlong slash would
// decode to 0x2F, and F4 90 80 80 to 0x110000, one past the last code point.
const BadUtf8 kMalformedUtf8[] = {
    {"lone continuation byte", "a\x80", "not valid UTF-8 at byte 1"},
    {"surrogate encoded", "\xED\xA0\x80", "not valid UTF-8 at byte 0"},
    {"overlong slash", "ab\xC0\xAF", "not valid UTF-8 at byte 2"},
    {"overlong three bytes", "\xE0\x80\xAF", "not valid UTF-8 at byte 0"},
    {"overlong four bytes", "\xF0\x80\x80\xAF", "not valid UTF-8 at byte 0"},
    {"truncated at the end", "x\xE5\xB2", "not valid UTF-8 at byte 1"},
    {"truncated before ascii", "\xE5\xB2x", "not valid UTF-8 at byte 0"},
    {"past the last code point", "\xF4\x90\x80\x80", "not valid UTF-8 at byte 0"},
    {"byte that begins nothing", "\xFE", "not valid UTF-8 at byte 0"},
};

// Unlike the UTF-8 errors, this text carries no position, so one constant fits the whole table
// below.
constexpr const char* kUnpaired = "not valid UTF-16: an unpaired surrogate";

struct BadUtf16 {
  const char* name;
  std::u16string units;
  const char* error;
};

// A lead such as D83D must be followed directly by a trail from DC00 to DFFF; here the end of the
// text, a letter or a second lead comes instead.
const BadUtf16 kMalformedUtf16[] = {
    {"lone lead surrogate at the end", u"a\xD83D", kUnpaired},
    {"lone trail surrogate", u"\xDE00z", kUnpaired},
    {"lead surrogate before a letter", u"\xD83Dz", kUnpaired},
    {"two lead surrogates", u"\xD83D\xD83D", kUnpaired},
};

TEST(Utf, WellFormedTextConvertsExactlyBothWays) {
  for (const auto& c : kWellFormed) {
    SCOPED_TRACE(c.name);
    const auto utf16 = Utf8ToUtf16(c.utf8);
    // ASSERT leaves the test before a failed Result is dereferenced, and the streamed error() is
    // evaluated only on failure, as error() itself asserts that there is one.
    ASSERT_TRUE(utf16) << utf16.error();
    EXPECT_EQ(*utf16, c.utf16);
    const auto utf8 = Utf16ToUtf8(c.utf16);
    ASSERT_TRUE(utf8) << utf8.error();
    EXPECT_EQ(*utf8, c.utf8);
#ifdef _WIN32
    // Copying unit by unit keeps the text intact because wchar_t has 16 bits on Windows.
    const std::wstring wide(c.utf16.begin(), c.utf16.end());
    const auto toWide = Utf8ToWide(c.utf8);
    ASSERT_TRUE(toWide) << toWide.error();
    EXPECT_EQ(*toWide, wide);
    const auto fromWide = WideToUtf8(wide);
    ASSERT_TRUE(fromWide) << fromWide.error();
    EXPECT_EQ(*fromWide, c.utf8);
#endif
  }
}

TEST(Utf, MalformedUtf8IsRefused) {
  for (const auto& c : kMalformedUtf8) {
    SCOPED_TRACE(c.name);
    const auto utf16 = Utf8ToUtf16(c.bytes);
    ASSERT_FALSE(utf16);
    EXPECT_EQ(utf16.error(), c.error);
#ifdef _WIN32
    const auto wide = Utf8ToWide(c.bytes);
    ASSERT_FALSE(wide);
    EXPECT_EQ(wide.error(), c.error);
#endif
  }
}

TEST(Utf, MalformedUtf16IsRefused) {
  for (const auto& c : kMalformedUtf16) {
    SCOPED_TRACE(c.name);
    const auto utf8 = Utf16ToUtf8(c.units);
    ASSERT_FALSE(utf8);
    EXPECT_EQ(utf8.error(), c.error);
#ifdef _WIN32
    const auto narrow = WideToUtf8(std::wstring(c.units.begin(), c.units.end()));
    ASSERT_FALSE(narrow);
    EXPECT_EQ(narrow.error(), c.error);
#endif
  }
}

}  // namespace
}  // namespace korvane
