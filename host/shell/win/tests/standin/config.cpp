#include "standin/config.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

namespace standin {
namespace {

constexpr const wchar_t* kDefaultVersion = L"120.0.2210.91";

std::wstring Variable(const wchar_t* name) {
  // With no buffer the answer counts the terminating null, the second call's does not: for "none"
  // 5, then 4, to which the string is cut.
  const DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  const DWORD written = ::GetEnvironmentVariableW(name, value.data(), n);
  value.resize(written);
  return value;
}

std::string Ascii(const std::wstring& text) { return std::string(text.begin(), text.end()); }

}  // namespace

std::wstring WindowsPath(const std::wstring& path) {
  if (path.empty() || path[0] != L'/') return path;
  // "/tmp/run.log" becomes "Z:\tmp\run.log".
  std::wstring out = L"Z:" + path;
  std::replace(out.begin(), out.end(), L'/', L'\\');
  return out;
}

const Config& GetConfig() {
  static const Config config = [] {
    Config c;
    c.version = Variable(L"KORVANE_STANDIN_VERSION");
    if (c.version.empty()) c.version = kDefaultVersion;
    c.failure = Ascii(Variable(L"KORVANE_STANDIN_FAIL"));
    c.devtools = Ascii(Variable(L"KORVANE_STANDIN_DEVTOOLS"));
    c.downloads = WindowsPath(Variable(L"KORVANE_STANDIN_DOWNLOADS"));
    c.downloadsLinux = Ascii(Variable(L"KORVANE_STANDIN_DOWNLOADS"));
    // An unset variable gives an empty string, which atoi turns into 0: no delay.
    c.scriptDelayMs = std::atoi(Ascii(Variable(L"KORVANE_STANDIN_SCRIPT_DELAY_MS")).c_str());
    c.logPath = WindowsPath(Variable(L"KORVANE_STANDIN_LOG"));
    return c;
  }();
  return config;
}

}  // namespace standin
