#include "shell/win/win_engine.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "assets/embedded_pages.h"
#include "log/logger.h"
#include "shell/download_notice.h"
#include "shell/origin.h"
#include "shell/win/dialogs.h"
#include "shell/win/environment_options.h"
#include "shell/win/runtime_check.h"
#include "shell/win/start_origin.h"
#include "shell/win/view_frame.h"
#include "base/utf.h"
#include "shell/win/error_text.h"
#include "shell/win/window_geometry.h"

namespace korvane::shell::win {
namespace {

constexpr UINT kInvokeMessage = WM_APP + 1;  // lParam: a std::function<void()>* to run and delete
constexpr const wchar_t* kWindowClass = L"KorvanePrintWindow";
constexpr const wchar_t* kInvokerClass = L"KorvanePrintInvoker";
constexpr const char* kCrashText = "The WebView2 process crashed and the application needs to be restarted.";

std::string HresultText(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  return ErrorText(static_cast<DWORD>(hr)) + " (" + code + ")";
}

// The web view's user data: a per-user folder, since the program's own folder under Program
// Files is not writable for the operator. nullopt when the system names no such folder (the web
// view then picks its own).
std::optional<std::wstring> UserDataFolder() {
  CoString local;
  if (FAILED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, local.put()))) return std::nullopt;
  return std::wstring(local.get()) + L"\\korvane-print\\WebView2";
}

HICON LoadAppIcon(int sizeMetricX, int sizeMetricY) {
  return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                         ::GetSystemMetrics(sizeMetricX), ::GetSystemMetrics(sizeMetricY), 0));
}

void RegisterClasses() {
  static const bool registered = [] {
    WNDCLASSEXW invoker{};
    invoker.cbSize = sizeof invoker;
    invoker.lpfnWndProc = ::DefWindowProcW;
    invoker.hInstance = ::GetModuleHandleW(nullptr);
    invoker.lpszClassName = kInvokerClass;
    return ::RegisterClassExW(&invoker) != 0;
  }();
  (void)registered;
}

}  // namespace

WinEngine::WinEngine() {
  RegisterClasses();
  invoker_ = ::CreateWindowExW(0, kInvokerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr),
                               nullptr);
  ::SetWindowLongPtrW(invoker_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ::SetWindowLongPtrW(invoker_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WinEngine::WindowProc));
}

WinEngine::~WinEngine() {
  if (invoker_) ::DestroyWindow(invoker_);
  if (background_) ::DeleteObject(background_);
  if (comReady_) ::CoUninitialize();
}

void WinEngine::RunOnUiThread(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  if (::PostMessageW(invoker_, kInvokeMessage, 0, reinterpret_cast<LPARAM>(boxed))) return;
  // A full queue or a window gone with its thread: the task is dropped, and destroying it is
  // what tells a waiter (UiThread::Call) that no answer is coming.
  log::Print("a task for the UI thread could not be queued: " + ErrorText(::GetLastError()));
  delete boxed;
}

std::string WinEngine::StartOrigin() const { return std::string(kStartOrigin); }

PageChannel WinEngine::Channel() const {
  return {
      "(function (text) { window.chrome.webview.postMessage(text); })",
      "(function (receive) { window.chrome.webview.addEventListener('message', function (event) {"
      " if (typeof event.data === 'string') receive(event.data); }); })",
  };
}

Status WinEngine::CheckEngine() {
  // The manifest makes the process DPI-aware before any code runs; setting the awareness again
  // can fail with access denied once the manifest has, so it is not set here.
  return EnsureWebView2Runtime();
}

Status WinEngine::Open(const WindowOptions& options, EngineEvents& events) {
  options_ = options;
  events_ = &events;
  // The web view and the shell's dialogs need a single-threaded apartment on the UI thread.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return Fail("COM could not be initialised: " + HresultText(com));
  comReady_ = true;

  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  const auto& c = options.background;
  background_ = ::CreateSolidBrush(RGB(c.r, c.g, c.b));
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = &WinEngine::WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = background_;
  windowClass.lpszClassName = kWindowClass;
  windowClass.hIcon = LoadAppIcon(SM_CXICON, SM_CYICON);
  windowClass.hIconSm = LoadAppIcon(SM_CXSMICON, SM_CYSMICON);
  if (!::RegisterClassExW(&windowClass))
    return Fail("the window class could not be registered: " + ErrorText(::GetLastError()));

  // Created hidden: ShowWindow comes after the first navigation has completed. The background is
  // painted around the web view's own window, never over it while the frame is resized.
  const auto title = Utf8ToWide(options.title);
  if (!title) return Fail("the window title: " + title.error());
  hwnd_ = ::CreateWindowExW(0, kWindowClass, title->c_str(), kFrameStyle, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, nullptr, nullptr, instance, this);
  if (!hwnd_) return Fail("the window could not be created: " + ErrorText(::GetLastError()));

  SizeAndCentre(hwnd_, options.width, options.height);

  auto environmentOptions = MakeEnvironmentOptions(L"--disable-features=msSmartScreenProtection", kMinimumRuntime);
  const std::optional<std::wstring> userData = UserDataFolder();
  const HRESULT hr = ::CreateCoreWebView2EnvironmentWithOptions(
      nullptr, userData ? userData->c_str() : nullptr, environmentOptions.get(),
      MakeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
          [this](HRESULT result, ICoreWebView2Environment* environment) { return OnEnvironment(result, environment); })
          .get());
  if (FAILED(hr)) return Fail("the WebView2 environment could not be created: " + HresultText(hr));
  return {};
}

