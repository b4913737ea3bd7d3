/*
 * Runs a desktop window around a WebView2 view and serves its pages from an in-memory asset tree.
 * Run checks the prerequisites, then drives WinShell: Start creates the hidden window and begins
 * the asynchronous chain environment, controller, first navigation, which goes on only while
 * RunLoop pumps messages. Page messages are handled on worker threads, and their replies, dialogs
 * and scripts come back to the UI thread as boxed tasks posted to the window. A closing flag, set
 * by a close or a failure, makes late tasks do nothing, and a stored failure text becomes the
 * result of the loop.
 */
#include "shell/win/win_shell.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "WebView2.h"
#include "assets/asset_tree.h"
#include "log/logger.h"
#include "shell/origin.h"
#include "shell/page_scripts.h"
#include "shell/runtime.h"
#include "shell/start_page.h"
#include "shell/win/com.h"
#include "shell/win/dialogs.h"
#include "shell/win/environment_options.h"
#include "shell/win/menu_bar.h"
#include "shell/win/runtime_check.h"
#include "shell/win/start_origin.h"
#include "shell/win/wide.h"

namespace korvane::shell::win {
namespace {

constexpr UINT kInvokeMessage = WM_APP + 1;  // lParam: a std::function<void()>* to run and delete
constexpr const wchar_t* kWindowClass = L"KorvanePrintWindow";
constexpr const wchar_t* kCrashText = L"The WebView2 process crashed and the application needs to be restarted.";

// Per-monitor DPI calls of Windows 10 1607 and later, looked up so the program still starts on
// Windows 7 (where the system DPI stands in).
UINT WindowDpi(HWND hwnd) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up once, on the first call, and null where user32.dll has no such export. The code
  // below then falls through to the screen's DPI, as it does for a null window.
  static const auto getDpi = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpi && hwnd) return getDpi(hwnd);
  HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
  ::ReleaseDC(nullptr, screen);
  // GetDeviceCaps gives 0 for a bad device context. A DPI of 0 would scale every size to nothing,
  // so 96 stands in.
  return dpi > 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// The outer size of a window whose client area is width × height (in 96-DPI units) at its DPI.
SIZE OuterSize(HWND hwnd, int width, int height) {
  using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjust = reinterpret_cast<AdjustForDpiFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  // The styles, the menu and the DPI are read from the live window, so the result fits the window
  // as it is at the time of the call and has to be computed again after a change.
  const UINT dpi = WindowDpi(hwnd);
  // Scales from 96-DPI units to pixels: 800 × 600 at 144 DPI becomes 1200 × 900. MulDiv rounds to
  // nearest and uses a 64-bit product, so large inputs such as 32767 do not overflow on the way.
  RECT r{0, 0, ::MulDiv(width, dpi, USER_DEFAULT_SCREEN_DPI), ::MulDiv(height, dpi, USER_DEFAULT_SCREEN_DPI)};
  const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
  const BOOL hasMenu = ::GetMenu(hwnd) != nullptr;
  if (adjust) adjust(&r, style, hasMenu, exStyle, dpi);
  else ::AdjustWindowRectEx(&r, style, hasMenu, exStyle);
  // The adjustment moves the left and top edges below zero, so the size is a difference and not
  // just right and bottom. With 8-pixel side borders, 0..1200 becomes -8..1208, which is 1216
  // wide.
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// Gives the system's message followed by the code in hex, for example "... (0x80070005)". The code
// takes 10 characters and a terminator, which fits the 16-byte buffer.
std::string HresultText(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  return Narrow(ErrorText(static_cast<DWORD>(hr))) + " (" + code + ")";
}

// The web view's user data: a per-user folder, since the program's own folder under Program
// Files is not writable for the operator.
std::wstring UserDataFolder() {
  CoString local;
  // An empty result is not an error to the caller: Start then passes no folder at all and WebView2
  // picks its default.
  if (FAILED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, local.put()))) return {};
  return std::wstring(local.get()) + L"\\korvane-print\\WebView2";
}

// The window, the view and the non-atomic members belong to the UI thread. The public overrides
// can still be called from worker threads, because they hand their work over through PostToUi,
// RunOnUi or a posted WM_CLOSE. Hooks and message handlers rely on this, since they run on
// detached threads with a plain pointer to the shell, which therefore has to outlive them.
class WinShell final : public Window {
 public:
  WinShell(Settings& settings, std::string startRoot) : settings_(settings), startRoot_(std::move(startRoot)) {}

