/*
 * Makes the view's child window and diverts its keys from the host's message loop.
 * TakeViewMessage, run as a message leaves the queue, renumbers a key message into a private
 * range; DispatchMessage then brings it to ViewProc, which restores the number and passes the key
 * to the WebView stored in the window's user data.
 */
#include "standin/view_window.h"

#include <string>

#include "standin/calls.h"
#include "standin/web_view.h"

namespace standin {
namespace {

constexpr const wchar_t* kViewClass = L"KorvaneWebView2StandInView";
// WM_KEYDOWN … WM_SYSCHAR, moved out of the range that TranslateMessage and
// TranslateAccelerator act on.
constexpr UINT kTakenKeyBase = WM_APP + 0x100;

bool IsViewWindow(HWND hwnd) {
  wchar_t name[64] = {};
  return hwnd && ::GetClassNameW(hwnd, name, 64) > 0 && std::wstring(name) == kViewClass;
}

// A menu's or the system menu's modal loop reads keys itself, whatever window has the focus.
bool InMenuMode() {
  // cbSize must be set before the call, or GetGUIThreadInfo fails and an open menu goes unnoticed.
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return ::GetGUIThreadInfo(::GetCurrentThreadId(), &info) &&
         (info.flags & (GUI_INMENUMODE | GUI_POPUPMENUMODE | GUI_SYSTEMMENUMODE)) != 0;
}

LRESULT CALLBACK ViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= kTakenKeyBase && message <= kTakenKeyBase + (WM_SYSCHAR - WM_KEYFIRST)) {
    // The pointer is null until CreateViewWindow has stored it; a key before that is swallowed.
    if (auto* view = reinterpret_cast<WebView*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
      view->OfferKey(WM_KEYFIRST + (message - kTakenKeyBase), static_cast<UINT>(wParam), lParam);
    return 0;
  }
  if (message == WM_SETFOCUS) Record("view window focused");
  if (message == WM_KILLFOCUS) Record("view window lost the focus");
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

HWND CreateViewWindow(HWND parent, const RECT& bounds, WebView* view) {
  // Registration runs once per process and its result is kept, so after a failure later calls
  // return null too.
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &ViewProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kViewClass;
    return ::RegisterClassExW(&windowClass) != 0;
  }();
  if (!registered) return nullptr;
  HWND hwnd = ::CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, bounds.left, bounds.top,
                                bounds.right - bounds.left, bounds.bottom - bounds.top, parent, nullptr,
                                ::GetModuleHandleW(nullptr), nullptr);
  if (hwnd) ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
  return hwnd;
}

void TakeViewMessage(MSG& message) {
  // Only a window that is its own root counts as top-level; commands to child windows pass
  // unrecorded.
  if ((message.message == WM_COMMAND || message.message == WM_SYSCOMMAND) && message.hwnd &&
      ::GetAncestor(message.hwnd, GA_ROOT) == message.hwnd) {
    Record(std::string(message.message == WM_COMMAND ? "posted WM_COMMAND " : "posted WM_SYSCOMMAND ") +
           std::to_string(message.message == WM_COMMAND ? LOWORD(message.wParam) : message.wParam));
    return;
  }
  if (message.message < WM_KEYFIRST || message.message > WM_SYSCHAR || !IsViewWindow(message.hwnd) || InMenuMode())
    return;
  // The offset within the key range is kept: WM_SYSKEYDOWN, 0x104, becomes 0x8104, and ViewProc
  // subtracts the base to get 0x104 back.
  message.message = kTakenKeyBase + (message.message - WM_KEYFIRST);
}

}  // namespace standin
