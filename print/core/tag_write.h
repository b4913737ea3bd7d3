#pragma once
// The simulated UHF tag inside each label and what a write into it does.

#include "base/result.h"

#include <string>
#include <string_view>

namespace korvane::print {

// The EPC bank of the tags in our label stock: 96 bits, written in whole 16-bit words.
inline constexpr std::size_t kEpcCapacityBits = 96;
// The most any Gen2 tag takes: the protocol-control word counts the EPC in 5 bits of 16-bit words.
inline constexpr std::size_t kGen2MaxEpcBits = 31 * 16;

enum class TagBank { Reserved = 0, Epc = 1, User = 3 };

// Checks and converts the data of one write: the bytes to write, upper-case hexadecimal.
// form 0: hexadecimal text; form 1: ASCII text. A write that cannot succeed on the tag (bad
// digits, odd length, not whole words, larger than the bank) fails with why, which the printer
// marks on the label. `epcBits` is the EPC bank's size of the tags in the printer.
Result<std::string> PrepareTagWrite(int form, TagBank bank, std::string_view data,
                                    std::size_t epcBits = kEpcCapacityBits);

}  // namespace korvane::print