  // Must succeed before RunLoop is called. No error here means only that creation of the web view
  // has begun; what fails later is reported by RunLoop.
  std::optional<std::string> Start();
  std::optional<std::string> RunLoop();

  void ExecJs(const std::string& script) override;
  std::string OpenDirectoryDialog(const FileDialogOptions& options) override;
  std::string OpenFileDialog(const FileDialogOptions& options) override;
  std::vector<std::string> OpenMultipleFilesDialog(const FileDialogOptions& options) override;
  std::string SaveFileDialog(const FileDialogOptions& options) override;
  std::string MessageDialog(const MessageDialogOptions& options) override;
  void SetApplicationMenu(const Menu& menu) override;
  void Quit() override;

  bool OpenInBrowser(const std::string& url);

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

  void PostToUi(std::function<void()> task) const;
  template <class T>
  T RunOnUi(std::function<T()> task, T fallback) const;
  std::vector<std::string> FileDialog(FileDialogKind kind, const FileDialogOptions& options);

  HRESULT OnEnvironment(HRESULT result, ICoreWebView2Environment* environment);
  HRESULT OnController(HRESULT result, ICoreWebView2Controller* controller);
  void ConfigureView();
  void SubscribeEvents();
  void AnswerStartOrigin(ICoreWebView2WebResourceRequestedEventArgs* args);
  void OnPageMessage(ICoreWebView2WebMessageReceivedEventArgs* args);
  void OnNavigationCompleted();
  void OnDownloadStarting(ICoreWebView2DownloadStartingEventArgs* args);
  void RequestClose();
  void Fail(std::string reason);
  void RunHookDetached(const std::function<void(Window&)>& hook);
  void ResizeView() const;
  // Dialogs get no owner until the window has been shown, nor while it is hidden again, so they
  // are never attached to a window the user cannot see.
  HWND DialogOwner() const { return shown_ && ::IsWindowVisible(hwnd_) ? hwnd_ : nullptr; }

  // Held by reference and also read from worker threads, so the caller's settings have to outlive
  // the shell and its threads.
  Settings& settings_;
  std::string startRoot_;
  // Taken at construction, so the shell must be constructed on the thread that will run the loop.
  // RunOnUi compares against it to decide whether it may call directly.
  DWORD uiThread_ = ::GetCurrentThreadId();
  // Set during WM_NCCREATE, before CreateWindowExW returns, and not reset when the window is
  // destroyed. Posting to it after that simply fails.
  HWND hwnd_ = nullptr;
  HBRUSH background_ = nullptr;
  // Null until the task posted by SetApplicationMenu has run, so each use tests it first.
  std::unique_ptr<MenuBar> menuBar_;
  // Kept after start because every answer to a page request is created through it.
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  // Records that the window has been shown for the first time. Hiding it on close does not clear
  // this, so later navigations do not pop the window up again.
  bool shown_ = false;
  // Atomic because RunOnUi reads it on worker threads. Once true it stays true.
  std::atomic<bool> closing_ = false;
  // Set by Fail on the UI thread and read after the loop has ended.
  std::optional<std::string> failure_;
};

// The task travels as a raw pointer in lParam. If the post succeeds, the kInvokeMessage handler
// owns and deletes it; if there is no window or the post fails, it is deleted here without being
// run. The message goes to the window and not to the thread so that the modal loops of dialogs and
// menus, which dispatch window messages, still deliver it.
void WinShell::PostToUi(std::function<void()> task) const {
  auto* boxed = new std::function<void()>(std::move(task));
  if (!hwnd_ || !::PostMessageW(hwnd_, kInvokeMessage, 0, reinterpret_cast<LPARAM>(boxed))) delete boxed;
}

// Runs a task on the UI thread and blocks the caller until its value is there. The task itself has
// to check closing_ as well, because the direct path skips that test and a close can come between
// the post and the run.
template <class T>
T WinShell::RunOnUi(std::function<T()> task, T fallback) const {
  // Waiting here for a posted task would deadlock, as this is the thread that would have to run
  // it.
  if (::GetCurrentThreadId() == uiThread_) return task();
  if (closing_) return fallback;
  // Shared because std::function needs a copyable callable and std::promise can only be moved.
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  PostToUi([promise, task = std::move(task)] { promise->set_value(task()); });
  return future.get();
}