HRESULT WinEngine::OnEnvironment(HRESULT result, ICoreWebView2Environment* environment) {
  if (FAILED(result) || !environment) {
    StartFailed("the WebView2 environment could not be created: " + HresultText(result));
    return S_OK;
  }
  environment->AddRef();
  environment_ = ComPtr<ICoreWebView2Environment>::Adopt(environment);
  CreateController();
  return S_OK;
}

void WinEngine::CreateController() {
  const HRESULT hr = environment_->CreateCoreWebView2Controller(
      hwnd_, MakeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                 IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                 [this](HRESULT r, ICoreWebView2Controller* controller) { return OnController(r, controller); })
                 .get());
  if (FAILED(hr)) StartFailed("the web view could not be created: " + HresultText(hr));
}

HRESULT WinEngine::OnController(HRESULT result, ICoreWebView2Controller* controller) {
  if (!hwnd_) return S_OK;  // the loop has ended meanwhile
  if (FAILED(result) || !controller) {
    // A creation can fail for a passing reason (the browser process starting slowly, a busy
    // machine): it is tried once more, unless the runtime says the window cannot have a view.
    if (ShouldRetryController(result, controllerTries_)) {
      ++controllerTries_;
      log::Print("the web view could not be created (" + HresultText(result) + "); trying once more");
      CreateController();
      return S_OK;
    }
    StartFailed("the web view could not be created: " + HresultText(result));
    return S_OK;
  }
  controller->AddRef();
  controller_ = ComPtr<ICoreWebView2Controller>::Adopt(controller);
  controller_->get_CoreWebView2(view_.put());
  if (!view_) {
    StartFailed("the web view could not be created");
    return S_OK;
  }
  ConfigureView();
  SubscribeEvents();
  FitViewToFrame(*controller_.get(), hwnd_);
  start_.Attach(
      [this](const std::string& script, std::function<void(Status)> done) {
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
      },
      [this](const std::string& url) {
        const auto wide = Utf8ToWide(url);
        if (!wide) return StartFailed("the start address: " + wide.error());
        if (view_) view_->Navigate(wide->c_str());
      },
      [this](const std::string& why) { StartFailed("the page runtime could not be installed: " + why); });
  return S_OK;
}

void WinEngine::ConfigureView() {
  if (auto controller2 = controller_.As<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
    const auto& c = options_.background;
    controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{c.a, c.r, c.g, c.b});
  }
  // Whatever becomes of the settings below, the start origin must be answered.
  view_->AddWebResourceRequestedFilter(kStartFilter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  ComPtr<ICoreWebView2Settings> web;
  if (FAILED(view_->get_Settings(web.put())) || !web) {
    log::Print("the web view's settings could not be read; it keeps its defaults");
    return;
  }
  web->put_AreDefaultContextMenusEnabled(FALSE);
  web->put_AreDevToolsEnabled(FALSE);
  web->put_IsStatusBarEnabled(FALSE);
  web->put_IsZoomControlEnabled(FALSE);
  web->put_IsWebMessageEnabled(TRUE);
  if (auto web3 = web.As<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3))
    web3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  if (auto web5 = web.As<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5)) web5->put_IsPinchZoomEnabled(TRUE);
  if (auto web6 = web.As<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6)) web6->put_IsSwipeNavigationEnabled(FALSE);
}

