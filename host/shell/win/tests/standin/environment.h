#pragma once
// ICoreWebView2Environment: makes the controller (connecting to the browser on a thread of its
// own, completing on the UI thread) and the start origin's responses.

#include "standin/com_object.h"
#include "standin/stubs.h"

namespace standin {

class Environment final : public ComObject<ICoreWebView2EnvironmentStub> {
 public:
  Environment();
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override;
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override;

 private:
  int creations_ = 0;
};

}  // namespace standin
