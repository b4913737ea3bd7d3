/*
 * Converts whole strings between UTF-8 and UTF-16, measuring first and writing second, and finds
 * the text for Win32 error codes.
 */
#include "shell/win/wide.h"

namespace korvane::shell::win {

// Malformed input is not refused: with flags 0 the system puts U+FFFD in its place.
std::wstring Wide(std::string_view utf8) {
  // The system call fails for a length of 0.
  if (utf8.empty()) return {};
  // The explicit length keeps a terminator out of the count: the bytes C3 A9 give n = 1.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(n > 0 ? n : 0, L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring ErrorText(DWORD error) {
  LPWSTR buffer = nullptr;
  // The system allocates the buffer, hence LocalFree below; inserts such as %1 stay as they are,
  // since no arguments are given.
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD n = ::FormatMessageW(flags, nullptr, error, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  if (n == 0) {
    // WinHTTP's own errors are described by its module, not the system's table.
    n = ::FormatMessageW(flags | FORMAT_MESSAGE_FROM_HMODULE, ::GetModuleHandleW(L"winhttp.dll"), error, 0,
                         reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  }
  // Without a text, code 5 becomes "Error 5".
  std::wstring text = n ? std::wstring(buffer, n) : L"Error " + std::to_wstring(error);
  ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  return text;
}

}  // namespace korvane::shell::win
