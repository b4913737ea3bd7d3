/*
 * Plays the runtime's web view by driving a browser page over DevTools. Attach connects, creates
 * the page and installs the shim; after that the program's calls become DevTools commands through
 * Send, while browser events are posted to the UI thread, where OnEvent updates the view's state
 * and raises the program's handlers. The address, the main script context and the error-page flag
 * are shared by both directions and decide what is run, delivered or dropped. Close ends both
 * directions for good.
 */
#include "standin/web_view.h"

#include <wincrypt.h>

#include "standin/config.h"
#include "standin/settings.h"
#include "standin/shim.h"
#include "standin/ui_queue.h"

namespace standin {

using nlohmann::json;

namespace {

// The first call asks for the size, which counts the closing null; the second writes the text and
// sets the size without it. "Hi" is sized as 5, then comes out as the 4 characters "SGk=".
std::string Base64(const std::string& bytes) {
  if (bytes.empty()) return {};
  const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD size = 0;
  ::CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, nullptr, &size);
  std::string out(size, '\0');
  ::CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, out.data(), &size);
  out.resize(size);
  while (!out.empty() && (out.back() == '\0' || out.back() == '\r' || out.back() == '\n')) out.pop_back();
  return out;
}

// "Name: value" lines, as CreateWebResourceResponse takes them.
json HeaderList(const std::string& headers) {
  json list = json::array();
  size_t start = 0;
  while (start < headers.size()) {
    size_t end = headers.find('\n', start);
    if (end == std::string::npos) end = headers.size();
    std::string line = headers.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      // For a value of blanks only, the search gives npos and the erase clears the whole value.
      value.erase(0, value.find_first_not_of(' '));
      list.push_back({{"name", line.substr(0, colon)}, {"value", value}});
    }
    start = end + 1;
  }
  return list;
}

std::wstring DefaultDownloadFolder() {
  // The first call returns the length with the closing null, the second the length without it, so
  // the resize cuts the null off before the folder is appended.
  const DWORD n = ::GetEnvironmentVariableW(L"USERPROFILE", nullptr, 0);
  std::wstring profile(n, L'\0');
  profile.resize(::GetEnvironmentVariableW(L"USERPROFILE", profile.data(), n));
  return profile + L"\\Downloads\\";
}

}  // namespace

WebView::WebView()
    : ComObject({&IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3, &IID_ICoreWebView2_4}) {}

bool WebView::Attach(const std::string& devtoolsUrl, const std::string& downloadsFolder, std::string& error) {
  if (devtoolsUrl.empty()) {
    error = "no browser to drive: KORVANE_STANDIN_DEVTOOLS is not set";
    return false;
  }
  // Both callbacks hold this reference, so the view cannot go away under an event still on its
  // way.
  Ref<WebView> self = Hold(this);
  // The callbacks only post: OnEvent and OnBrowserGone run from the UI thread's message loop,
  // never inside the DevTools connection's own call.
  devtools_ = DevTools::Connect(
      devtoolsUrl,
      [self](const std::string& method, const json& params, const std::string& session) {
        PostToUi([self, method, params, session] { self->OnEvent(method, params, session); });
      },
      [self] { PostToUi([self] { self->OnBrowserGone(); }); }, error);
  if (!devtools_) return false;
  downloadsFolder_ = downloadsFolder;
  // A setup command is sent only while error is empty, so the first failure stops the rest. The
  // caller must pass the string in empty for the same reason.
  const auto call = [&](const std::string& method, json params, const std::string& session) {
    if (!error.empty()) return json();
    return devtools_->Call(method, std::move(params), session, error);
  };
  call("Target.setDiscoverTargets", {{"discover", true}}, "");
  // "allowAndName" makes the browser save each file under its GUID, the name SaveDownload looks
  // for; without eventsEnabled the two download events would not come.
  if (!downloadsFolder.empty())
    call("Browser.setDownloadBehavior",
         {{"behavior", "allowAndName"}, {"downloadPath", downloadsFolder}, {"eventsEnabled", true}}, "");
  target_ = call("Target.createTarget", {{"url", "about:blank"}}, "").value("targetId", "");
  // With "flatten" the page's messages share the one connection and are told apart by this session
  // id, which Send attaches and OnEvent compares.
  session_ = call("Target.attachToTarget", {{"targetId", target_}, {"flatten", true}}, "").value("sessionId", "");
  for (const char* domain : {"Page.enable", "Runtime.enable", "Inspector.enable"})
    call(domain, json::object(), session_);
  // The shim looks for the binding as it runs and gives up without it, so the binding is added
  // first.
  call("Runtime.addBinding", {{"name", kBinding}}, session_);
  call("Page.addScriptToEvaluateOnNewDocument", {{"source", kShim}}, session_);
  attached_ = error.empty();
  return attached_;
}