std::optional<std::string> WinShell::Start() {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  background_ = ::CreateSolidBrush(RGB(settings_.background.r, settings_.background.g, settings_.background.b));
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = &WinShell::WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = background_;
  windowClass.lpszClassName = kWindowClass;
  // The icon is resource 1 of the executable, loaded once at the large and once at the small
  // system size so that neither is scaled from the other.
  windowClass.hIcon = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                      ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON), 0));
  windowClass.hIconSm = static_cast<HICON>(::LoadImageW(
      instance, MAKEINTRESOURCEW(1), IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
  if (!::RegisterClassExW(&windowClass)) return "the window class could not be registered: " + Narrow(ErrorText(::GetLastError()));

  // The frameless form keeps WS_THICKFRAME, so it can still be resized by its edges. The next line
  // takes that away again when resizing is off: a frameless fixed window ends up with only
  // WS_POPUP and WS_MINIMIZEBOX.
  DWORD style = settings_.frameless ? WS_POPUP | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX : WS_OVERLAPPEDWINDOW;
  if (!settings_.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
  const DWORD exStyle = settings_.alwaysOnTop ? WS_EX_TOPMOST : 0;
  // Created hidden: shown after the first navigation has completed.
  hwnd_ = ::CreateWindowExW(exStyle, kWindowClass, Wide(settings_.title).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
  if (!hwnd_) return "the window could not be created: " + Narrow(ErrorText(::GetLastError()));
  if (settings_.menu) SetApplicationMenu(*settings_.menu);

  // Client area of the set size at the window's DPI, centred in the work area of its monitor.
  const SIZE outer = OuterSize(hwnd_, settings_.width, settings_.height);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  // The offset is clamped at zero so that a window larger than the work area keeps its top left
  // corner, and with it the title bar, on screen. In a work area 1040 high, a height of 940 gives
  // an offset of 50, while 1200 would give -80 and is placed at 0.
  const int x = work.left + std::max<LONG>(0, (work.right - work.left - outer.cx) / 2);
  const int y = work.top + std::max<LONG>(0, (work.bottom - work.top - outer.cy) / 2);
  ::SetWindowPos(hwnd_, nullptr, x, y, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);

  auto options = MakeEnvironmentOptions(L"--disable-features=msSmartScreenProtection", kMinimumRuntime);
  const std::wstring userData = UserDataFolder();
  // Returns at once; the handler is called on this thread later, when the loop pumps messages. An
  // HRESULT failure here is one of the call itself, while a failure of the creation arrives in
  // OnEnvironment.
  const HRESULT hr = ::CreateCoreWebView2EnvironmentWithOptions(
      nullptr, userData.empty() ? nullptr : userData.c_str(), options.get(),
      MakeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
          [this](HRESULT result, ICoreWebView2Environment* environment) { return OnEnvironment(result, environment); })
          .get());
  if (FAILED(hr)) return "the WebView2 environment could not be created: " + HresultText(hr);
  return std::nullopt;
}

HRESULT WinShell::OnEnvironment(HRESULT result, ICoreWebView2Environment* environment) {
  if (FAILED(result) || !environment) {
    // Start has already returned by now, so the error can only leave through failure_ and the end
    // of the loop.
    Fail("the WebView2 environment could not be created: " + HresultText(result));
    return S_OK;
  }
  // The argument is only borrowed for the length of the callback. AddRef creates the reference
  // that Adopt then takes over; without it the environment could be released under the shell.
  environment->AddRef();
  environment_ = ComPtr<ICoreWebView2Environment>::Adopt(environment);
  const HRESULT hr = environment_->CreateCoreWebView2Controller(
      hwnd_, MakeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                 IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                 [this](HRESULT r, ICoreWebView2Controller* controller) { return OnController(r, controller); })
                 .get());
  if (FAILED(hr)) Fail("the web view could not be created: " + HresultText(hr));
  return S_OK;
}

HRESULT WinShell::OnController(HRESULT result, ICoreWebView2Controller* controller) {
  // The user can close the window while the controller is still being created. There is then no
  // window left to host a view.
  if (closing_) return S_OK;
  if (FAILED(result) || !controller) {
    Fail("the web view could not be created: " + HresultText(result));
    return S_OK;
  }
  controller->AddRef();
  controller_ = ComPtr<ICoreWebView2Controller>::Adopt(controller);
  controller_->get_CoreWebView2(view_.put());
  if (!view_) {
    Fail("the web view could not be created");
    return S_OK;
  }
  // Configuration and event handlers come before Navigate. The start page is answered by the
  // WebResourceRequested handler, so a navigation begun before the filter and the handler are in
  // place would find nobody to serve it.
  ConfigureView();
  SubscribeEvents();
  // WM_SIZE messages that came before the controller existed were ignored by ResizeView, so the
  // view gets its first bounds here.
  ResizeView();
  view_->Navigate(Wide(kStartUrl).c_str());
  // Starts on its own thread alongside the page load, so the hook cannot count on the page being
  // ready. That is what domReady is for.
  RunHookDetached(settings_.hooks.startup);
  return S_OK;
}

void WinShell::ConfigureView() {
  // The newer interfaces are asked for one by one. A runtime that lacks one gives an empty
  // pointer, and the setting then keeps its default.
  if (auto controller2 = controller_.As<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
    const auto& c = settings_.background;
    // The struct's order is alpha, red, green, blue.
    controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{c.a, c.r, c.g, c.b});
  }
  ComPtr<ICoreWebView2Settings> web;
  if (FAILED(view_->get_Settings(web.put())) || !web) return;
  web->put_AreDefaultContextMenusEnabled(!settings_.disableContextMenu);
  web->put_AreDevToolsEnabled(settings_.enableDevTools);
  web->put_IsStatusBarEnabled(FALSE);
  web->put_IsZoomControlEnabled(settings_.enableZoomControl);
  web->put_IsWebMessageEnabled(TRUE);
  if (auto web3 = web.As<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3))
    web3->put_AreBrowserAcceleratorKeysEnabled(settings_.enableBrowserAccelerators);
  if (auto web5 = web.As<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5))
    web5->put_IsPinchZoomEnabled(settings_.enablePinchZoom);
  if (auto web6 = web.As<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6))
    web6->put_IsSwipeNavigationEnabled(settings_.enableSwipeNavigation);

  // The bridge exists only in top-level documents of the start origin; the host checks each
  // message's source as well, since page script of any origin can reach chrome.webview.
  const std::string bridge = "if (location.origin === \"" + std::string(kStartOrigin) +
                             "\" && window === window.top) {\n" + PageRuntimeScript(settings_.bindings) +
                             PostMessageRelayScript() + "}\n";
  view_->AddScriptToExecuteOnDocumentCreated(Wide(bridge).c_str(), nullptr);
  // WebResourceRequested is raised only for requests that match a filter; without this line
  // AnswerStartOrigin would not be called.
  view_->AddWebResourceRequestedFilter(kStartFilter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
}

