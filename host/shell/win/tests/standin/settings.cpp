/*
 * Answers the settings' put_ methods by recording what the program asked for. Each setter hands
 * its qualified method name, the setting's name and the value to Put, which enters the call,
 * writes one line and returns S_OK. The value goes into the record only, so setters may come in
 * any order and a repeated one simply adds another line.
 */
#include "standin/settings.h"

#include <string>

namespace standin {
namespace {

// Any nonzero BOOL is written as 1, so a TRUE for IsStatusBarEnabled reads "setting
// IsStatusBarEnabled=1".
HRESULT Put(const char* method, const char* name, BOOL value) {
  Enter(method);
  Record(std::string("setting ") + name + "=" + (value ? "1" : "0"));
  return S_OK;
}

}  // namespace

Settings::Settings()
    : ComObject({&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3,
                 &IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6}) {}

HRESULT Settings::put_AreDefaultContextMenusEnabled(BOOL v) {
  return Put("ICoreWebView2Settings::put_AreDefaultContextMenusEnabled", "AreDefaultContextMenusEnabled", v);
}
HRESULT Settings::put_AreDevToolsEnabled(BOOL v) {
  return Put("ICoreWebView2Settings::put_AreDevToolsEnabled", "AreDevToolsEnabled", v);
}
HRESULT Settings::put_IsStatusBarEnabled(BOOL v) {
  return Put("ICoreWebView2Settings::put_IsStatusBarEnabled", "IsStatusBarEnabled", v);
}
HRESULT Settings::put_IsZoomControlEnabled(BOOL v) {
  return Put("ICoreWebView2Settings::put_IsZoomControlEnabled", "IsZoomControlEnabled", v);
}
HRESULT Settings::put_IsWebMessageEnabled(BOOL v) {
  return Put("ICoreWebView2Settings::put_IsWebMessageEnabled", "IsWebMessageEnabled", v);
}
// The recorded method name carries the interface version that introduced the setter, here
// Settings3.
HRESULT Settings::put_AreBrowserAcceleratorKeysEnabled(BOOL v) {
  return Put("ICoreWebView2Settings3::put_AreBrowserAcceleratorKeysEnabled", "AreBrowserAcceleratorKeysEnabled", v);
}
HRESULT Settings::put_IsPinchZoomEnabled(BOOL v) {
  return Put("ICoreWebView2Settings5::put_IsPinchZoomEnabled", "IsPinchZoomEnabled", v);
}
HRESULT Settings::put_IsSwipeNavigationEnabled(BOOL v) {
  return Put("ICoreWebView2Settings6::put_IsSwipeNavigationEnabled", "IsSwipeNavigationEnabled", v);
}

}  // namespace standin
