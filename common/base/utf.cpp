#include "base/utf.h"

#include <utf8.h>

#include <iterator>

namespace korvane {
namespace {

template <class Char>
Result<std::basic_string<Char>> FromUtf8(std::string_view utf8) {
  // utf8cpp's checked conversion throws on bad input; finding the first bad byte first keeps
  // the exception inside the library and gives the error its position.
  if (const auto bad = utf8::find_invalid(utf8.begin(), utf8.end()); bad != utf8.end()) {
    return Fail("not valid UTF-8 at byte " + std::to_string(bad - utf8.begin()));
  }
  std::basic_string<Char> out;
  out.reserve(utf8.size());
  utf8::unchecked::utf8to16(utf8.begin(), utf8.end(), std::back_inserter(out));
  return out;
}

template <class Char>
Result<std::string> ToUtf8(std::basic_string_view<Char> utf16) {
  std::string out;
  out.reserve(utf16.size());
  try {
    utf8::utf16to8(utf16.begin(), utf16.end(), std::back_inserter(out));
  } catch (const utf8::invalid_utf16&) {
    return Fail("not valid UTF-16: an unpaired surrogate");
  }
  return out;
}

}  // namespace

Result<std::u16string> Utf8ToUtf16(std::string_view utf8) { return FromUtf8<char16_t>(utf8); }
Result<std::string> Utf16ToUtf8(std::u16string_view utf16) { return ToUtf8(utf16); }

#ifdef _WIN32
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16 code units");
Result<std::wstring> Utf8ToWide(std::string_view utf8) { return FromUtf8<wchar_t>(utf8); }
Result<std::string> WideToUtf8(std::wstring_view wide) { return ToUtf8(wide); }
#endif

}  // namespace korvane