void WinShell::SubscribeEvents() {
  // One token is overwritten by each registration. No handler is removed singly; they last as long
  // as the view.
  EventRegistrationToken token{};
  view_->add_WebResourceRequested(
      MakeHandler<ICoreWebView2WebResourceRequestedEventHandler>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            AnswerStartOrigin(args);
            return S_OK;
          })
          .get(),
      &token);
  view_->add_WebMessageReceived(MakeHandler<ICoreWebView2WebMessageReceivedEventHandler>(
                                    IID_ICoreWebView2WebMessageReceivedEventHandler,
                                    [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                                      OnPageMessage(args);
                                      return S_OK;
                                    })
                                    .get(),
                                &token);
  view_->add_NavigationCompleted(MakeHandler<ICoreWebView2NavigationCompletedEventHandler>(
                                     IID_ICoreWebView2NavigationCompletedEventHandler,
                                     [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
                                       OnNavigationCompleted();
                                       return S_OK;
                                     })
                                     .get(),
                                 &token);
  // "下载模板" opens the workbook in a new window: no second window, the one view downloads it.
  view_->add_NewWindowRequested(MakeHandler<ICoreWebView2NewWindowRequestedEventHandler>(
                                    IID_ICoreWebView2NewWindowRequestedEventHandler,
                                    [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                      // Marked handled before the address is looked at, so an
                                      // address that is refused opens no window either.
                                      args->put_Handled(TRUE);
                                      CoString uri;
                                      if (SUCCEEDED(args->get_Uri(uri.put())) && uri.get() &&
                                          IsBrowserOpenable(Narrow(uri.get())))
                                        view_->Navigate(uri.get());
                                      return S_OK;
                                    })
                                    .get(),
                                &token);
  // Without this interface the runtime handles downloads in its own way, with no dialog from the
  // shell.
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
                               [](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                                 COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                                 // Only the loss of the browser process ends the program, since
                                 // the view cannot be used after it. Other kinds, such as a
                                 // renderer exit, are passed over here.
                                 if (SUCCEEDED(args->get_ProcessFailedKind(&kind)) &&
                                     kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
                                   // Logged before the message box, which blocks until it is
                                   // dismissed. ExitProcess then ends the program directly, so
                                   // RunLoop does not return and the shutdown hook does not run.
                                   log::Print("the WebView2 browser process exited");
                                   ::MessageBoxW(nullptr, kCrashText, L"Error", MB_OK | MB_ICONERROR);
                                   std::fflush(stderr);
                                   ::ExitProcess(static_cast<UINT>(-1));
                                 }
                                 return S_OK;
                               })
                               .get(),
                           &token);
  // Keys pressed inside the view never reach the message loop: the menu's accelerators are
  // matched here too.
  controller_->add_AcceleratorKeyPressed(
      MakeHandler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
          IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
          [this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            COREWEBVIEW2_KEY_EVENT_KIND kind{};
            UINT key = 0;
            if (!menuBar_ || FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return S_OK;
            // Combinations with Alt arrive as system key downs, so both kinds count. Key-up events
            // are dropped, or a shortcut would fire twice.
            if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN)
              return S_OK;
            // The high bit of GetKeyState tells whether the key is held; the low bit is only the
            // toggle state.
            const auto down = [](int vk) { return (::GetKeyState(vk) & 0x8000) != 0; };
            // A match is posted as WM_COMMAND with 1 in the high word, the form
            // TranslateAcceleratorW uses, so both routes end in the same case of Handle. Posting
            // lets this callback return before the command runs, and Handled keeps the page from
            // acting on the key too.
            if (auto id = menuBar_->MatchAccelerator(key, down(VK_CONTROL), down(VK_SHIFT), down(VK_MENU))) {
              args->put_Handled(TRUE);
              ::PostMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(*id, 1), 0);
            }
            return S_OK;
          })
          .get(),
      &token);
}