void WebView::Send(const std::string& method, json params, DevTools::Reply reply, int delayMs) {
  // After Close, or without a connection, the command is dropped and its reply is not called.
  if (devtools_ && !closed_) devtools_->Send(method, std::move(params), session_, std::move(reply), delayMs);
}

void WebView::SetBounds(const RECT& b) {
  const long width = b.right - b.left, height = b.bottom - b.top;
  Record("bounds " + std::to_string(width) + "x" + std::to_string(height));
  // An empty size, as of a minimized window, is recorded but not sent, so the page keeps its last
  // size. A rectangle from 10,20 to 810,620 sends 800 by 600.
  if (width > 0 && height > 0)
    Send("Emulation.setDeviceMetricsOverride",
         {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}});
}

void WebView::SetBackground(const COREWEBVIEW2_COLOR& c) {
  Record("background " + std::to_string(c.R) + "," + std::to_string(c.G) + "," + std::to_string(c.B) + "," +
         std::to_string(c.A));
  // DevTools takes the colour parts as 0 to 255 but alpha as 0 to 1, so an alpha of 255 goes out
  // as 1.
  Send("Emulation.setDefaultBackgroundColorOverride",
       {{"color", {{"r", c.R}, {"g", c.G}, {"b", c.B}, {"a", c.A / 255.0}}}});
}

HRESULT WebView::AddAcceleratorKeyPressed(ICoreWebView2Controller* sender,
                                          ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                          EventRegistrationToken* token) {
  // OfferKey passes this controller to the handlers as the sender and offers keys to the host only
  // while it is set; the latest add call decides which one it is.
  keySender_ = sender;
  return acceleratorKeyPressed_.Add(handler, token, nextToken_);
}

HRESULT WebView::RemoveAcceleratorKeyPressed(EventRegistrationToken token) {
  return acceleratorKeyPressed_.Remove(token, "AcceleratorKeyPressed");
}

void WebView::Close() {
  if (closed_) return;
  // Sent before closed_ is set and the connection closed, and straight on the connection: closing
  // a target is a browser command and carries no page session.
  if (devtools_) devtools_->Send("Target.closeTarget", {{"targetId", target_}});
  // Set before the connection closes, so that a browser-gone notice handled afterwards is not
  // reported to the program as a failed process.
  closed_ = true;
  keySender_ = nullptr;
  if (devtools_) devtools_->Close();
}

// ---- calls of the program -----------------------------------------------------------------

HRESULT WebView::get_Settings(ICoreWebView2Settings** settings) {
  Enter("ICoreWebView2::get_Settings");
  // Each call makes a new object. Settings only record their values, so two of them cannot
  // disagree.
  if (!settings) return E_POINTER;
  *settings = new Settings();
  return S_OK;
}

HRESULT WebView::get_Source(LPWSTR* uri) {
  Enter("ICoreWebView2::get_Source");
  return CoText(source_, uri);
}

HRESULT WebView::Navigate(LPCWSTR uri) {
  Enter("ICoreWebView2::Navigate");
  if (!uri) return E_INVALIDARG;
  Record("navigate " + Narrow(uri));
  // Lets OnEvent report finished loads; until the first Navigate a stopped load is that of the
  // blank page.
  navigated_ = true;
  // Cleared at once, not when the load ends, so scripts and messages that follow go to the browser
  // again.
  errorPage_ = false;
  Send("Page.navigate", {{"url", Narrow(uri)}});
  return S_OK;
}

