#include "standin/event_args.h"

#include <nlohmann/json.hpp>

#include "standin/dispatch.h"

namespace standin {

Deferral::Deferral(std::function<void()> completed)
    : ComObject({&IID_ICoreWebView2Deferral}), completed_(std::move(completed)) {}

HRESULT Deferral::Complete() {
  Enter("ICoreWebView2Deferral::Complete");
  // Emptied before the call, so the completion runs at most once, even if it leads back here. A
  // second Complete still returns S_OK and does nothing. What the completion captured is released
  // when the local goes out of scope.
  if (auto completed = std::exchange(completed_, nullptr)) completed();
  return S_OK;
}

WebResourceRequest::WebResourceRequest(std::wstring uri, std::wstring method)
    : ComObject({&IID_ICoreWebView2WebResourceRequest}), uri_(std::move(uri)), method_(std::move(method)) {}

HRESULT WebResourceRequest::get_Uri(LPWSTR* uri) {
  Enter("ICoreWebView2WebResourceRequest::get_Uri");
  return CoText(uri_, uri);
}

HRESULT WebResourceRequest::get_Method(LPWSTR* method) {
  Enter("ICoreWebView2WebResourceRequest::get_Method");
  return CoText(method_, method);
}

// The stream is held, not read, at this point. Its bytes are fetched only when Body is called.
WebResourceResponse::WebResourceResponse(IStream* content, int status, std::wstring reason, std::wstring headers)
    : ComObject({&IID_ICoreWebView2WebResourceResponse}),
      content_(Hold(content)),
      status_(status),
      reason_(std::move(reason)),
      headers_(std::move(headers)) {}

HRESULT WebResourceResponse::get_StatusCode(int* status) {
  Enter("ICoreWebView2WebResourceResponse::get_StatusCode");
  if (!status) return E_POINTER;
  *status = status_;
  return S_OK;
}

// Reads from the start of the stream to its end, so repeated calls on a seekable stream give the
// same bytes. This moves the position of the stream itself, which the program may share. A body of
// 150000 bytes can come as chunks of 65536, 65536 and 18928.
std::string WebResourceResponse::Body() const {
  std::string body;
  // A response made without content has an empty body.
  if (!content_) return body;
  LARGE_INTEGER start{};
  content_->Seek(start, STREAM_SEEK_SET, nullptr);
  char chunk[65536];
  // A read that succeeds with zero bytes marks the end. A failing read also ends the loop, and
  // what was read until then is returned.
  ULONG read = 0;
  while (SUCCEEDED(content_->Read(chunk, sizeof chunk, &read)) && read > 0) body.append(chunk, read);
  return body;
}

WebResourceRequestedEventArgs::WebResourceRequestedEventArgs(Ref<WebResourceRequest> request)
    : ComObject({&IID_ICoreWebView2WebResourceRequestedEventArgs}), request_(std::move(request)) {}

HRESULT WebResourceRequestedEventArgs::get_Request(ICoreWebView2WebResourceRequest** request) {
  Enter("ICoreWebView2WebResourceRequestedEventArgs::get_Request");
  if (!request) return E_POINTER;
  // The caller receives a reference of its own and must release it, as COM requires for returned
  // interfaces.
  request_->AddRef();
  *request = request_.get();
  return S_OK;
}

HRESULT WebResourceRequestedEventArgs::get_Response(ICoreWebView2WebResourceResponse** response) {
  Enter("ICoreWebView2WebResourceRequestedEventArgs::get_Response");
  if (!response) return E_POINTER;
  *response = response_.get();
  // Before the program has set a response, the result is S_OK with a null pointer, so there is
  // nothing to add a reference to.
  if (*response) (*response)->AddRef();
  return S_OK;
}

// Holding the response keeps it alive for Answer after the program has released its own reference.
// A later call replaces the earlier response.
HRESULT WebResourceRequestedEventArgs::put_Response(ICoreWebView2WebResourceResponse* response) {
  Enter("ICoreWebView2WebResourceRequestedEventArgs::put_Response");
  // Responses come from the environment's CreateWebResourceResponse, which makes only this kind.
  response_ = Hold(static_cast<WebResourceResponse*>(response));
  return S_OK;
}

// The context is the same for all requests, so a program that filters by context sees OTHER even
// for a document or an image.
HRESULT WebResourceRequestedEventArgs::get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
  Enter("ICoreWebView2WebResourceRequestedEventArgs::get_ResourceContext");
  if (!context) return E_POINTER;
  *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
  return S_OK;
}

