#pragma once
// Window sizes at the window's DPI: the client area is given in 96-DPI units, as on every
// platform, and scaled to the monitor the window is on.

#include <windows.h>

namespace korvane::shell::win {

// The outer size of `hwnd` when its client area is width × height (96-DPI units).
SIZE OuterSize(HWND hwnd, int width, int height);

// Gives `hwnd` a client area of width × height, centred in its monitor's work area.
void SizeAndCentre(HWND hwnd, int width, int height);

}  // namespace korvane::shell::win
