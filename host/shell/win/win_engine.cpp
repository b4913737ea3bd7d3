/*
 * Runs the frame window, the web view inside it, the menu bar and the UI thread's message loop.
 * Two windows share one window procedure: a message-only invoker, there from construction, which
 * carries tasks from RunOnUiThread into the loop, and the frame, which Open creates. Scripts and
 * addresses for the start go to start_, which is given its way to the view once the view reports
 * that it was created. Failures of the view are queued as tasks before the core hears of them.
 * Open comes before RunLoop; destroying the frame ends the loop, and the view is closed after it.
 */
#include "shell/win/win_engine.h"

#include <shellapi.h>

#include "base/utf.h"
#include "log/logger.h"
#include "shell/win/dialogs.h"
#include "shell/win/error_text.h"
#include "shell/win/runtime_check.h"
#include "shell/win/start_origin.h"
#include "shell/win/view_frame.h"
#include "shell/win/window_geometry.h"

namespace korvane::shell::win {
namespace {

constexpr UINT kInvokeMessage = WM_APP + 1;  // lParam: a std::function<void()>* to run and delete
constexpr const wchar_t* kWindowClass = L"KorvanePrintWindow";
constexpr const wchar_t* kInvokerClass = L"KorvanePrintInvoker";
constexpr const char* kCrashText = "The WebView2 process crashed and the application needs to be restarted.";

// The metric pair selects the size, so the large and the small class icon are each loaded at their
// own size from resource 1.
HICON LoadAppIcon(int sizeMetricX, int sizeMetricY) {
  return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                         ::GetSystemMetrics(sizeMetricX), ::GetSystemMetrics(sizeMetricY), 0));
}

void RegisterClasses() {
  // A class name can be registered only once per process; the static keeps a second engine from
  // trying again.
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
  // A message-only window is never shown and belongs to the thread that creates it, so the engine
  // must be constructed on the thread that calls RunLoop. The engine pointer is stored before
  // WindowProc is put in, so that the procedure finds it from its first message on.
  invoker_ = ::CreateWindowExW(0, kInvokerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr),
                               nullptr);
  ::SetWindowLongPtrW(invoker_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ::SetWindowLongPtrW(invoker_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WinEngine::WindowProc));
}

WinEngine::~WinEngine() {
  // DestroyWindow works only on the thread that made the window, so the engine also has to be
  // destroyed on the UI thread.
  if (invoker_) ::DestroyWindow(invoker_);
  if (background_) ::DeleteObject(background_);
  if (comReady_) ::CoUninitialize();
}

// PostMessageW only queues, so this works from other threads, and a call on the UI thread is
// deferred to the loop as well. A message carries just a pointer, so the task is boxed on the
// heap; once posted, the box belongs to the message and Handle deletes it.
void WinEngine::RunOnUiThread(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  if (::PostMessageW(invoker_, kInvokeMessage, 0, reinterpret_cast<LPARAM>(boxed))) return;
  // A full queue or a window gone with its thread: the task is dropped, and destroying it is
  // what tells a waiter (UiThread::Call) that no answer is coming.
  log::Print("a task for the UI thread could not be queued: " + ErrorText(::GetLastError()));
  delete boxed;
}

std::string WinEngine::StartOrigin() const { return std::string(kStartOrigin); }

// JavaScript source for the two directions: the first function sends text that arrives in
// WebView::OnMessage, the second registers a receiver for what PostMessageToPage sends and passes
// over data that is not a string.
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
  // Stored first, because messages reach Handle while the frame is still being created and sized,
  // and it reads both members. The events object is only pointed to and must outlive its use here.
  options_ = options;
  events_ = &events;
  // The web view and the shell's dialogs need a single-threaded apartment on the UI thread.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return Fail("COM could not be initialised: " + HresultText(com));
  // Also set for S_FALSE, which a thread already initialised the same way returns: that counts as
  // success and needs its own CoUninitialize.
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
  // The last argument comes back in WM_NCCREATE, where WindowProc stores it. hwnd_ stays null
  // until this call returns, so messages sent during creation do not go to HandleViewFrameMessage.
  hwnd_ = ::CreateWindowExW(0, kWindowClass, title->c_str(), kFrameStyle, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, nullptr, nullptr, instance, this);
  if (!hwnd_) return Fail("the window could not be created: " + ErrorText(::GetLastError()));

  // The sizes set here find no controller yet; OnController fits the view to the frame once there
  // is one.
  SizeAndCentre(hwnd_, options.width, options.height);

  view_ = std::make_unique<WebView>(hwnd_, options, events, ViewHooks());
  // Success means only that the creation has started; its outcome arrives through the hooks.
  return view_->Create();
}