WebMessageReceivedEventArgs::WebMessageReceivedEventArgs(std::wstring source, std::string json)
    : ComObject({&IID_ICoreWebView2WebMessageReceivedEventArgs}), source_(std::move(source)), json_(std::move(json)) {}

HRESULT WebMessageReceivedEventArgs::get_Source(LPWSTR* source) {
  Enter("ICoreWebView2WebMessageReceivedEventArgs::get_Source");
  return CoText(source_, source);
}

HRESULT WebMessageReceivedEventArgs::get_WebMessageAsJson(LPWSTR* json) {
  Enter("ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson");
  // The message is stored as narrow JSON text and widened only when it is asked for. A posted
  // string keeps its quotes here, unlike in TryGetWebMessageAsString.
  return CoText(Wide(json_), json);
}

// Gives the text of a message that is a JSON string, with quotes and escapes resolved: "go" in
// quotes yields go, while {"a":1} yields E_INVALIDARG. The output is set to null first, so a
// caller that frees it after a failure frees nothing.
HRESULT WebMessageReceivedEventArgs::TryGetWebMessageAsString(LPWSTR* text) {
  Enter("ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString");
  if (!text) return E_POINTER;
  *text = nullptr;
  // The last argument turns exceptions off. Malformed text then gives a discarded value, which is
  // not a string and ends in E_INVALIDARG, so no exception crosses the COM boundary.
  const auto message = nlohmann::json::parse(json_, nullptr, false);
  if (!message.is_string()) return E_INVALIDARG;  // as WebView2: only a posted string is a string
  return CoText(Wide(message.get<std::string>()), text);
}

NavigationCompletedEventArgs::NavigationCompletedEventArgs(bool success, UINT64 id)
    : ComObject({&IID_ICoreWebView2NavigationCompletedEventArgs}), success_(success), id_(id) {}

HRESULT NavigationCompletedEventArgs::get_IsSuccess(BOOL* success) {
  Enter("ICoreWebView2NavigationCompletedEventArgs::get_IsSuccess");
  if (!success) return E_POINTER;
  *success = success_;
  return S_OK;
}

// Derived from the success flag alone: any failure is reported as an aborted connection, whatever
// its cause was.
HRESULT NavigationCompletedEventArgs::get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) {
  Enter("ICoreWebView2NavigationCompletedEventArgs::get_WebErrorStatus");
  if (!status) return E_POINTER;
  *status = success_ ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED;
  return S_OK;
}

HRESULT NavigationCompletedEventArgs::get_NavigationId(UINT64* id) {
  Enter("ICoreWebView2NavigationCompletedEventArgs::get_NavigationId");
  if (!id) return E_POINTER;
  *id = id_;
  return S_OK;
}

NewWindowRequestedEventArgs::NewWindowRequestedEventArgs(std::wstring uri)
    : ComObject({&IID_ICoreWebView2NewWindowRequestedEventArgs}), uri_(std::move(uri)) {}

HRESULT NewWindowRequestedEventArgs::get_Uri(LPWSTR* uri) {
  Enter("ICoreWebView2NewWindowRequestedEventArgs::get_Uri");
  return CoText(uri_, uri);
}

HRESULT NewWindowRequestedEventArgs::put_Handled(BOOL handled) {
  Enter("ICoreWebView2NewWindowRequestedEventArgs::put_Handled");
  // A BOOL may hold any nonzero number; stored as bool, it reads back as 1.
  handled_ = handled;
  return S_OK;
}

HRESULT NewWindowRequestedEventArgs::get_Handled(BOOL* handled) {
  Enter("ICoreWebView2NewWindowRequestedEventArgs::get_Handled");
  if (!handled) return E_POINTER;
  *handled = handled_;
  return S_OK;
}

