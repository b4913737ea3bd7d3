/*
 * Turns the data of one tag write into upper-case hexadecimal, or says why the tag would refuse
 * it. Both input forms end as hex digits, so the checks for emptiness, whole words and bank size
 * are shared.
 */
#include "core/tag_write.h"

#include <cctype>

namespace korvane::print {
namespace {

// Reserved memory holds the kill and access passwords (64 bits); user memory size varies by
// chip, 512 bits is a common size.
std::size_t BankCapacityBits(TagBank bank, std::size_t epcBits) {
  switch (bank) {
    case TagBank::Reserved:
      return 64;
    case TagBank::Epc:
      return epcBits;
    case TagBank::User:
      return 512;
  }
  // A value outside the enum gets no capacity, so any data is too large for it.
  return 0;
}

}  // namespace

Result<std::string> PrepareTagWrite(int form, TagBank bank, std::string_view data, std::size_t epcBits) {
  std::string hex;
  if (form == 0) {
    for (char c : data) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return Fail("data is not hexadecimal");
      hex.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    if (hex.size() % 2 != 0) return Fail("hexadecimal data has an odd number of digits");
  } else if (form == 1) {
    static const char digits[] = "0123456789ABCDEF";
    for (unsigned char c : data) {
      if (c >= 0x80) return Fail("ASCII data holds a non-ASCII character");
      // Each character becomes two digits, high half first: 'A' is 0x41 and gives "41".
      hex.push_back(digits[c >> 4]);
      hex.push_back(digits[c & 15]);
    }
  } else {
    return Fail("unknown data form " + std::to_string(form));
  }
  // Checked first because zero digits would pass the two tests below.
  if (hex.empty()) return Fail("no data to write");
  if (hex.size() % 4 != 0) return Fail("data is not a whole number of 16-bit words");
  // Four bits a digit: 24 digits make 96 bits, which just fills the default EPC bank.
  const std::size_t bits = hex.size() * 4;
  if (bits > BankCapacityBits(bank, epcBits))
    return Fail(std::to_string(bits) + " bits do not fit the " + std::to_string(BankCapacityBits(bank, epcBits)) +
                "-bit memory bank");
  return hex;
}

}  // namespace korvane::print