// The hooks capture this, so the engine has to outlive the view's callbacks.
WebView::Hooks WinEngine::ViewHooks() {
  WebView::Hooks hooks;
  hooks.created = [this] { ViewCreated(); };
  hooks.startFailed = [this](const std::string& reason) { StartFailed(reason); };
  hooks.engineFailed = [this](const std::string& reason) { EngineFailed(reason); };
  hooks.rendererFailed = [this](const std::string& reason) { RendererFailed(reason); };
  hooks.acceleratorKey = [this](ICoreWebView2AcceleratorKeyPressedEventArgs& args) {
    // The menu bar is looked up at each key, so one set later by SetMenu is used without new
    // hooks.
    RouteOfferedKey(args, keys_, menuBar_.get(), hwnd_);
  };
  hooks.downloads.later = [this](std::function<void()> task) { RunOnUiThread(std::move(task)); };
  hooks.downloads.dialogOwner = [this] { return DialogOwner(); };
  hooks.downloads.runScript = [this](const std::string& script) { EvaluateScript(script); };
  return hooks;
}

// Runs inside OnController and gives start_ three functions: register a script, load an address,
// report a failed installation.
void WinEngine::ViewCreated() {
  start_.Attach(
      [this](const std::string& script, std::function<void(Status)> done) {
        view_->AddScriptOnDocumentCreated(script, std::move(done));
      },
      [this](const std::string& url) {
        // Navigate fails only for text that does not convert; a page that does not load is not
        // reported here.
        if (auto navigated = view_->Navigate(url); !navigated) StartFailed("the start address: " + navigated.error());
      },
      [this](const std::string& why) { StartFailed("the page runtime could not be installed: " + why); });
}

// All three are reported from WebView2's handlers, which must not run the modal loop of the crash box
// or end the loop under the runtime: the core hears of them from the loop instead.
void WinEngine::StartFailed(const std::string& reason) {
  // The reason is captured by value, since the caller's string may be gone when the loop runs the
  // task. The same holds for the two below.
  RunOnUiThread([this, reason] { events_->StartFailed(reason); });
}

void WinEngine::EngineFailed(const std::string& reason) {
  RunOnUiThread([this, reason] { events_->EngineFailed(reason, kCrashText); });
}

void WinEngine::RendererFailed(const std::string& reason) {
  RunOnUiThread([this, reason] { events_->RendererFailed(reason, kCrashText); });
}

void WinEngine::AddStartOriginScript(const std::string& script) {
  // WebView2 runs document-created scripts in every document, frames included.
  const std::string guarded =
      "if (location.origin === \"" + std::string(kStartOrigin) + "\" && window === window.top) {\n" + script + "\n}\n";
  // The script now stands inside a block: let and const at its top level stay local, so what it
  // shares must be set on window. The line break before the closing brace keeps a final // comment
  // from swallowing it.
  start_.AddScript(guarded);
}

void WinEngine::Navigate(const std::string& url) { start_.Navigate(url); }

void WinEngine::ShowWindow() {
  ::ShowWindow(hwnd_, SW_SHOWNORMAL);
  ::SetForegroundWindow(hwnd_);
  if (view_) view_->Focus();
}

void WinEngine::EvaluateScript(const std::string& script) {
  if (view_) view_->RunScript(script);
}

void WinEngine::PostToPage(const std::string& message) {
  if (!view_) return;
  // The address is read anew for each message, so once the view shows another origin, or has no
  // readable address, messages are dropped without a log line.
  const auto shown = view_->Source();
  if (shown && IsStartOrigin(*shown)) view_->PostMessageToPage(message);
}

