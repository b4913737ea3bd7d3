/*
 * Implements the options object WebView2 reads when an environment is created, as three strings
 * and a flag behind COM getters and setters. String getters hand out copies made by CopyOut and
 * setters store copies of their own, so neither side depends on the other's memory. Browser
 * arguments and target version come from the factory function; the language starts empty and
 * single sign-on off.
 */
#include "shell/win/environment_options.h"

#include <cwchar>
#include <string>

namespace korvane::shell::win {
namespace {

HRESULT CopyOut(const std::wstring& value, LPWSTR* out) {
  if (!out) return E_POINTER;
  // One extra character for the terminating null: "abc" needs 8 bytes with Windows' 2-byte
  // wchar_t. The memory comes from CoTaskMemAlloc because a COM caller frees such a string with
  // CoTaskMemFree.
  const std::size_t bytes = (value.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::wmemcpy(*out, value.c_str(), value.size() + 1);
  return S_OK;
}

class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  EnvironmentOptions(std::wstring arguments, std::wstring version)
      : ComObject(IID_ICoreWebView2EnvironmentOptions),
        arguments_(std::move(arguments)),
        version_(std::move(version)) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return CopyOut(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    // Null is stored as an empty string, since a std::wstring must not be assigned from a null
    // pointer.
    arguments_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return CopyOut(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return CopyOut(version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    version_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = singleSignOn_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL value) override {
    singleSignOn_ = value;
    return S_OK;
  }

 private:
  std::wstring arguments_;
  std::wstring language_;
  std::wstring version_;
  BOOL singleSignOn_ = FALSE;
};

}  // namespace

// Neither argument may be null: both are converted straight to std::wstring, without the setters'
// check.
ComPtr<ICoreWebView2EnvironmentOptions> MakeEnvironmentOptions(const wchar_t* browserArguments,
                                                               const wchar_t* targetCompatibleVersion) {
  return ComPtr<ICoreWebView2EnvironmentOptions>::Adopt(
      new EnvironmentOptions(browserArguments, targetCompatibleVersion));
}

}  // namespace korvane::shell::win
