// The three loader functions the program imports from WebView2Loader.dll.

#include <windows.h>

#include <WebView2.h>

#include <cwchar>
#include <vector>

#include "standin/calls.h"
#include "standin/com_object.h"
#include "standin/config.h"
#include "standin/dispatch.h"
#include "standin/environment_checks.h"
#include "standin/environment.h"
#include "standin/ui_queue.h"

namespace {

// "94.0.992.31" → {94, 0, 992, 31}; anything after a blank (a channel name) is not compared.
std::vector<long> VersionParts(const wchar_t* version) {
  std::vector<long> parts;
  const wchar_t* p = version;
  while (p && *p && *p != L' ') {
    wchar_t* end = nullptr;
    parts.push_back(std::wcstol(p, &end, 10));
    if (end == p) break;
    p = *end == L'.' ? end + 1 : end;
  }
  parts.resize(4, 0);
  return parts;
}

}  // namespace

STDAPI GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* versionInfo) {
  standin::Enter("GetAvailableCoreWebView2BrowserVersionString");
  if (!versionInfo) return E_POINTER;
  *versionInfo = nullptr;
  const std::wstring& version = standin::GetConfig().version;
  // The configured version "none" plays a machine without the runtime; the out pointer stays null
  // then.
  if (version == L"none") return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  return standin::CoText(version, versionInfo);
}

STDAPI CompareBrowserVersions(PCWSTR version1, PCWSTR version2, int* result) {
  standin::Enter("CompareBrowserVersions");
  if (!version1 || !version2 || !result) return E_INVALIDARG;
  const auto a = VersionParts(version1), b = VersionParts(version2);
  *result = a < b ? -1 : (a > b ? 1 : 0);
  return S_OK;
}

STDAPI CreateCoreWebView2EnvironmentWithOptions(PCWSTR, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // The calling thread is the UI thread from now on: every later call must come from it.
  standin::SetUiThread(::GetCurrentThreadId());
  standin::Enter("CreateCoreWebView2EnvironmentWithOptions");
  if (!handler) return E_INVALIDARG;
  // The runtime fails at once on a thread that is no single-threaded apartment.
  if (const HRESULT apartment = standin::CheckApartment("CreateCoreWebView2EnvironmentWithOptions"); FAILED(apartment))
    return apartment;
  // The queue must exist before the PostToUi calls below, which drop their task when there is no
  // queue window.
  if (!standin::StartUiQueue()) return HRESULT_FROM_WIN32(::GetLastError());
  standin::RecordOptions(options);
  auto done = standin::Hold(handler);
  HRESULT failure = standin::CheckUserDataFolder(userDataFolder);
  if (SUCCEEDED(failure) && standin::GetConfig().failure == "environment") {
    standin::Record("environment creation fails as asked");
    failure = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  // From here on a failure is the handler's to hear: the call itself returns S_OK, and the code
  // arrives later through the queue with a null environment.
  if (FAILED(failure)) {
    standin::PostToUi([done, failure] { standin::Deliver(done.get(), failure, nullptr); });
    return S_OK;
  }
  standin::PostToUi([done] {
    auto environment = standin::Own(new standin::Environment());
    standin::Record("event EnvironmentCreated");
    standin::Deliver(done.get(), S_OK, environment.get());
  });
  return S_OK;
}