// Answers a request for the start origin from the asset tree. The 404 is set up first and replaced
// only if the address maps to a file, so a failure at either lookup step gives the same answer.
void WinShell::AnswerStartOrigin(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  CoString uri;
  if (FAILED(args->get_Request(request.put())) || FAILED(request->get_Uri(uri.put())) || !uri.get()) return;
  std::optional<StartOriginFile> file;
  if (auto path = StartOriginPath(Narrow(uri.get()))) file = ResolveStartOriginPath(*settings_.assets, startRoot_, *path);

  std::string_view body = "404 page not found\n";
  std::wstring headers = L"Content-Type: text/plain; charset=utf-8";
  int status = 404;
  const wchar_t* reason = L"Not Found";
  if (file) {
    body = *settings_.assets->Open(file->treePath);
    headers = L"Content-Type: " + Wide(file->contentType);
    status = 200;
    reason = L"OK";
  }
  // SHCreateMemStream copies the bytes, so the stream does not depend on the body after this call.
  ComPtr<IStream> stream = ComPtr<IStream>::Adopt(
      ::SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (SUCCEEDED(environment_->CreateWebResourceResponse(stream.get(), status, reason, headers.c_str(), response.put())))
    args->put_Response(response.get());
}

void WinShell::OnPageMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
  CoString source, message;
  // Messages are accepted by the origin of the document that sent them, whatever the injected
  // script tested.
  if (FAILED(args->get_Source(source.put())) || !source.get() || !IsStartOrigin(Narrow(source.get()))) return;
  // Fails for a message that was posted as an object and not as a string; such messages are
  // dropped.
  if (FAILED(args->TryGetWebMessageAsString(message.put())) || !message.get()) return;
  // Handled off the UI thread because a bound method may take long or wait for a dialog, and the
  // window has to stay responsive meanwhile. Each message gets its own thread, so replies can
  // arrive in another order than the calls. The text is converted before the thread starts, since
  // the message buffer is gone once this method returns.
  std::thread([this, text = Narrow(message.get())] {
    std::string reply = settings_.bindings.HandleMessage(text);
    PostToUi([this, reply = Wide(reply)] {
      // Time has passed since the message came in: the window may be closing, or the view may have
      // moved on to another page, so the state and the source are checked again.
      if (closing_ || !view_) return;
      // Only a page of the start origin receives replies.
      CoString shown;
      if (FAILED(view_->get_Source(shown.put())) || !shown.get() || !IsStartOrigin(Narrow(shown.get()))) return;
      view_->PostWebMessageAsString(reply.c_str());
    });
  }).detach();
}

