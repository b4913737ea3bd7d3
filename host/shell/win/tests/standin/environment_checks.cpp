/*
 * Records the options the program passes and decides whether its user-data folder is acceptable.
 * The folder is first made a full path, then compared with the program's own folder, and only then
 * tried by writing a file.
 */
#include "standin/environment_checks.h"

#include <shlobj.h>

#include <cwctype>
#include <string>

#include "standin/calls.h"
#include "standin/wide_text.h"

namespace standin {
namespace {

std::wstring Lower(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(::towlower(c));
  return text;
}

std::wstring ProgramPath() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::wstring(path, n);
}

std::wstring FullPath(const std::wstring& path) {
  wchar_t full[MAX_PATH] = {};
  const DWORD n = ::GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  // On a buffer that is too small the call returns the size it needs, so a result of MAX_PATH or
  // more means no usable text, and the path is returned as given.
  return n > 0 && n < MAX_PATH ? std::wstring(full, n) : path;
}

// Made if missing, and a file written in it and removed again.
bool Writable(const std::wstring& folder) {
  const int made = ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS && made != ERROR_FILE_EXISTS) return false;
  const std::wstring probe = folder + L"\\standin-probe.tmp";
  // Delete-on-close removes the probe when the handle is closed, also when the write has failed.
  HANDLE file = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = ::WriteFile(file, "x", 1, &written, nullptr) && written == 1;
  ::CloseHandle(file);
  return ok;
}

// One text property of the options, read as the runtime reads it.
template <class Get>
std::string Property(Get get) {
  LPWSTR value = nullptr;
  // "(failed)" and "(null)" keep a getter that failed apart from one that succeeded without a
  // value.
  if (FAILED(get(&value))) return "(failed)";
  std::string text = value ? Narrow(value) : "(null)";
  ::CoTaskMemFree(value);
  return text;
}

}  // namespace

void RecordOptions(ICoreWebView2EnvironmentOptions* options) {
  if (!options) {
    Record("options none");
    return;
  }
  Record("options arguments " + Property([options](LPWSTR* v) { return options->get_AdditionalBrowserArguments(v); }));
  Record("options language " + Property([options](LPWSTR* v) { return options->get_Language(v); }));
  Record("options target version " +
         Property([options](LPWSTR* v) { return options->get_TargetCompatibleBrowserVersion(v); }));
  BOOL sso = FALSE;
  if (SUCCEEDED(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&sso)))
    Record(std::string("options single sign-on ") + (sso ? "on" : "off"));
}

HRESULT CheckUserDataFolder(PCWSTR folder) {
  const std::wstring path = ProgramPath();
  const std::wstring program = path.substr(0, path.find_last_of(L'\\'));
  // The runtime's default: "<program>.exe.WebView2" beside the program.
  const std::wstring used = FullPath(folder && *folder ? folder : path + L".WebView2");
  Record("user data " + Narrow(used));
  // The closing backslash on both sides makes whole folder names compare: with C:\Apps\One as the
  // program's folder, C:\Apps\One and C:\Apps\One\data match, but C:\Apps\OneTwo does not.
  const std::wstring inside = Lower(program) + L"\\";
  if (Lower(used + L"\\").rfind(inside, 0) == 0) {
    Violation("the user-data folder " + Narrow(used) + " is in the program's install folder");
    return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  }
  // Comes after the install-folder check because Writable creates the folder, which must not
  // happen beside the program.
  if (!Writable(used)) {
    Violation("the user-data folder " + Narrow(used) + " cannot be written");
    return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  }
  return S_OK;
}

}  // namespace standin