void WinEngine::SubscribeEvents() {
  EventRegistrationToken token{};
  view_->add_WebResourceRequested(MakeHandler<ICoreWebView2WebResourceRequestedEventHandler>(
                                      IID_ICoreWebView2WebResourceRequestedEventHandler,
                                      [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                                        AnswerStartOrigin(args);
                                        return S_OK;
                                      })
                                      .get(),
                                  &token);
  // Top-level documents only (frames post to ICoreWebView2Frame, which is not subscribed); the
  // core checks the source address against the start origin.
  view_->add_WebMessageReceived(
      MakeHandler<ICoreWebView2WebMessageReceivedEventHandler>(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            CoString source, message;
            if (FAILED(args->get_Source(source.put())) || !source.get() ||
                FAILED(args->TryGetWebMessageAsString(message.put())) || !message.get())
              return S_OK;
            // A script's string may hold a lone surrogate: such a
            // message is refused, not patched.
            const auto from = WideToUtf8(source.get());
            const auto text = WideToUtf8(message.get());
            if (from && text)
              events_->PageMessageReceived(*from, *text);
            else
              log::Print("a message from the page is dropped: " + (from ? text.error() : from.error()));
            return S_OK;
          })
          .get(),
      &token);
  view_->add_NavigationCompleted(MakeHandler<ICoreWebView2NavigationCompletedEventHandler>(
                                     IID_ICoreWebView2NavigationCompletedEventHandler,
                                     [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
                                       events_->NavigationCompleted();
                                       return S_OK;
                                     })
                                     .get(),
                                 &token);
  // "下载模板" opens the workbook in a new window: no second window, the one view downloads it.
  view_->add_NewWindowRequested(MakeHandler<ICoreWebView2NewWindowRequestedEventHandler>(
                                    IID_ICoreWebView2NewWindowRequestedEventHandler,
                                    [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                      args->put_Handled(TRUE);
                                      CoString uri;
                                      if (SUCCEEDED(args->get_Uri(uri.put())) && uri.get()) {
                                        // An address that is not well-formed text is not one to open.
                                        const auto address = WideToUtf8(uri.get());
                                        if (address && IsBrowserOpenable(*address)) view_->Navigate(uri.get());
                                      }
                                      return S_OK;
                                    })
                                    .get(),
                                &token);
  if (auto view4 = view_.As<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
    view4->add_DownloadStarting(MakeHandler<ICoreWebView2DownloadStartingEventHandler>(
                                    IID_ICoreWebView2DownloadStartingEventHandler,
                                    [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                                      OnDownloadStarting(args);
                                      return S_OK;
                                    })
                                    .get(),
                                &token);
  }
  view_->add_ProcessFailed(MakeHandler<ICoreWebView2ProcessFailedEventHandler>(
                               IID_ICoreWebView2ProcessFailedEventHandler,
                               [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                                 COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                                 if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
                                 // The runtime starts its other processes again by itself; a
                                 // page's renderer that exited leaves an error page in the view.
                                 if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
                                   EngineFailed("the WebView2 browser process exited");
                                 else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED)
                                   RendererFailed("the WebView2 renderer process exited");
                                 return S_OK;
                               })
                               .get(),
                           &token);
  // Keys pressed inside the view never reach the frame's message loop: the menu's shortcuts and
  // the menus by keyboard are decided from this event (key_routing.h).
  controller_->add_AcceleratorKeyPressed(
      MakeHandler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
          IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
          [this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            OnAcceleratorKey(args);
            return S_OK;
          })
          .get(),
      &token);
}

void WinEngine::AnswerStartOrigin(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  CoString uri;
  if (FAILED(args->get_Request(request.put())) || FAILED(request->get_Uri(uri.put())) || !uri.get()) return;
  const auto address = WideToUtf8(uri.get());
  const auto path = address ? StartOriginPath(*address) : std::nullopt;
  // The filter lets only start-origin addresses through; anything else is not found.
  const StartOriginResponse answer =
      path ? events_->AnswerStartOrigin(*path) : StartOriginResponse{404, "text/plain; charset=utf-8", ""};
  // Content types come from the program's own table, in ASCII.
  const std::wstring headers = L"Content-Type: " + Utf8ToWide(answer.contentType).value_or(L"application/octet-stream");
  auto stream = ComPtr<IStream>::Adopt(
      ::SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()), static_cast<UINT>(answer.body.size())));
  // The stream holds a copy, so the tree's pages that the copy brought in are given back.
  if (auto released = assets::ReleaseEmbeddedTree(); !released) log::Print(released.error());
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (SUCCEEDED(environment_->CreateWebResourceResponse(
          stream.get(), answer.status, answer.status == 200 ? L"OK" : L"Not Found", headers.c_str(), response.put())))
    args->put_Response(response.get());
}