HRESULT WebView::AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) {
  Enter("ICoreWebView2::AddWebResourceRequestedFilter");
  if (!uri) return E_INVALIDARG;
  filters_.push_back(Narrow(uri));
  Record("filter " + filters_.back());
  // The whole list goes out each time, because a new Fetch.enable replaces the patterns of the one
  // before: the second filter sends two patterns.
  json patterns = json::array();
  for (const auto& filter : filters_) patterns.push_back({{"urlPattern", filter}, {"requestStage", "Request"}});
  Send("Fetch.enable", {{"patterns", patterns}});
  return S_OK;
}

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  Enter("ICoreWebView2::AddScriptToExecuteOnDocumentCreated");
  if (!script) return E_INVALIDARG;
  // Registered in the browser some time later, as in WebView2 (the runtime does it in another
  // process): a navigation asked for before the completion may run without it.
  auto done = Hold(handler);
  Send(
      "Page.addScriptToEvaluateOnNewDocument", {{"source", Narrow(script)}},
      [done](const json& result, const std::string& error) {
        const std::string id = result.value("identifier", "");
        // The reply only posts; the program's handler then runs from the message loop with the
        // script's id, or with E_FAIL when the browser reported an error.
        PostToUi([done, id, error] {
          Record("completed AddScriptToExecuteOnDocumentCreated " + (error.empty() ? id : "failed: " + error));
          Deliver(done.get(), error.empty() ? S_OK : E_FAIL, Wide(id).c_str());
        });
      },
      GetConfig().scriptDelayMs);
  return S_OK;
}

HRESULT WebView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  Enter("ICoreWebView2::ExecuteScript");
  if (!script) return E_INVALIDARG;
  auto done = Hold(handler);
  if (errorPage_) {
    // Runs in the error page, which has nothing of the program's.
    Record("script run in the error page");
    // Still completes through the queue, so the program sees the same order as with a live page:
    // the call returns first, the result comes later.
    PostToUi([done] { Deliver(done.get(), S_OK, L"null"); });
    return S_OK;
  }
  Send("Runtime.evaluate", {{"expression", Narrow(script)}, {"returnByValue", true}},
       [done](const json& result, const std::string& error) {
         const json& value = result.contains("result") ? result["result"] : json();
         // The handler gets the result as JSON text: a script giving the string a yields "a" with
         // its quotes, one giving 2 yields 2. A result without a value, such as undefined, becomes
         // null.
         const std::string text = value.contains("value") ? value["value"].dump() : "null";
         PostToUi([done, text, error] { Deliver(done.get(), error.empty() ? S_OK : E_FAIL, Wide(text).c_str()); });
       });
  return S_OK;
}

HRESULT WebView::PostWebMessageAsString(LPCWSTR message) {
  Enter("ICoreWebView2::PostWebMessageAsString");
  if (!message) return E_INVALIDARG;
  if (errorPage_) {
    Record("message to the error page, not delivered");
    return S_OK;
  }
  // Dumping the message as JSON turns it into a quoted script literal, so quotes and line breaks
  // in it cannot end the string early. The && skips the call in a document where the shim did not
  // define the function.
  const std::string call =
      "window." + std::string(kDeliver) + " && window." + kDeliver + "(" + json(Narrow(message)).dump() + ")";
  Send("Runtime.evaluate", {{"expression", call}});
  return S_OK;
}

