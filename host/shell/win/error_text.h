#pragma once
// The system's texts for Win32 error codes (and HRESULTs), without the trailing line break.

#include <windows.h>

#include <string>

namespace korvane::shell::win {

// For a message box.
std::wstring WideErrorText(DWORD error);
// For the log and the page (UTF-8).
std::string ErrorText(DWORD error);
// An HRESULT's text followed by its number, e.g. "Access is denied. (0x80070005)".
std::string HresultText(HRESULT hr);

}  // namespace korvane::shell::win
