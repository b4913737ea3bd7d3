#include "shell/win/error_text.h"

#include <cstdio>

#include "base/utf.h"

namespace korvane::shell::win {

std::wstring WideErrorText(DWORD error) {
  LPWSTR buffer = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD n = ::FormatMessageW(flags, nullptr, error, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  if (n == 0) {
    // WinHTTP's own errors are described by its module, not the system's table.
    n = ::FormatMessageW(flags | FORMAT_MESSAGE_FROM_HMODULE, ::GetModuleHandleW(L"winhttp.dll"), error, 0,
                         reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  }
  std::wstring text = n ? std::wstring(buffer, n) : L"Error " + std::to_wstring(error);
  ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  return text;
}

std::string ErrorText(DWORD error) {
  // The system's tables hold well-formed text; the number stands in should one not.
  return WideToUtf8(WideErrorText(error)).value_or("Error " + std::to_string(error));
}

std::string HresultText(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  return ErrorText(static_cast<DWORD>(hr)) + " (" + code + ")";
}

}  // namespace korvane::shell::win