HRESULT WebView::add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken* t) {
  Enter("ICoreWebView2::add_WebResourceRequested");
  // The events share one token counter, so no two registrations in this view get the same token,
  // and a token handed to another event's remove call is not found there.
  return resourceRequested_.Add(h, t, nextToken_);
}
HRESULT WebView::add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h, EventRegistrationToken* t) {
  Enter("ICoreWebView2::add_WebMessageReceived");
  return messageReceived_.Add(h, t, nextToken_);
}
HRESULT WebView::add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h, EventRegistrationToken* t) {
  Enter("ICoreWebView2::add_NavigationCompleted");
  return navigationCompleted_.Add(h, t, nextToken_);
}
HRESULT WebView::add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h, EventRegistrationToken* t) {
  Enter("ICoreWebView2::add_NewWindowRequested");
  return newWindowRequested_.Add(h, t, nextToken_);
}
HRESULT WebView::add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h, EventRegistrationToken* t) {
  Enter("ICoreWebView2::add_ProcessFailed");
  return processFailed_.Add(h, t, nextToken_);
}
HRESULT WebView::add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h, EventRegistrationToken* t) {
  Enter("ICoreWebView2_4::add_DownloadStarting");
  return downloadStarting_.Add(h, t, nextToken_);
}
HRESULT WebView::remove_WebResourceRequested(EventRegistrationToken token) {
  Enter("ICoreWebView2::remove_WebResourceRequested");
  // The name serves only the text of the violation that Remove reports for an unknown token.
  return resourceRequested_.Remove(token, "WebResourceRequested");
}
HRESULT WebView::remove_WebMessageReceived(EventRegistrationToken token) {
  Enter("ICoreWebView2::remove_WebMessageReceived");
  return messageReceived_.Remove(token, "WebMessageReceived");
}
HRESULT WebView::remove_NavigationCompleted(EventRegistrationToken token) {
  Enter("ICoreWebView2::remove_NavigationCompleted");
  return navigationCompleted_.Remove(token, "NavigationCompleted");
}
HRESULT WebView::remove_NewWindowRequested(EventRegistrationToken token) {
  Enter("ICoreWebView2::remove_NewWindowRequested");
  return newWindowRequested_.Remove(token, "NewWindowRequested");
}
HRESULT WebView::remove_ProcessFailed(EventRegistrationToken token) {
  Enter("ICoreWebView2::remove_ProcessFailed");
  return processFailed_.Remove(token, "ProcessFailed");
}
HRESULT WebView::remove_DownloadStarting(EventRegistrationToken token) {
  Enter("ICoreWebView2_4::remove_DownloadStarting");
  return downloadStarting_.Remove(token, "DownloadStarting");
}

// ---- events of the browser (UI thread) ------------------------------------------------------

void WebView::OnEvent(const std::string& method, const json& params, const std::string& session) {
  // Events of the setup (the blank page before it is ours) are not the program's.
  if (closed_ || failed_ || !attached_) return;
  // Target and browser events belong to no page session, so they are handled before the session
  // check below, which would drop them.
  if (method == "Target.targetCreated") {
    // A window the page opened: WebView2 asks the host (NewWindowRequested, from Page.windowOpen,
    // which may come before or after this). A window the host handled never loads; one it left
    // to the runtime opens and loads on its own.
    const json& info = params["targetInfo"];
    // Discovery reports the browser's other targets too; only a page whose opener is this view's
    // page is a popup of it.
    if (info.contains("openerId") && info["openerId"] == target_ && info.value("type", "") == "page") {
      popups_.push_back(info.value("targetId", ""));
      SettlePopups();
    }
    return;
  }
  if (method == "Browser.downloadWillBegin") return OnDownloadWillBegin(params);
  if (method == "Browser.downloadProgress") return OnDownloadProgress(params);
  if (session != session_) return;
  if (method == "Page.frameNavigated") {
    const json& frame = params["frame"];
    // A frame with a parent is an embedded one; only the top-level document sets the address.
    if (frame.contains("parentId")) return;
    source_ = Wide(frame.value("url", "") + frame.value("urlFragment", ""));
  } else if (method == "Page.navigatedWithinDocument") {
    // The id of a page's top-level frame equals its target id, so this comparison, here and below,
    // leaves embedded frames out.
    if (params.value("frameId", "") == target_) source_ = Wide(params.value("url", ""));
  } else if (method == "Page.frameStoppedLoading") {
    if (params.value("frameId", "") != target_ || !navigated_) return;
    Record("event NavigationCompleted " + Narrow(source_));
    auto args = Own(new NavigationCompletedEventArgs(true, ++navigations_));
    navigationCompleted_.Raise(static_cast<ICoreWebView2*>(this), args.get());
  } else if (method == "Runtime.executionContextCreated") {
    const json& context = params["context"];
    const json& aux = context.value("auxData", json::object());
    // A frame can have further script contexts, such as isolated worlds; only the default one is
    // the page's own. An id of 0 means there is none at present.
    if (aux.value("frameId", "") == target_ && aux.value("isDefault", false)) mainContext_ = context.value("id", 0);
  } else if (method == "Runtime.executionContextsCleared") {
    mainContext_ = 0;
  } else if (method == "Runtime.bindingCalled") {
    if (params.value("name", "") == kBinding) OnBinding(params);
  } else if (method == "Fetch.requestPaused") {
    OnRequestPaused(params);
  } else if (method == "Page.windowOpen") {
    const std::string url = params.value("url", "");
    Record("event NewWindowRequested " + url);
    auto args = Own(new NewWindowRequestedEventArgs(Wide(url)));
    newWindowRequested_.Raise(static_cast<ICoreWebView2*>(this), args.get());
    if (!args->Handled()) Record("new window not handled: it opens and loads");
    // Read after the handlers have run, and kept until the popup's target is known as well, since
    // either may come first.
    popupHandled_ = args->Handled();
    SettlePopups();
  } else if (method == "Inspector.targetCrashed") {
    // The runtime puts its error page in the view: no page, no bridge, until the host navigates.
    errorPage_ = true;
    // This and the error-page flag are set before the event is raised. A handler that navigates at
    // once clears the flag, and setting it afterwards would undo that.
    mainContext_ = 0;
    Record("error page shown");
    RaiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, "render-process-exited");
  }
}

