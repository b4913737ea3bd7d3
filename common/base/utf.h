#pragma once
// UTF-8 ⇄ UTF-16, strict both ways: text that is not well formed (a lone surrogate, an overlong
// or truncated sequence, a byte that begins nothing) is an error, never silently replaced, so
// that a name on disk or a text from the page is either passed on exactly or refused.
//
// UTF-16 is held in char16_t everywhere, and in wchar_t on Windows, where the system's wide
// calls take it.

#include <string>
#include <string_view>

#include "base/result.h"

namespace korvane {

Result<std::u16string> Utf8ToUtf16(std::string_view utf8);
Result<std::string> Utf16ToUtf8(std::u16string_view utf16);

#ifdef _WIN32
Result<std::wstring> Utf8ToWide(std::string_view utf8);
Result<std::string> WideToUtf8(std::wstring_view wide);
#endif

}  // namespace korvane
