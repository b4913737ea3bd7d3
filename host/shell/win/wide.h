#pragma once
// UTF-8 ⇄ UTF-16 for the Win32 calls, and Win32 error texts.

#include <windows.h>

#include <string>
#include <string_view>

namespace korvane::shell::win {

std::wstring Wide(std::string_view utf8);
std::string Narrow(std::wstring_view wide);
// The system's text for a Win32 error code (FormatMessageW), without the trailing line break.
std::wstring ErrorText(DWORD error);

}  // namespace korvane::shell::win