void WebView::OnBrowserGone() {
  // A program that closed the view is told of no failure, and a second notice stops here because
  // failed_ is set by then.
  if (closed_ || failed_) return;
  RaiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, "browser-process-exited");
  failed_ = true;  // nothing more comes from a browser that is gone
}

void WebView::RaiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind, const char* name) {
  Record(std::string("event ProcessFailed ") + name);
  auto args = Own(new ProcessFailedEventArgs(kind));
  processFailed_.Raise(static_cast<ICoreWebView2*>(this), args.get());
}

void WebView::OnBinding(const json& params) {
  // Parsing without exceptions gives a discarded value for malformed text, which is no object and
  // ends the method on the next line.
  const json payload = json::parse(params.value("payload", ""), nullptr, false);
  if (!payload.is_object()) return;
  // Frames post to their ICoreWebView2Frame, and a document that is gone posts nowhere.
  if (params.value("executionContextId", -1) != mainContext_) {
    Record("message from a frame or an old document, not raised");
    return;
  }
  const std::string kind = payload.value("kind", "");
  if (kind != "message") return;
  Record("event WebMessageReceived " + Narrow(source_));
  // The shim has already turned the posted value into JSON text, so it is passed on as it is:
  // posting {a: 1} arrives as {"a":1}. Posting undefined leaves "data" out of the payload, which
  // gives "null".
  auto args = Own(new WebMessageReceivedEventArgs(source_, payload.value("data", "null")));
  messageReceived_.Raise(static_cast<ICoreWebView2*>(this), args.get());
}

void WebView::OnRequestPaused(const json& params) {
  const std::string requestId = params.value("requestId", "");
  const json& request = params["request"];
  const std::string url = request.value("url", "") + request.value("urlFragment", "");
  Record("event WebResourceRequested " + url);
  auto args = Own(
      new WebResourceRequestedEventArgs(Own(new WebResourceRequest(Wide(url), Wide(request.value("method", "GET"))))));
  // The browser holds the request until one of the two commands below names its id, so each path
  // out of this method must send one of them.
  resourceRequested_.Raise(static_cast<ICoreWebView2*>(this), args.get());
  WebResourceResponse* answer = args->Answer();
  // No handler set a response, so the request goes on to the network as if it had not been
  // stopped.
  if (!answer) {
    Send("Fetch.continueRequest", {{"requestId", requestId}});
    return;
  }
  Send("Fetch.fulfillRequest", {{"requestId", requestId},
                                {"responseCode", answer->Status()},
                                {"responseHeaders", HeaderList(Narrow(answer->Headers()))},
                                {"body", Base64(answer->Body())}});
}