void WinEngine::OnDownloadStarting(ICoreWebView2DownloadStartingEventArgs* args) {
  // The save dialog runs a message loop of its own, so it opens after this event has returned.
  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(deferral.put()))) return;
  args->AddRef();
  auto held = ComPtr<ICoreWebView2DownloadStartingEventArgs>::Adopt(args);
  RunOnUiThread([this, held, deferral] {
    CoString suggested;
    held->get_ResultFilePath(suggested.put());
    const std::wstring name = suggested.get() ? std::filesystem::path(suggested.get()).filename().wstring() : L"";
    FileDialogOptions options;
    // A suggested name that is not well-formed text leaves the title without it.
    options.title = SaveDownloadTitle(WideToUtf8(name).value_or(std::string()));
    auto chosen = ShowSystemFileDialog(DialogOwner(), FileDialogKind::SaveFile, options, name);
    if (!chosen) log::Print("save dialog: " + chosen.error());
    const auto path = chosen && !chosen->empty() ? Utf8ToWide(chosen->front()) : Fail("nothing chosen");
    if (!path) {
      held->put_Cancel(TRUE);
    } else {
      held->put_ResultFilePath(path->c_str());
      TellPageWhenSaved(held.get());
    }
    held->put_Handled(TRUE);  // no download flyout of the runtime's own
    deferral->Complete();
  });
}

void WinEngine::TellPageWhenSaved(ICoreWebView2DownloadStartingEventArgs* args) {
  ComPtr<ICoreWebView2DownloadOperation> operation;
  if (FAILED(args->get_DownloadOperation(operation.put())) || !operation) return;
  EventRegistrationToken token{};
  operation->add_StateChanged(MakeHandler<ICoreWebView2StateChangedEventHandler>(
                                  IID_ICoreWebView2StateChangedEventHandler,
                                  [this](ICoreWebView2DownloadOperation* download, IUnknown*) {
                                    COREWEBVIEW2_DOWNLOAD_STATE state{};
                                    CoString path;
                                    if (SUCCEEDED(download->get_State(&state)) &&
                                        state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED &&
                                        SUCCEEDED(download->get_ResultFilePath(path.put())) && path.get()) {
                                      // The path chosen in the save dialog, converted from UTF-8.
                                      if (const auto saved = WideToUtf8(path.get()))
                                        EvaluateScript(DownloadSavedScript(*saved));
                                    }
                                    return S_OK;
                                  })
                                  .get(),
                              &token);
}

void WinEngine::OnAcceleratorKey(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  OfferedKey offered;
  if (FAILED(args->get_KeyEventKind(&offered.kind)) || FAILED(args->get_VirtualKey(&offered.key))) return;
  COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
  offered.repeat = SUCCEEDED(args->get_PhysicalKeyStatus(&status)) && status.WasKeyDown;
  const auto down = [](int vk) { return (::GetKeyState(vk) & 0x8000) != 0; };
  offered.ctrl = down(VK_CONTROL);
  offered.shift = down(VK_SHIFT);
  offered.alt = down(VK_MENU);
  std::optional<UINT> shortcut;
  if (menuBar_) shortcut = menuBar_->MatchAccelerator(offered.key, offered.ctrl, offered.shift, offered.alt);
  const KeyDecision decision = keys_.Route(offered, shortcut, menuBar_ != nullptr);
  if (decision.handled) args->put_Handled(TRUE);
  // Posted, never run here: this handler runs inside an input-synchronous call of the runtime, in
  // which a menu's modal loop or anything else that pumps messages must not run.
  switch (decision.action) {
    case KeyAction::Command:
      ::PostMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(decision.command, 1), 0);
      break;
    case KeyAction::MenuBar:
      ::PostMessageW(hwnd_, WM_SYSCOMMAND, SC_KEYMENU, 0);
      break;
    case KeyAction::SystemMenu:
      ::PostMessageW(hwnd_, WM_SYSCOMMAND, SC_KEYMENU, VK_SPACE);
      break;
    case KeyAction::None:
      break;
  }
}

// All three are reported from WebView2's handlers, which must not run the modal loop of the crash box
// or end the loop under the runtime: the core hears of them from the loop instead.
void WinEngine::StartFailed(const std::string& reason) {
  RunOnUiThread([this, reason] { events_->StartFailed(reason); });
}

void WinEngine::EngineFailed(const std::string& reason) {
  RunOnUiThread([this, reason] { events_->EngineFailed(reason, kCrashText); });
}

void WinEngine::RendererFailed(const std::string& reason) {
  RunOnUiThread([this, reason] { events_->RendererFailed(reason, kCrashText); });
}