Result<std::vector<std::string>> WinEngine::ShowFileDialog(FileDialogKind kind, const FileDialogOptions& options) {
  return ShowSystemFileDialog(DialogOwner(), kind, options);
}

Result<std::string> WinEngine::ShowMessageBox(const MessageDialogOptions& options) {
  return ShowSystemMessageBox(DialogOwner(), options);
}

void WinEngine::UpdateMessageBox(const MessageDialogOptions& options) { UpdateSystemMessageBoxes(options); }

void WinEngine::SetMenu(const Menu& menu) {
  // A menu command becomes an editing command in the page: copy runs document.execCommand("copy").
  auto bar = std::make_unique<MenuBar>(
      menu, [this](const std::string& command) { EvaluateScript("document.execCommand(\"" + command + "\")"); });
  // SetMenu does not destroy the menu it replaces, so the old handle is fetched first and
  // destroyed once the window has let go of it.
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
  // ShellExecuteW returns a number dressed as a handle: above 32 is success, while 2 (file not
  // found) or 5 (access denied) is an error.
  if (result <= 32) return Fail("cannot open " + url + " in the browser");
  return {};
}

void WinEngine::RunLoop() {
  MSG message{};
  // GetMessageW returns 0 for WM_QUIT and -1 for an error; both end the loop.
  // TranslateAcceleratorW sends WM_COMMAND to the frame itself, so a key it took must not be
  // dispatched as well. hwnd_ is tested on every round because WM_DESTROY clears it before WM_QUIT
  // is fetched.
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    // A shortcut held down acts once: its repeats go on as plain keys.
    if (menuBar_ && menuBar_->Accelerators() && hwnd_ && !IsAutoRepeat(message) &&
        ::TranslateAcceleratorW(hwnd_, menuBar_->Accelerators(), &message))
      continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  if (view_) view_->Close();
}

// Must be called on the UI thread: both branches act on the calling thread's windows and queue.
// WM_DESTROY is handled before DestroyWindow returns, so hwnd_ is null afterwards and a second
// call takes the other branch.
void WinEngine::StopLoop() {
  if (hwnd_)
    ::DestroyWindow(hwnd_);  // WM_DESTROY ends the loop
  else
    ::PostQuitMessage(0);
}

LRESULT CALLBACK WinEngine::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The frame's pointer arrives with this message. Earlier ones, such as the first
  // WM_GETMINMAXINFO, find null and get the default handling. The invoker does not depend on this,
  // as its pointer is set in the constructor.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* engine = reinterpret_cast<WinEngine*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return engine ? engine->Handle(hwnd, message, wParam, lParam) : ::DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT WinEngine::Handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The comparison keeps the invoker's messages away from the view.
  if (hwnd == hwnd_)
    if (auto handled = HandleViewFrameMessage(view_ ? view_->Controller() : nullptr, hwnd, message)) return *handled;
  switch (message) {
    case kInvokeMessage: {
      // Takes ownership before the call, so the box is freed even if the task throws.
      std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lParam));
      (*task)();
      return 0;
    }
    case WM_GETMINMAXINFO:
      // ptMinTrackSize limits the whole window, so the configured minimum goes through OuterSize
      // first. With neither side set, the values the system filled in stand.
      if (options_.minWidth > 0 || options_.minHeight > 0) {
        const SIZE min = OuterSize(hwnd, options_.minWidth, options_.minHeight);
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = POINT{min.cx, min.cy};
      }
      return 0;
    case WM_DPICHANGED: {
      // Windows proposes a rectangle for the new DPI, and taking it as given keeps the window in
      // proportion on the new monitor. It holds edges, not a size: left 100 and right 1300 make a
      // width of 1200. The resulting WM_SIZE fits the view again.
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_COMMAND:
      // The low word is the command's id for menu items and accelerators alike.
      if (menuBar_ && menuBar_->RunCommand(LOWORD(wParam))) return 0;
      break;
    case WM_CLOSE:
      // The default handling would destroy the window; returning 0 leaves it open until StopLoop
      // is called.
      if (events_) events_->CloseRequested();
      return 0;
    case WM_DESTROY:
      // The invoker is destroyed through this procedure too and must not end the loop. Clearing
      // hwnd_ keeps StopLoop and RunLoop from using a dead handle.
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