void WebView::SettlePopups() {
  // Needs both halves, the host's answer and at least one popup. Page.windowOpen and
  // Target.targetCreated each call this, and the one that comes second does the work.
  if (!popupHandled_ || popups_.empty()) return;
  for (const auto& popup : popups_) {
    if (*popupHandled_) devtools_->Send("Target.closeTarget", {{"targetId", popup}});
    Record(*popupHandled_ ? "popup closed before it loaded" : "popup left open");
  }
  popups_.clear();
  // Forgets the answer with the popups, so the next window waits for its own.
  popupHandled_.reset();
}

void WebView::OnDownloadWillBegin(const json& params) {
  const std::string guid = params.value("guid", "");
  // Only the view's own downloads are its events; a window the page opened downloads in that
  // window.
  if (params.value("frameId", "") != target_) {
    Record("download in another window, not the view's: " + params.value("url", ""));
    return;
  }
  // A fresh entry replaces an earlier one under the same GUID, so neither decision nor finish
  // carries over.
  Download& download = downloads_[guid] = Download{};
  Record("event DownloadStarting " + params.value("url", ""));
  download.operation = Own(new DownloadOperation(Wide(params.value("url", ""))));
  // The path offered to the host: with the profile C:\Users\me and the name report.pdf it is
  // C:\Users\me\Downloads\report.pdf. A missing name becomes "download".
  const std::wstring suggested = DefaultDownloadFolder() + Wide(params.value("suggestedFilename", "download"));
  auto args = Own(new DownloadStartingEventArgs(suggested, download.operation));
  // The deferral completes later on the UI thread; the download is decided once.
  args->SetDeferralCompleted([self = Hold(this), guid, held = args] { self->DecideDownload(guid, held.get()); });
  downloadStarting_.Raise(static_cast<ICoreWebView2*>(this), args.get());
  // Without a deferral the handlers' answer is final once Raise returns; with one, the callback
  // set above decides later.
  if (!args->Deferred()) DecideDownload(guid, args.get());
}

void WebView::DecideDownload(const std::string& guid, DownloadStartingEventArgs* args) {
  auto found = downloads_.find(guid);
  // The flag makes a second decision for the same download do nothing.
  if (found == downloads_.end() || found->second.decided) return;
  Download& download = found->second;
  download.decided = true;
  if (args->Cancelled()) {
    download.cancelled = true;
    Record("download cancelled");
    devtools_->Send("Browser.cancelDownload", {{"guid", guid}});
    download.operation->End(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, L"");
    return;
  }
  // The path is read once, here; what the host changes in the arguments afterwards has no effect.
  download.path = args->ResultFilePath();
  Record("download to " + Narrow(download.path));
  // The browser may finish before a deferred host decides. The file is then saved here; otherwise
  // OnDownloadProgress saves it when the end is reported.
  if (download.finished) SaveDownload(guid);
}

void WebView::OnDownloadProgress(const json& params) {
  const std::string guid = params.value("guid", "");
  auto found = downloads_.find(guid);
  // Downloads of other windows have no entry, and states other than "completed" change nothing.
  if (found == downloads_.end() || params.value("state", "") != "completed") return;
  found->second.finished = true;
  // An undecided download has no path yet, so it is only marked finished and waits for
  // DecideDownload.
  if (found->second.decided && !found->second.cancelled) SaveDownload(guid);
}

void WebView::SaveDownload(const std::string& guid) {
  Download& download = downloads_[guid];
  const std::wstring& path = download.path;
  // The browser saved the file under its GUID in the downloads folder (Wine's Z: drive).
  const std::wstring saved = WindowsPath(Wide(downloadsFolder_)) + L"\\" + Wide(guid);
  // FALSE lets the copy replace a file already at the chosen path; the browser's own file stays in
  // the downloads folder.
  if (::CopyFileW(saved.c_str(), path.c_str(), FALSE)) {
    Record("download saved " + Narrow(path));
    download.operation->End(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED, path);
  } else {
    // A failed copy still ends the operation, as interrupted, so the program is not left waiting
    // for an end.
    Record("download not saved to " + Narrow(path) + ": error " + std::to_string(::GetLastError()));
    download.operation->End(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, path);
  }
}

}  // namespace standin