bool WinEngine::ShowsStartOrigin() const {
  CoString shown;
  if (!view_ || FAILED(view_->get_Source(shown.put())) || !shown.get()) return false;
  const auto address = WideToUtf8(shown.get());
  return address && IsStartOrigin(*address);
}

void WinEngine::AddStartOriginScript(const std::string& script) {
  // WebView2 runs document-created scripts in every document, frames included.
  const std::string guarded =
      "if (location.origin === \"" + std::string(kStartOrigin) + "\" && window === window.top) {\n" + script + "\n}\n";
  start_.AddScript(guarded);
}

void WinEngine::Navigate(const std::string& url) { start_.Navigate(url); }

void WinEngine::ShowWindow() {
  ::ShowWindow(hwnd_, SW_SHOWNORMAL);
  ::SetForegroundWindow(hwnd_);
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WinEngine::EvaluateScript(const std::string& script) {
  if (!view_) return;
  const auto wide = Utf8ToWide(script);
  if (!wide) return log::Print("a script for the page is not run: " + wide.error());
  view_->ExecuteScript(wide->c_str(),
                       MakeHandler<ICoreWebView2ExecuteScriptCompletedHandler>(
                           IID_ICoreWebView2ExecuteScriptCompletedHandler, [](HRESULT, LPCWSTR) { return S_OK; })
                           .get());
}

void WinEngine::PostToPage(const std::string& message) {
  if (!ShowsStartOrigin()) return;
  const auto wide = Utf8ToWide(message);
  if (!wide) return log::Print("a message for the page is not sent: " + wide.error());
  view_->PostWebMessageAsString(wide->c_str());
}

Result<std::vector<std::string>> WinEngine::ShowFileDialog(FileDialogKind kind, const FileDialogOptions& options) {
  return ShowSystemFileDialog(DialogOwner(), kind, options);
}

Result<std::string> WinEngine::ShowMessageBox(const MessageDialogOptions& options) {
  return ShowSystemMessageBox(DialogOwner(), options);
}

void WinEngine::SetMenu(const Menu& menu) {
  auto bar = std::make_unique<MenuBar>(
      menu, [this](const std::string& command) { EvaluateScript("document.execCommand(\"" + command + "\")"); });
  HMENU old = ::GetMenu(hwnd_);
  ::SetMenu(hwnd_, bar->Handle());
  bar->ReleaseMenu();  // the window owns it now
  if (old) ::DestroyMenu(old);
  menuBar_ = std::move(bar);  // the old bar's accelerator table goes with it
  ::DrawMenuBar(hwnd_);
}

Status WinEngine::OpenInBrowser(const std::string& url) {
  const auto wide = Utf8ToWide(url);
  if (!wide) return Fail("cannot open " + url + " in the browser: " + wide.error());
  const auto result =
      reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", wide->c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) return Fail("cannot open " + url + " in the browser");
  return {};
}

void WinEngine::RunLoop() {
  MSG message{};
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    // A shortcut held down acts once: its repeats go on as plain keys.
    if (menuBar_ && menuBar_->Accelerators() && hwnd_ && !IsAutoRepeat(message) &&
        ::TranslateAcceleratorW(hwnd_, menuBar_->Accelerators(), &message))
      continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  if (controller_) controller_->Close();
  controller_ = {};
  view_ = {};
}

void WinEngine::StopLoop() {
  if (hwnd_)
    ::DestroyWindow(hwnd_);  // WM_DESTROY ends the loop
  else
    ::PostQuitMessage(0);
}

LRESULT CALLBACK WinEngine::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* engine = reinterpret_cast<WinEngine*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return engine ? engine->Handle(hwnd, message, wParam, lParam) : ::DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT WinEngine::Handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd == hwnd_)
    if (auto handled = HandleViewFrameMessage(controller_.get(), hwnd, message)) return *handled;
  switch (message) {
    case kInvokeMessage: {
      std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lParam));
      (*task)();
      return 0;
    }
    case WM_GETMINMAXINFO:
      if (options_.minWidth > 0 || options_.minHeight > 0) {
        const SIZE min = OuterSize(hwnd, options_.minWidth, options_.minHeight);
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = POINT{min.cx, min.cy};
      }
      return 0;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_COMMAND:
      if (menuBar_ && menuBar_->RunCommand(LOWORD(wParam))) return 0;
      break;
    case WM_CLOSE:
      if (events_) events_->CloseRequested();
      return 0;
    case WM_DESTROY:
      if (hwnd == hwnd_) {
        hwnd_ = nullptr;
        ::PostQuitMessage(0);
      }
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace korvane::shell::win