// Called after each navigation, failed ones included, since the result is not looked at. The
// domReady hook therefore runs every time, while the rest runs only once. A failed first load
// still shows the window.
void WinShell::OnNavigationCompleted() {
  RunHookDetached(settings_.hooks.domReady);
  if (shown_ || settings_.startHidden) return;
  shown_ = true;
  int show = SW_SHOWNORMAL;
  // Fullscreen is treated as maximised. The minimised test comes last and so wins: fullscreen
  // together with Minimised gives SW_SHOWMINIMIZED.
  if (settings_.startState == StartState::Maximised || settings_.fullscreen) show = SW_SHOWMAXIMIZED;
  if (settings_.startState == StartState::Minimised) show = SW_SHOWMINIMIZED;
  ::ShowWindow(hwnd_, show);
  ::SetForegroundWindow(hwnd_);
  controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WinShell::OnDownloadStarting(ICoreWebView2DownloadStartingEventArgs* args) {
  // The save dialog runs a message loop of its own, so it is shown after this event returns.
  ComPtr<ICoreWebView2Deferral> deferral;
  // The deferral keeps the download waiting for a decision after the event has returned. Each path
  // of the task has to reach Complete, or the download would hang.
  if (FAILED(args->GetDeferral(deferral.put()))) return;
  // The arguments are borrowed, as in OnEnvironment, and are used later by the posted task, so it
  // holds its own reference.
  args->AddRef();
  auto held = ComPtr<ICoreWebView2DownloadStartingEventArgs>::Adopt(args);
  PostToUi([this, held, deferral] {
    CoString suggested;
    held->get_ResultFilePath(suggested.put());
    // Only the file name is offered, without the runtime's download folder: "C:\Downloads\a.xlsx"
    // becomes "a.xlsx".
    const std::wstring name = suggested.get() ? std::filesystem::path(suggested.get()).filename().wstring() : L"";
    auto chosen = ShowFileDialog(DialogOwner(), FileDialogKind::Save, FileDialogOptions{}, name);
    // An empty list means that the dialog was cancelled, which cancels the download as well.
    if (chosen.empty()) held->put_Cancel(TRUE);
    else held->put_ResultFilePath(Wide(chosen.front()).c_str());
    held->put_Handled(TRUE);  // no download flyout of the runtime's own
    deferral->Complete();
  });
}

void WinShell::RunHookDetached(const std::function<void(Window&)>& hook) {
  if (!hook) return;
  // The hook is copied into the thread, so the thread does not depend on the reference that was
  // passed in. Nothing waits for it to finish.
  std::thread([hook, this] { hook(*this); }).detach();
}

void WinShell::ResizeView() const {
  // Sizing starts while the window is being set up, well before the controller exists.
  if (!controller_) return;
  RECT bounds{};
  ::GetClientRect(hwnd_, &bounds);
  controller_->put_Bounds(bounds);
}

// Ends the program with an error once the loop is running. The first reason is kept, as later ones
// are usually its consequences. Destroying the window leads through WM_DESTROY and PostQuitMessage
// to the end of RunLoop, which returns the reason.
void WinShell::Fail(std::string reason) {
  if (!failure_) failure_ = std::move(reason);
  closing_ = true;
  ::DestroyWindow(hwnd_);
}

void WinShell::RequestClose() {
  if (closing_) return;
  // Returning true from the hook keeps the window open. It runs on the UI thread, so a dialog it
  // opens is called directly by RunOnUi and does not wait on itself.
  if (settings_.hooks.beforeClose && settings_.hooks.beforeClose(*this)) return;
  // Hiding is not closing: closing_ stays false, so scripts, replies and dialogs go on working
  // behind the hidden window.
  if (settings_.hideWindowOnClose) {
    ::ShowWindow(hwnd_, SW_HIDE);
    return;
  }
  // Set before DestroyWindow, so that tasks dispatched from now on see it and leave the window and
  // view alone.
  closing_ = true;
  ::DestroyWindow(hwnd_);
}

std::optional<std::string> WinShell::RunLoop() {
  MSG message{};
  // GetMessageW gives 0 for WM_QUIT and -1 for an error; the comparison ends the loop on both.
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    // A translated key has already been sent as WM_COMMAND and must not be dispatched as a key
    // press too.
    if (menuBar_ && menuBar_->Accelerators() && ::TranslateAcceleratorW(hwnd_, menuBar_->Accelerators(), &message))
      continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  // The view is closed before the shutdown hook, so the hook can no longer reach the page.
  if (controller_) controller_->Close();
  // After a failure the shutdown hook is skipped and the caller gets the reason.
  if (failure_) return failure_;
  if (settings_.hooks.shutdown) settings_.hooks.shutdown(*this);
  return std::nullopt;
}

LRESULT CALLBACK WinShell::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    // More messages arrive before CreateWindowExW returns, WM_SIZE among them, and Handle needs a
    // valid hwnd_ for those.
    static_cast<WinShell*>(create->lpCreateParams)->hwnd_ = hwnd;
  }
  auto* shell = reinterpret_cast<WinShell*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Windows sends WM_GETMINMAXINFO before WM_NCCREATE, when no shell is stored yet; such early
  // messages get the default handling.
  return shell ? shell->Handle(message, wParam, lParam) : ::DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT WinShell::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kInvokeMessage: {
      // Takes back the ownership given up in PostToUi, so the task is freed even if it throws.
      std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lParam));
      (*task)();
      return 0;
    }
    case WM_SIZE:
      ResizeView();
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      // The limits are set as client sizes in 96-DPI units, but Windows wants outer sizes in
      // pixels. With only one minimum given, the other side is 0 and comes out as just the frame.
      if (settings_.minWidth > 0 || settings_.minHeight > 0) {
        const SIZE min = OuterSize(hwnd_, settings_.minWidth, settings_.minHeight);
        info->ptMinTrackSize = POINT{min.cx, min.cy};
      }
      if (settings_.maxWidth > 0 || settings_.maxHeight > 0) {
        // An unset maximum becomes 32767, in practice no limit: a maximum width of 1000 with no
        // height limits the width alone.
        const SIZE max = OuterSize(hwnd_, settings_.maxWidth > 0 ? settings_.maxWidth : 32767,
                                   settings_.maxHeight > 0 ? settings_.maxHeight : 32767);
        info->ptMaxTrackSize = POINT{max.cx, max.cy};
      }
      return 0;
    }
    case WM_DPICHANGED: {
      // Windows suggests a rectangle already scaled for the new DPI. The resize that follows
      // raises WM_SIZE, which brings the view along.
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      ::SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_ACTIVATE:
      // Activation gives the keyboard focus to the frame window. Passing it on lets the user type
      // into the page after switching back.
      if (LOWORD(wParam) != WA_INACTIVE && controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      break;
    case WM_COMMAND:
      // Menu clicks and both accelerator routes arrive here with the command id in the low word.
      if (menuBar_ && menuBar_->RunCommand(LOWORD(wParam))) return 0;
      break;
    case WM_CLOSE:
      RequestClose();
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(hwnd_, message, wParam, lParam);
}

// Returns without waiting, and the script's result is discarded. A script that arrives before the
// view exists is dropped and not kept for later.
void WinShell::ExecJs(const std::string& script) {
  PostToUi([this, script = Wide(script)] {
    if (closing_ || !view_) return;
    view_->ExecuteScript(script.c_str(), MakeHandler<ICoreWebView2ExecuteScriptCompletedHandler>(
                                             IID_ICoreWebView2ExecuteScriptCompletedHandler,
                                             [](HRESULT, LPCWSTR) { return S_OK; })
                                             .get());
  });
}

// Shared by the four dialog methods. An empty list stands for a cancelled dialog and for a closing
// window alike, and the single-path methods turn it into an empty string.
std::vector<std::string> WinShell::FileDialog(FileDialogKind kind, const FileDialogOptions& options) {
  return RunOnUi<std::vector<std::string>>(
      [this, kind, options] {
        if (closing_) return std::vector<std::string>{};
        return ShowFileDialog(DialogOwner(), kind, options);
      },
      {});
}

std::string WinShell::OpenDirectoryDialog(const FileDialogOptions& options) {
  auto chosen = FileDialog(FileDialogKind::Folder, options);
  return chosen.empty() ? "" : chosen.front();
}

std::string WinShell::OpenFileDialog(const FileDialogOptions& options) {
  auto chosen = FileDialog(FileDialogKind::OpenOne, options);
  return chosen.empty() ? "" : chosen.front();
}

std::vector<std::string> WinShell::OpenMultipleFilesDialog(const FileDialogOptions& options) {
  return FileDialog(FileDialogKind::OpenMany, options);
}

std::string WinShell::SaveFileDialog(const FileDialogOptions& options) {
  auto chosen = FileDialog(FileDialogKind::Save, options);
  return chosen.empty() ? "" : chosen.front();
}

std::string WinShell::MessageDialog(const MessageDialogOptions& options) {
  return RunOnUi<std::string>(
      [this, options] { return closing_ ? std::string() : ShowMessageBox(DialogOwner(), options); }, "");
}

void WinShell::SetApplicationMenu(const Menu& menu) {
  PostToUi([this, menu] {
    if (closing_) return;
    // The command is written as a JSON string, which is also a valid script literal with quotes
    // and backslashes escaped: copy becomes document.execCommand("copy").
    auto bar = std::make_unique<MenuBar>(menu, [this](const std::string& command) {
      ExecJs("document.execCommand(" + nlohmann::json(command).dump() + ")");
    });
    // Fetched before the replacement because SetMenu does not destroy the menu it replaces. It is
    // freed below, once the window no longer uses it.
    HMENU old = ::GetMenu(hwnd_);
    ::SetMenu(hwnd_, bar->Handle());
    bar->ReleaseMenu();  // the window owns it now
    if (old) ::DestroyMenu(old);
    menuBar_ = std::move(bar);  // the old bar's accelerator table goes with it
    ::DrawMenuBar(hwnd_);
  });
}

// Takes the same path as the user's close button, so the beforeClose hook can still refuse.
void WinShell::Quit() {
  if (hwnd_) ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

bool WinShell::OpenInBrowser(const std::string& url) {
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", Wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success with a value above 32; 32 and below are error codes.
  if (result <= 32) log::Print("cannot open " + url + " in the browser");
  return result > 32;
}

}  // namespace

// Returns an error text, or nothing after a normal end. The DPI call comes before anything that
// creates a window or asks for the DPI, because Windows fixes the process's DPI mode at that
// point.
std::optional<std::string> Run(Settings& settings) {
  if (!settings.assets) return "no asset tree was given to the shell";
  if (!::SetProcessDPIAware()) return "SetProcessDPIAware failed";
  if (auto error = EnsureWebView2Runtime()) return error;
  auto root = FindStartRoot(*settings.assets);
  if (!root) return "no start page (index.html) in the asset tree";
  // The web view and the shell's dialogs need a single-threaded apartment on the UI thread.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // S_FALSE, given when COM was already initialised in this mode on the thread, counts as success.
  if (FAILED(com)) return "COM could not be initialised: " + HresultText(com);

  auto shell = std::make_unique<WinShell>(settings, *root);
  // Bound before Start, because ConfigureView builds the page's script from these bindings. The
  // raw pointers stay valid as long as the loop runs, and after it because the shell is not freed.
  settings.bindings.BindRuntime(MakeRuntimeMethods(
      [window = shell.get()](const std::string& url) { return window->OpenInBrowser(url); },
      [window = shell.get()] { window->Quit(); }));
  if (auto error = shell->Start()) return error;
  auto result = shell->RunLoop();
  // Threads still waiting on a dialog or a call keep a pointer to the shell; the process is
  // about to end, so it is left alive rather than freed under them.
  shell.release();
  return result;
}

}  // namespace korvane::shell::win
