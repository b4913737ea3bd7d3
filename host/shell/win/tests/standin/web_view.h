#pragma once
// ICoreWebView2_4 over one page target of the headless browser: calls become DevTools commands,
// DevTools events become WebView2 events, all raised on the UI thread from its message queue.

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "standin/com_object.h"
#include "standin/devtools.h"
#include "standin/dispatch.h"
#include "standin/event_args.h"
#include "standin/handlers.h"
#include "standin/stubs.h"

namespace standin {

class WebView final : public ComObject<ICoreWebView2_4Stub> {
 public:
  WebView();

  // On a worker thread, before the program sees the view: connects to the browser, opens the page
  // target and installs the shim. False with `error` when that fails.
  bool Attach(const std::string& devtoolsUrl, const std::string& downloadsFolder, std::string& error);
  // The controller's calls that act on the page.
  void SetBounds(const RECT& bounds);
  void SetBackground(const COREWEBVIEW2_COLOR& color);
  HRESULT AddAcceleratorKeyPressed(ICoreWebView2Controller* sender, ICoreWebView2AcceleratorKeyPressedEventHandler* h,
                                   EventRegistrationToken* token);
  HRESULT RemoveAcceleratorKeyPressed(EventRegistrationToken token);
  void Close();
  // A key message that reached the view's window (keys.cpp).
  void OfferKey(UINT message, UINT vk, LPARAM lParam);

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR message) override;
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                    EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                 EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) override;

 private:
  struct Download {
    std::wstring path;  // chosen by the program; empty until decided
    bool decided = false, cancelled = false, finished = false;
    Ref<DownloadOperation> operation;
  };

  void OnEvent(const std::string& method, const nlohmann::json& params, const std::string& session);
  void OnBrowserGone();
  void OnBinding(const nlohmann::json& params);
  void OnRequestPaused(const nlohmann::json& params);
  // Closes the popups the host handled once both their target and the host's answer are known.
  void SettlePopups();
  void OnDownloadWillBegin(const nlohmann::json& params);
  void OnDownloadProgress(const nlohmann::json& params);
  void DecideDownload(const std::string& guid, DownloadStartingEventArgs* args);
  void SaveDownload(const std::string& guid);
  void RaiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind, const char* name);
  void Send(const std::string& method, nlohmann::json params, DevTools::Reply reply = {}, int delayMs = 0);

  std::shared_ptr<DevTools> devtools_;
  std::atomic<bool> attached_{false};  // set by the worker thread once the page target is ours
  std::string target_, session_, downloadsFolder_;
  std::wstring source_ = L"about:blank";
  int mainContext_ = 0;
  bool navigated_ = false, closed_ = false, failed_ = false;
  bool errorPage_ = false;  // a renderer died: the runtime's error page is shown
  UINT64 navigations_ = 0;
  std::vector<std::string> filters_;
  std::map<std::string, Download> downloads_;
  std::vector<std::string> popups_;   // windows the page opened, not yet settled
  std::optional<bool> popupHandled_;  // the host's answer to the last NewWindowRequested
  INT64 nextToken_ = 0;
  ICoreWebView2Controller* keySender_ = nullptr;
  Handlers<ICoreWebView2WebResourceRequestedEventHandler> resourceRequested_;
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> messageReceived_;
  Handlers<ICoreWebView2NavigationCompletedEventHandler> navigationCompleted_;
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> newWindowRequested_;
  Handlers<ICoreWebView2ProcessFailedEventHandler> processFailed_;
  Handlers<ICoreWebView2DownloadStartingEventHandler> downloadStarting_;
  Handlers<ICoreWebView2AcceleratorKeyPressedEventHandler> acceleratorKeyPressed_;
};

}  // namespace standin
