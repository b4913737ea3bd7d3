#include "shell/win/runtime_check.h"

#include <windows.h>
#include <versionhelpers.h>
#include <winhttp.h>

#include <string>
#include <vector>

#include "WebView2.h"
#include "shell/win/com.h"
#include "shell/win/temp_folder.h"
#include "base/utf.h"
#include "shell/win/error_text.h"

namespace korvane::shell::win {
namespace {

constexpr const wchar_t* kRequiredText =
    L"The WebView2 runtime is required. Press Ok to download and install. Note: The installer will download "
    L"silently so please wait.";
constexpr const wchar_t* kUpdateText =
    L"The WebView2 runtime needs updating. Press Ok to download and install. Note: The installer will download "
    L"silently so please wait.";
constexpr const wchar_t* kInstallFailedText = L"The runtime failed to install correctly. Please try again.";

enum class RuntimeState { Ok, Missing, TooOld };

RuntimeState InstalledRuntime() {
  CoString version;
  if (FAILED(::GetAvailableCoreWebView2BrowserVersionString(nullptr, version.put())) || !version.get() ||
      !*version.get())
    return RuntimeState::Missing;
  int order = 0;
  if (FAILED(::CompareBrowserVersions(version.get(), kMinimumRuntime, &order))) return RuntimeState::TooOld;
  return order < 0 ? RuntimeState::TooOld : RuntimeState::Ok;
}

class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET h) : h_(h) {}
  ~InternetHandle() {
    if (h_) ::WinHttpCloseHandle(h_);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET get() const { return h_; }

 private:
  HINTERNET h_;
};

// WinHTTP on Windows 7 and 8 offers only SSL 3 and TLS 1.0 unless asked, and Microsoft's download
// service requires TLS 1.2. Windows 8.1 and later have it by default and keep their own choice
// (the manifest's supported-OS list lets the version check see them as they are). Without the
// update that brings TLS 1.2 to WinHTTP the option is refused, and the download fails with the
// system's error.
void EnableTls12(HINTERNET session) {
  if (::IsWindows8Point1OrGreater()) return;
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
  ::WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
}

HINTERNET OpenSession() {
  HINTERNET session = ::WinHttpOpen(L"korvane-print", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
  // Windows before 8.1 lacks the automatic proxy; the system's configured one stands in.
  if (!session)
    session = ::WinHttpOpen(L"korvane-print", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
  if (session) EnableTls12(session);
  return session;
}

// Fetches `url` into `path`; 0 or the Win32/WinHTTP error. Certificate checks stay on (no
// SECURITY_FLAG_IGNORE_*), and WinHTTP refuses to follow a redirect from HTTPS to HTTP.
DWORD Download(const wchar_t* url, const std::wstring& path) {
  InternetHandle session(OpenSession());
  if (!session.get()) return ::GetLastError();
  // Bounded waits: a stalled network ends in an error box, never a hang.
  ::WinHttpSetTimeouts(session.get(), 30000, 30000, 30000, 60000);

  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  wchar_t host[256] = {}, pathAndQuery[2048] = {};
  parts.lpszHostName = host;
  parts.dwHostNameLength = static_cast<DWORD>(std::size(host));
  parts.lpszUrlPath = pathAndQuery;
  parts.dwUrlPathLength = static_cast<DWORD>(std::size(pathAndQuery));
  wchar_t extra[1024] = {};
  parts.lpszExtraInfo = extra;
  parts.dwExtraInfoLength = static_cast<DWORD>(std::size(extra));
  if (!::WinHttpCrackUrl(url, 0, 0, &parts)) return ::GetLastError();
  if (parts.nScheme != INTERNET_SCHEME_HTTPS) return ERROR_WINHTTP_UNRECOGNIZED_SCHEME;
  const std::wstring target = std::wstring(pathAndQuery) + extra;

  InternetHandle connection(::WinHttpConnect(session.get(), host, parts.nPort, 0));
  if (!connection.get()) return ::GetLastError();
  InternetHandle request(::WinHttpOpenRequest(connection.get(), L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                              WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  if (!request.get()) return ::GetLastError();
  if (!::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !::WinHttpReceiveResponse(request.get(), nullptr))
    return ::GetLastError();
  DWORD status = 0, size = sizeof status;
  if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return ::GetLastError();
  if (status != 200) return ERROR_WINHTTP_INVALID_SERVER_RESPONSE;

  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ::GetLastError();
  DWORD error = 0;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    DWORD got = 0;
    if (!::WinHttpReadData(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
      error = ::GetLastError();
      break;
    }
    if (got == 0) break;
    DWORD written = 0;
    if (!::WriteFile(file, buffer.data(), got, &written, nullptr) || written != got) {
      error = ::GetLastError();
      break;
    }
  }
  ::CloseHandle(file);
  if (error) ::DeleteFileW(path.c_str());
  return error;
}

void ShowError(const std::wstring& text) { ::MessageBoxW(nullptr, text.c_str(), L"Error", MB_OK | MB_ICONERROR); }

// Downloads, runs and deletes the bootstrapper; else why it failed (the operator has seen the
// error box by then).
Status InstallRuntime() {
  const auto temp = TempFolder();
  if (!temp) {
    // The system's own error text, which converts.
    ShowError(Utf8ToWide(temp.error()).value_or(L"No temporary folder"));
    return Fail("WebView2 runtime download failed: " + temp.error());
  }
  const std::wstring setup = *temp + kBootstrapperName;
  if (const DWORD error = Download(kBootstrapperUrl, setup)) {
    ShowError(WideErrorText(error));
    return Fail("WebView2 runtime download failed: " + ErrorText(error));
  }

  std::wstring command = L"\"" + setup + L"\" /silent /install";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(setup.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
    const DWORD error = ::GetLastError();
    ::DeleteFileW(setup.c_str());
    ShowError(WideErrorText(error));
    return Fail("WebView2 runtime installer did not start: " + ErrorText(error));
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 1;
  ::GetExitCodeProcess(process.hProcess, &exitCode);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  ::DeleteFileW(setup.c_str());
  if (exitCode != 0) {
    ShowError(kInstallFailedText);
    return Fail("WebView2 runtime installer failed with exit code " + std::to_string(exitCode));
  }
  return {};
}

}  // namespace

Status EnsureWebView2Runtime() {
  const RuntimeState state = InstalledRuntime();
  if (state == RuntimeState::Ok) return {};
  const wchar_t* text = state == RuntimeState::Missing ? kRequiredText : kUpdateText;
  if (::MessageBoxW(nullptr, text, L"Missing Requirements", MB_OKCANCEL) != IDOK)
    return Fail("WebView2 runtime not installed");
  return InstallRuntime();
}

}  // namespace korvane::shell::win
