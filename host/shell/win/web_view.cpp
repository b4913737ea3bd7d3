/*
 * Makes the web view in a chain of asynchronous steps: Create asks for an environment,
 * OnEnvironment keeps it and asks for a controller, and OnController takes the view from the
 * controller, sets it up and reports through the hooks. A call refused at once in Create comes
 * back as its Status; later failures go to startFailed. Once the view exists, runtime events go
 * out to EngineEvents and the hooks, while scripts, messages and addresses come in as UTF-8 and
 * are converted to UTF-16. Close takes the subscriptions down before it lets go of the controller
 * and the view.
 */
#include "shell/win/web_view.h"

#include <shlobj.h>

#include "base/utf.h"
#include "log/logger.h"
#include "shell/win/controller_retry.h"
#include "shell/win/environment_options.h"
#include "shell/win/error_text.h"
#include "shell/win/runtime_check.h"
#include "shell/win/start_origin.h"
#include "shell/win/view_frame.h"

namespace korvane::shell::win {
namespace {

// The web view's user data: a per-user folder, since the program's own folder under Program
// Files is not writable for the operator. nullopt when the system names no such folder (the web
// view then picks its own).
std::optional<std::wstring> UserDataFolder() {
  // The null token asks for the folder of the user the process runs as.
  CoString local;
  if (FAILED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, local.put()))) return std::nullopt;
  // With C:\Users\op\AppData\Local the result is C:\Users\op\AppData\Local\korvane-print\WebView2.
  return std::wstring(local.get()) + L"\\korvane-print\\WebView2";
}

}  // namespace

WebView::WebView(HWND frame, const WindowOptions& options, EngineEvents& events, Hooks hooks)
    : frame_(frame), options_(options), events_(events), hooks_(std::move(hooks)) {}

Status WebView::Create() {
  // Browser switches belong to the environment, so they have to be given here and cannot be set on
  // the view later.
  auto environmentOptions = MakeEnvironmentOptions(L"--disable-features=msSmartScreenProtection", kMinimumRuntime);
  const std::optional<std::wstring> userData = UserDataFolder();
  // The first null makes the loader look for an installed runtime instead of one in a given
  // folder. The handler runs later, from the UI thread's message loop, and captures this: the
  // object has to be alive until then.
  const HRESULT hr = ::CreateCoreWebView2EnvironmentWithOptions(
      nullptr, userData ? userData->c_str() : nullptr, environmentOptions.get(),
      MakeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
          [this](HRESULT result, ICoreWebView2Environment* environment) { return OnEnvironment(result, environment); })
          .get());
  // Only a refusal of the call itself is seen here; how the creation ends is told to
  // OnEnvironment.
  if (FAILED(hr)) return Fail("the WebView2 environment could not be created: " + HresultText(hr));
  return {};
}

HRESULT WebView::OnEnvironment(HRESULT result, ICoreWebView2Environment* environment) {
  if (FAILED(result) || !environment) {
    hooks_.startFailed("the WebView2 environment could not be created: " + HresultText(result));
    // S_OK even after a failure: it only acknowledges the callback, and the failure has already
    // gone to startFailed.
    return S_OK;
  }
  // The runtime lends the pointer for the length of the callback; the reference added here is the
  // one the ComPtr takes over. OnController does the same with the controller.
  environment->AddRef();
  environment_ = ComPtr<ICoreWebView2Environment>::Adopt(environment);
  CreateController();
  return S_OK;
}

// Runs once from OnEnvironment and again from OnController for the second try. It needs
// environment_ to be set and uses the same environment both times.
void WebView::CreateController() {
  const HRESULT hr = environment_->CreateCoreWebView2Controller(
      frame_, MakeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                  IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                  [this](HRESULT r, ICoreWebView2Controller* controller) { return OnController(r, controller); })
                  .get());
  if (FAILED(hr)) hooks_.startFailed("the web view could not be created: " + HresultText(hr));
}