// Reports each new window as asked for by the user, so a program that blocks windows opened by
// script does not block these.
HRESULT NewWindowRequestedEventArgs::get_IsUserInitiated(BOOL* user) {
  Enter("ICoreWebView2NewWindowRequestedEventArgs::get_IsUserInitiated");
  if (!user) return E_POINTER;
  *user = TRUE;
  return S_OK;
}

DownloadOperation::DownloadOperation(std::wstring uri)
    : ComObject({&IID_ICoreWebView2DownloadOperation}), uri_(std::move(uri)) {}

// The token is drawn from this operation's own counter, so it identifies a handler only within
// this operation.
HRESULT DownloadOperation::add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                            EventRegistrationToken* token) {
  Enter("ICoreWebView2DownloadOperation::add_StateChanged");
  return handlers_.Add(handler, token, nextToken_);
}

HRESULT DownloadOperation::remove_StateChanged(EventRegistrationToken token) {
  Enter("ICoreWebView2DownloadOperation::remove_StateChanged");
  return handlers_.Remove(token, "StateChanged");
}

HRESULT DownloadOperation::get_Uri(LPWSTR* uri) {
  Enter("ICoreWebView2DownloadOperation::get_Uri");
  return CoText(uri_, uri);
}

// Empty until End has stored the path; the path the program chose in DownloadStarting is kept in
// those arguments, not here.
HRESULT DownloadOperation::get_ResultFilePath(LPWSTR* path) {
  Enter("ICoreWebView2DownloadOperation::get_ResultFilePath");
  return CoText(path_, path);
}

HRESULT DownloadOperation::get_State(COREWEBVIEW2_DOWNLOAD_STATE* state) {
  Enter("ICoreWebView2DownloadOperation::get_State");
  if (!state) return E_POINTER;
  *state = state_;
  return S_OK;
}

// Moves the download to its final state and tells the handlers. Once it has left IN_PROGRESS,
// further calls return at once, so a late interruption cannot overwrite a completed download or
// raise the event again.
void DownloadOperation::End(COREWEBVIEW2_DOWNLOAD_STATE state, std::wstring path) {
  if (state_ != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return;
  // State and path are both set before the handlers are raised, because a handler usually asks for
  // them through get_State and get_ResultFilePath.
  state_ = state;
  path_ = std::move(path);
  // StateChanged has no arguments of its own, hence the null second value.
  handlers_.Raise(static_cast<ICoreWebView2DownloadOperation*>(this), static_cast<IUnknown*>(nullptr));
}

DownloadStartingEventArgs::DownloadStartingEventArgs(std::wstring resultFilePath, Ref<DownloadOperation> operation)
    : ComObject({&IID_ICoreWebView2DownloadStartingEventArgs}),
      path_(std::move(resultFilePath)),
      operation_(std::move(operation)) {}

HRESULT DownloadStartingEventArgs::get_DownloadOperation(ICoreWebView2DownloadOperation** operation) {
  Enter("ICoreWebView2DownloadStartingEventArgs::get_DownloadOperation");
  if (!operation) return E_POINTER;
  // The operation outlives these arguments if the program keeps this reference, which is how it
  // can follow the download after the event.
  operation_->AddRef();
  *operation = operation_.get();
  return S_OK;
}

HRESULT DownloadStartingEventArgs::get_Cancel(BOOL* cancel) {
  Enter("ICoreWebView2DownloadStartingEventArgs::get_Cancel");
  if (!cancel) return E_POINTER;
  *cancel = cancel_;
  return S_OK;
}

HRESULT DownloadStartingEventArgs::put_Cancel(BOOL cancel) {
  Enter("ICoreWebView2DownloadStartingEventArgs::put_Cancel");
  cancel_ = cancel;
  return S_OK;
}

HRESULT DownloadStartingEventArgs::get_ResultFilePath(LPWSTR* path) {
  Enter("ICoreWebView2DownloadStartingEventArgs::get_ResultFilePath");
  return CoText(path_, path);
}

HRESULT DownloadStartingEventArgs::put_ResultFilePath(LPCWSTR path) {
  Enter("ICoreWebView2DownloadStartingEventArgs::put_ResultFilePath");
  if (!path) return E_INVALIDARG;
  // The text is copied, so the program may free its buffer after the call. An empty path is
  // accepted; only null is refused.
  path_ = path;
  return S_OK;
}

HRESULT DownloadStartingEventArgs::get_Handled(BOOL* handled) {
  Enter("ICoreWebView2DownloadStartingEventArgs::get_Handled");
  if (!handled) return E_POINTER;
  *handled = handled_;
  return S_OK;
}

HRESULT DownloadStartingEventArgs::put_Handled(BOOL handled) {
  Enter("ICoreWebView2DownloadStartingEventArgs::put_Handled");
  handled_ = handled;
  return S_OK;
}

// Marks the event as deferred and hands the completion to a new deferral. Only the first call gets
// the completion; a deferral from a later call has nothing to run. SetDeferralCompleted must
// therefore have been called before the program's handler can come here.
HRESULT DownloadStartingEventArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  Enter("ICoreWebView2DownloadStartingEventArgs::GetDeferral");
  if (!deferral) return E_POINTER;
  deferred_ = true;
  // The deferral takes the completion over (and with it the reference it holds to these arguments).
  *deferral = new Deferral(std::exchange(deferralCompleted_, nullptr));
  return S_OK;
}

