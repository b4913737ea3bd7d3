/*
 * Turns a client size given in 96-DPI units into window pixels and places the window.
 * SizeAndCentre gets the full size from OuterSize, which scales by the DPI that WindowDpi reports
 * and then adds the frame and menu bar. Newer user32 calls are looked up by name once, kept in
 * statics, and replaced by older system-wide calls when the lookup gives null.
 */
#include "shell/win/window_geometry.h"

#include <algorithm>

namespace korvane::shell::win {
namespace {

// Per-monitor DPI calls of Windows 10 1607 and later, looked up so the program still starts on
// Windows 7 (where the system DPI stands in).
UINT WindowDpi(HWND hwnd) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto getDpi = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpi && hwnd) return getDpi(hwnd);
  HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
  ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

}  // namespace

SIZE OuterSize(HWND hwnd, int width, int height) {
  using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjust = reinterpret_cast<AdjustForDpiFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  const UINT dpi = WindowDpi(hwnd);
  const int scale = static_cast<int>(dpi);
  // MulDiv multiplies before dividing and rounds: 800 units at 144 DPI give 800 * 144 / 96 = 1200
  // pixels.
  RECT r{0, 0, ::MulDiv(width, scale, USER_DEFAULT_SCREEN_DPI), ::MulDiv(height, scale, USER_DEFAULT_SCREEN_DPI)};
  const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
  const BOOL hasMenu = ::GetMenu(hwnd) != nullptr;
  if (adjust)
    adjust(&r, style, hasMenu, exStyle, dpi);
  else
    ::AdjustWindowRectEx(&r, style, hasMenu, exStyle);
  // The adjustment grows the rectangle outwards, so left and top can be negative and the size has
  // to be taken as a difference.
  return SIZE{r.right - r.left, r.bottom - r.top};
}

void SizeAndCentre(HWND hwnd, int width, int height) {
  const SIZE outer = OuterSize(hwnd, width, height);
  MONITORINFO monitor{};
  // GetMonitorInfoW requires the structure's size to be filled in before the call.
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  // A window larger than the work area would get a negative offset; clamping to 0 keeps its
  // top-left corner, and so its title bar, on screen.
  const int x = work.left + std::max<int>(0, (work.right - work.left - outer.cx) / 2);
  const int y = work.top + std::max<int>(0, (work.bottom - work.top - outer.cy) / 2);
  ::SetWindowPos(hwnd, nullptr, x, y, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace korvane::shell::win
