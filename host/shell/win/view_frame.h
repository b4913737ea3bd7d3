#pragma once
// What the frame window owes the web view it holds, message by message: the view's bounds follow
// the client area; after the window has moved the view is told, so that its input-method windows
// and the positions it gives accessibility tools follow; and keyboard focus that reaches the frame
// (its activation, a closed dialog giving it back) goes on into the view.

#include <windows.h>

#include <optional>

#include "WebView2.h"

namespace korvane::shell::win {

// Sets the view's bounds to the frame's client area.
void FitViewToFrame(ICoreWebView2Controller& controller, HWND frame);

// The result for `message` when it is one of the above (`controller` may be null while the view
// is being made), else nothing: the caller's own or the default handling applies.
std::optional<LRESULT> HandleViewFrameMessage(ICoreWebView2Controller* controller, HWND frame, UINT message);

}  // namespace korvane::shell::win
