#pragma once
// UTF-8 ⇄ UTF-16 for the stand-in, on the host's own strict conversion. What it converts comes
// from the program (converted by it already) or from Chromium's DevTools messages (JSON that the
// parser has checked), so a failure is a fault of the test run: it shows as an empty text, which
// the tests' expected texts never are.

#include <string>
#include <string_view>

#include "base/utf.h"

namespace standin {

inline std::wstring Wide(std::string_view utf8) { return korvane::Utf8ToWide(utf8).value_or(std::wstring()); }
inline std::string Narrow(std::wstring_view wide) { return korvane::WideToUtf8(wide).value_or(std::string()); }

}  // namespace standin