ProcessFailedEventArgs::ProcessFailedEventArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
    : ComObject({&IID_ICoreWebView2ProcessFailedEventArgs}), kind_(kind) {}

HRESULT ProcessFailedEventArgs::get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
  Enter("ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind");
  if (!kind) return E_POINTER;
  *kind = kind_;
  return S_OK;
}

AcceleratorKeyPressedEventArgs::AcceleratorKeyPressedEventArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key,
                                                               COREWEBVIEW2_PHYSICAL_KEY_STATUS status)
    : ComObject({&IID_ICoreWebView2AcceleratorKeyPressedEventArgs}), kind_(kind), key_(key), status_(status) {}

// Packs the key status as the lParam of a Windows key message: repeat count from bit 0, scan code
// from bit 16, then the flags at 24, 29, 30 and 31. With repeat count 1, scan code 0x1E and no
// flags the result is 0x001E0001; on release, with WasKeyDown and IsKeyReleased set, it is
// 0xC01E0001. IsKeyReleased is made unsigned first because it is shifted into the sign bit.
HRESULT AcceleratorKeyPressedEventArgs::get_KeyEventLParam(INT* lParam) {
  Enter("ICoreWebView2AcceleratorKeyPressedEventArgs::get_KeyEventLParam");
  if (!lParam) return E_POINTER;
  *lParam = static_cast<INT>(status_.RepeatCount | (status_.ScanCode << 16) | (status_.IsExtendedKey << 24) |
                             (status_.IsMenuKeyDown << 29) | (status_.WasKeyDown << 30) |
                             (static_cast<UINT>(status_.IsKeyReleased) << 31));
  return S_OK;
}

// Gives the same status that get_KeyEventLParam packs, so the two answers agree.
HRESULT AcceleratorKeyPressedEventArgs::get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) {
  Enter("ICoreWebView2AcceleratorKeyPressedEventArgs::get_PhysicalKeyStatus");
  if (!status) return E_POINTER;
  *status = status_;
  return S_OK;
}

HRESULT AcceleratorKeyPressedEventArgs::get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) {
  Enter("ICoreWebView2AcceleratorKeyPressedEventArgs::get_KeyEventKind");
  if (!kind) return E_POINTER;
  *kind = kind_;
  return S_OK;
}

HRESULT AcceleratorKeyPressedEventArgs::get_VirtualKey(UINT* key) {
  Enter("ICoreWebView2AcceleratorKeyPressedEventArgs::get_VirtualKey");
  if (!key) return E_POINTER;
  *key = key_;
  return S_OK;
}

HRESULT AcceleratorKeyPressedEventArgs::get_Handled(BOOL* handled) {
  Enter("ICoreWebView2AcceleratorKeyPressedEventArgs::get_Handled");
  if (!handled) return E_POINTER;
  *handled = handled_;
  return S_OK;
}

HRESULT AcceleratorKeyPressedEventArgs::put_Handled(BOOL handled) {
  Enter("ICoreWebView2AcceleratorKeyPressedEventArgs::put_Handled");
  handled_ = handled;
  return S_OK;
}

}  // namespace standin
