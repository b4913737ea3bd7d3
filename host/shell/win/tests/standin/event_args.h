#pragma once
// The event-argument objects, the web resource request and response, and the deferral: plain
// holders of what the event carries, recorded when the program reads or sets them.

#include <functional>
#include <string>
#include <vector>

#include "standin/com_object.h"
#include "standin/handlers.h"
#include "standin/stubs.h"

namespace standin {

// Lets the program finish an event after its handler has returned: the work left to do is passed
// in as a function and waits for Complete. Releasing the deferral without Complete does not run
// it.
class Deferral final : public ComObject<ICoreWebView2DeferralStub> {
 public:
  explicit Deferral(std::function<void()> completed);
  HRESULT STDMETHODCALLTYPE Complete() override;

 private:
  // Empty once Complete has run, or from the start when the deferral was made without a
  // completion.
  std::function<void()> completed_;
};

class WebResourceRequest final : public ComObject<ICoreWebView2WebResourceRequestStub> {
 public:
  WebResourceRequest(std::wstring uri, std::wstring method);
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override;

 private:
  std::wstring uri_, method_;
};

class WebResourceResponse final : public ComObject<ICoreWebView2WebResourceResponseStub> {
 public:
  WebResourceResponse(IStream* content, int status, std::wstring reason, std::wstring headers);
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override;
  // For the stand-in: the body read to its end, and the headers as "Name: value" lines.
  std::string Body() const;
  const std::wstring& Headers() const { return headers_; }
  int Status() const { return status_; }

 private:
  // May be null, which stands for an empty body.
  Ref<IStream> content_;
  int status_;
  std::wstring reason_, headers_;
};

// Pairs one request with the response the program may give. The request is fixed at construction
// and must not be null, since get_Request uses it unchecked.
class WebResourceRequestedEventArgs final : public ComObject<ICoreWebView2WebResourceRequestedEventArgsStub> {
 public:
  explicit WebResourceRequestedEventArgs(Ref<WebResourceRequest> request);
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override;
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override;
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override;
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override;
  // The response the program set, when it is the stand-in's own kind.
  WebResourceResponse* Answer() const { return response_.get(); }

 private:
  Ref<WebResourceRequest> request_;
  // Null until put_Response, so a null Answer means the program left the request alone.
  Ref<WebResourceResponse> response_;
};

// Carries one posted message together with the address of the page that sent it. Both forms the
// program can ask for, JSON and plain string, come from the same stored JSON.
class WebMessageReceivedEventArgs final : public ComObject<ICoreWebView2WebMessageReceivedEventArgsStub> {
 public:
  WebMessageReceivedEventArgs(std::wstring source, std::string json);
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override;
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override;
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override;

 private:
  std::wstring source_;
  std::string json_;
};

// Reports how a navigation ended. The id is passed through as given, for the program to match with
// the navigation it belongs to.
class NavigationCompletedEventArgs final : public ComObject<ICoreWebView2NavigationCompletedEventArgsStub> {
 public:
  NavigationCompletedEventArgs(bool success, UINT64 id);
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override;
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;

 private:
  // Decides both get_IsSuccess and get_WebErrorStatus, so the two cannot contradict each other.
  bool success_;
  UINT64 id_;
};

// Asks the program what to do with a window the page wants to open. Unless the program sets it,
// Handled stays false.
class NewWindowRequestedEventArgs final : public ComObject<ICoreWebView2NewWindowRequestedEventArgsStub> {
 public:
  explicit NewWindowRequestedEventArgs(std::wstring uri);
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override;
  bool Handled() const { return handled_; }

 private:
  std::wstring uri_;
  bool handled_ = false;
};

// The download the program may follow: its state changes once, when the file has been written
// where the program said (completed) or not at all (interrupted).
class DownloadOperation final : public ComObject<ICoreWebView2DownloadOperationStub> {
 public:
  explicit DownloadOperation(std::wstring uri);
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                             EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override;
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* state) override;
  void End(COREWEBVIEW2_DOWNLOAD_STATE state, std::wstring path);

 private:
  // `uri_` is known from the start, `path_` only from End on.
  std::wstring uri_, path_;
  COREWEBVIEW2_DOWNLOAD_STATE state_ = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  Handlers<ICoreWebView2StateChangedEventHandler> handlers_;
  // Passed to `handlers_` with each registration as the source of tokens.
  INT64 nextToken_ = 0;
};

class DownloadStartingEventArgs final : public ComObject<ICoreWebView2DownloadStartingEventArgsStub> {
 public:
  DownloadStartingEventArgs(std::wstring resultFilePath, Ref<DownloadOperation> operation);
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override;
  // Must come before the event is raised, as GetDeferral takes whatever is stored at that moment.
  void SetDeferralCompleted(std::function<void()> completed) { deferralCompleted_ = std::move(completed); }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override;
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  bool Cancelled() const { return cancel_; }
  // Says that a deferral was taken, and stays true after it has been completed.
  bool Deferred() const { return deferred_; }
  const std::wstring& ResultFilePath() const { return path_; }

 private:
  std::wstring path_;
  Ref<DownloadOperation> operation_;
  // May hold a reference to these arguments, which would keep them alive through themselves;
  // GetDeferral breaks that ring by moving the function out.
  std::function<void()> deferralCompleted_;
  bool cancel_ = false, handled_ = false, deferred_ = false;
};

class ProcessFailedEventArgs final : public ComObject<ICoreWebView2ProcessFailedEventArgsStub> {
 public:
  explicit ProcessFailedEventArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override;

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// Describes one key event and takes the program's word on whether it has dealt with the key. The
// key values are fixed at construction; only the handled flag changes.
class AcceleratorKeyPressedEventArgs final : public ComObject<ICoreWebView2AcceleratorKeyPressedEventArgsStub> {
 public:
  AcceleratorKeyPressedEventArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key, COREWEBVIEW2_PHYSICAL_KEY_STATUS status);
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override;
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override;
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lParam) override;
  HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
  bool Handled() const { return handled_; }

 private:
  COREWEBVIEW2_KEY_EVENT_KIND kind_;
  UINT key_;
  // Source of both get_PhysicalKeyStatus and the packed value of get_KeyEventLParam.
  COREWEBVIEW2_PHYSICAL_KEY_STATUS status_;
  bool handled_ = false;
};

}  // namespace standin