HRESULT WebView::OnController(HRESULT result, ICoreWebView2Controller* controller) {
  // Tested before the result, so that after Close, or once the frame is destroyed, a failure is
  // neither retried nor reported and a controller that still arrives is not kept.
  if (closed_ || !::IsWindow(frame_)) return S_OK;  // the loop has ended meanwhile
  if (FAILED(result) || !controller) {
    // A creation can fail for a passing reason (the browser process starting slowly, a busy
    // machine): it is tried once more, unless the runtime says the window cannot have a view.
    if (ShouldRetryController(result, controllerTries_)) {
      // The count starts at 1 for the first attempt, so a second failure is judged with 2.
      ++controllerTries_;
      log::Print("the web view could not be created (" + HresultText(result) + "); trying once more");
      CreateController();
      return S_OK;
    }
    hooks_.startFailed("the web view could not be created: " + HresultText(result));
    return S_OK;
  }
  controller->AddRef();
  controller_ = ComPtr<ICoreWebView2Controller>::Adopt(controller);
  controller_->get_CoreWebView2(view_.put());
  if (!view_) {
    hooks_.startFailed("the web view could not be created");
    return S_OK;
  }
  // Whatever becomes of the settings, the start origin must be answered.
  subscriptions_.push_back(AnswerStartOriginRequests(view_, environment_, events_));
  // Settings take effect with the next navigation, so they have to be in place before created()
  // lets the first one start.
  ApplySettings();
  SubscribeEvents();
  FitViewToFrame(*controller_.get(), frame_);
  // Comes last because the engine registers scripts and navigates from inside this hook; the
  // events of that first navigation need their subscriptions by then.
  hooks_.created();
  return S_OK;
}

// Later settings sit on later interfaces. Where the runtime does not offer one, As gives nothing
// and that setting is passed over while the others still apply.
void WebView::ApplySettings() {
  if (auto controller2 = controller_.As<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
    const auto& c = options_.background;
    // COREWEBVIEW2_COLOR lists alpha first: opaque red is {255, 255, 0, 0}.
    controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{c.a, c.r, c.g, c.b});
  }
  ComPtr<ICoreWebView2Settings> web;
  if (FAILED(view_->get_Settings(web.put())) || !web) {
    log::Print("the web view's settings could not be read; it keeps its defaults");
    return;
  }
  web->put_AreDefaultContextMenusEnabled(FALSE);
  web->put_AreDevToolsEnabled(FALSE);
  web->put_IsStatusBarEnabled(FALSE);
  web->put_IsZoomControlEnabled(FALSE);
  // This carries the page's half of the channel: without it window.chrome.webview.postMessage
  // would not reach OnMessage.
  web->put_IsWebMessageEnabled(TRUE);
  // AcceleratorKeyPressed is still raised with the browser's own keys off, so the menu's shortcuts
  // do not depend on this setting.
  if (auto web3 = web.As<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3))
    web3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  // Zoom control above covers Ctrl with plus, minus or the wheel; pinching is a setting of its
  // own.
  if (auto web5 = web.As<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5)) web5->put_IsPinchZoomEnabled(TRUE);
  if (auto web6 = web.As<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6)) web6->put_IsSwipeNavigationEnabled(FALSE);
}

void WebView::SubscribeEvents() {
  // Top-level documents only (frames post to ICoreWebView2Frame, which is not subscribed); the
  // core checks the source address against the start origin.
  subscriptions_.push_back(Subscribe(view_, &ICoreWebView2::add_WebMessageReceived,
                                     &ICoreWebView2::remove_WebMessageReceived,
                                     IID_ICoreWebView2WebMessageReceivedEventHandler,
                                     [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                                       OnMessage(*args);
                                       return S_OK;
                                     }));
  subscriptions_.push_back(Subscribe(view_, &ICoreWebView2::add_NavigationCompleted,
                                     &ICoreWebView2::remove_NavigationCompleted,
                                     IID_ICoreWebView2NavigationCompletedEventHandler,
                                     [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
                                       // The arguments are not examined, so a navigation that
                                       // ended in an error counts as completed too.
                                       events_.NavigationCompleted();
                                       return S_OK;
                                     }));
  // Not part of subscriptions_, which is why Close has to close it separately.
  downloads_ = std::make_unique<Downloads>(view_, hooks_.downloads);
  subscriptions_.push_back(Subscribe(view_, &ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed,
                                     IID_ICoreWebView2ProcessFailedEventHandler,
                                     [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                                       OnProcessFailed(*args);
                                       return S_OK;
                                     }));
  // Keys pressed inside the view never reach the frame's message loop: the menu's shortcuts and
  // the menus by keyboard are decided from this event (key_routing.h).
  subscriptions_.push_back(Subscribe(
      controller_, &ICoreWebView2Controller::add_AcceleratorKeyPressed,
      &ICoreWebView2Controller::remove_AcceleratorKeyPressed, IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
      [this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
        // Called directly, not queued: the runtime waits for this handler to learn whether the key
        // was taken, so the decision must be made before it returns.
        hooks_.acceleratorKey(*args);
        return S_OK;
      }));
}

