/*
 * Makes controllers and web resource responses for the program. A controller creation starts in
 * the caller's thread, moves to a detached thread for the attach to the browser, and comes back
 * through PostToUi, where the controller is built and the completion handler is called. The
 * method's own result therefore reports only bad arguments; a failed creation reaches the program
 * through the handler.
 */
#include "standin/environment.h"

#include <string>
#include <thread>

#include "standin/config.h"
#include "standin/controller.h"
#include "standin/dispatch.h"
#include "standin/event_args.h"
#include "standin/ui_queue.h"
#include "standin/web_view.h"

namespace standin {
namespace {

// KORVANE_STANDIN_FAIL: "controller" fails every creation, "controller-once" the first,
// "controller-invalid-state" every one with the failure that asks for no retry.
HRESULT AskedFailure(int creation) {
  // With "controller-once", creation 1 gives E_FAIL and creation 2 gives S_OK, so a program that
  // tries again gets its controller.
  const std::string& asked = GetConfig().failure;
  if (asked == "controller" || (asked == "controller-once" && creation == 1)) return E_FAIL;
  if (asked == "controller-invalid-state") return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  return S_OK;
}

}  // namespace

Environment::Environment() : ComObject({&IID_ICoreWebView2Environment}) {}

HRESULT Environment::CreateCoreWebView2Controller(HWND parent,
                                                  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  Enter("ICoreWebView2Environment::CreateCoreWebView2Controller");
  if (!parent || !handler) return E_INVALIDARG;
  auto done = Hold(handler);
  // Counted before the check, so the first creation is number 1. Calls turned away for a null
  // argument are not counted.
  if (const HRESULT failure = AskedFailure(++creations_); FAILED(failure)) {
    Record("controller creation fails as asked");
    // Posted although the outcome is already known, so a failure asked for arrives as late as a
    // real one does.
    PostToUi([done, failure] { Deliver(done.get(), failure, nullptr); });
    return S_OK;
  }
  auto view = Own(new WebView());
  std::thread([parent, done, view] {
    std::string error;
    const bool attached = view->Attach(GetConfig().devtools, GetConfig().downloadsLinux, error);
    PostToUi([parent, done, view, attached, error] {
      if (!attached) {
        Record("controller creation failed: " + error);
        Deliver(done.get(), HRESULT_FROM_WIN32(ERROR_CONNECTION_REFUSED), nullptr);
        return;
      }
      Record("event ControllerCreated");
      auto controller = Own(new Controller(parent, view));
      Deliver(done.get(), S_OK, controller.get());
    });
  }).detach();
  return S_OK;
}

HRESULT Environment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                               ICoreWebView2WebResourceResponse** response) {
  Enter("ICoreWebView2Environment::CreateWebResourceResponse");
  if (!response) return E_POINTER;
  *response = new WebResourceResponse(content, status, reason ? reason : L"", headers ? headers : L"");
  return S_OK;
}

HRESULT Environment::get_BrowserVersionString(LPWSTR* version) {
  Enter("ICoreWebView2Environment::get_BrowserVersionString");
  return CoText(GetConfig().version, version);
}

}  // namespace standin
