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

// The tags the printer writes into, and what it does with data that no tag takes.
struct TagRules {
  std::size_t epcCapacityBits = kEpcCapacityBits;
  // true: the label is printed and marked VOID1, as the printer does with a failed write;
  // false: the label is not printed at all and the report names the data.
  bool printBadDataAsVoid = true;
  // Whether writes into the reserved and user banks are carried out; when not, such a label is
  // not printed at all (it would otherwise come out without the write it was sent for) and the
  // report names the write.
  bool otherBanks = true;
};

// Checks and converts the data of one write: the bytes to write, upper-case hexadecimal.
// form 0: hexadecimal text; form 1: ASCII text. A write that cannot succeed on the tag (bad
// digits, odd length, not whole words, larger than the bank) fails with why, which the printer
// marks on the label. `epcBits` is the EPC bank's size of the tags in the printer.
Result<std::string> PrepareTagWrite(int form, TagBank bank, std::string_view data,
                                    std::size_t epcBits = kEpcCapacityBits);

}  // namespace korvane::print