void WebView::OnMessage(ICoreWebView2WebMessageReceivedEventArgs& args) {
  // TryGetWebMessageAsString fails for anything but a string, so an object posted by the page is
  // ignored without a log line.
  CoString source, message;
  if (FAILED(args.get_Source(source.put())) || !source.get() || FAILED(args.TryGetWebMessageAsString(message.put())) ||
      !message.get())
    return;
  // A script's string may hold a lone surrogate: such a message is refused, not patched.
  const auto from = WideToUtf8(source.get());
  // Both texts are converted before either is judged; if both fail, the address's error is the one
  // logged.
  const auto text = WideToUtf8(message.get());
  if (from && text)
    events_.PageMessageReceived(*from, *text);
  else
    log::Print("a message from the page is dropped: " + (from ? text.error() : from.error()));
}

void WebView::OnProcessFailed(ICoreWebView2ProcessFailedEventArgs& args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (FAILED(args.get_ProcessFailedKind(&kind))) return;
  // The runtime starts its other processes again by itself; a page's renderer that exited leaves
  // an error page in the view.
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
    hooks_.engineFailed("the WebView2 browser process exited");
  else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED)
    hooks_.rendererFailed("the WebView2 renderer process exited");
}

// The view has to exist already. One of three places calls done: here when the text does not
// convert, the handler when the runtime answers, or the last line when the call is refused, in
// which case the handler does not run.
void WebView::AddScriptOnDocumentCreated(const std::string& script, std::function<void(Status)> done) {
  const auto wide = Utf8ToWide(script);
  if (!wide) return done(Fail("the page runtime's script: " + wide.error()));
  const HRESULT hr = view_->AddScriptToExecuteOnDocumentCreated(
      wide->c_str(), MakeHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                         IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                         [done](HRESULT added, LPCWSTR) {
                           done(SUCCEEDED(added) ? Status{} : Fail(HresultText(added)));
                           return S_OK;
                         })
                         .get());
  if (FAILED(hr)) done(Fail(HresultText(hr)));
}

// The Status speaks only for the text conversion. The load itself goes on asynchronously and its
// end is announced through NavigationCompleted.
Status WebView::Navigate(const std::string& url) {
  const auto wide = Utf8ToWide(url);
  if (!wide) return Fail(wide.error());
  if (view_) view_->Navigate(wide->c_str());
  return {};
}

void WebView::RunScript(const std::string& script) {
  if (!view_) return;
  const auto wide = Utf8ToWide(script);
  if (!wide) return log::Print("a script for the page is not run: " + wide.error());
  // The handler discards the result and any error, so a script that throws leaves no trace here.
  view_->ExecuteScript(wide->c_str(),
                       MakeHandler<ICoreWebView2ExecuteScriptCompletedHandler>(
                           IID_ICoreWebView2ExecuteScriptCompletedHandler, [](HRESULT, LPCWSTR) { return S_OK; })
                           .get());
}

// Reaches the page as a string in event.data, the type the receiver in WinEngine::Channel tests
// for. Which page is shown is not checked here but in WinEngine::PostToPage.
void WebView::PostMessageToPage(const std::string& message) {
  if (!view_) return;
  const auto wide = Utf8ToWide(message);
  if (!wide) return log::Print("a message for the page is not sent: " + wide.error());
  view_->PostWebMessageAsString(wide->c_str());
}

// No view, a failed call and text that does not convert all give nullopt, so PostToPage handles
// them alike and sends nothing.
std::optional<std::string> WebView::Source() const {
  CoString shown;
  if (!view_ || FAILED(view_->get_Source(shown.put())) || !shown.get()) return std::nullopt;
  const auto address = WideToUtf8(shown.get());
  if (!address) return std::nullopt;
  return *address;
}

void WebView::Focus() {
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

// closed_ is set first so that a controller still being made is turned away by OnController.
// Subscriptions and downloads go while the view they are attached to is alive.
void WebView::Close() {
  closed_ = true;
  subscriptions_.clear();
  if (downloads_) downloads_->Close();
  // Ends the view explicitly instead of leaving that to the release of the last reference.
  if (controller_) controller_->Close();
  controller_ = {};
  view_ = {};
}

}  // namespace korvane::shell::win
