#include "shell/win/view_frame.h"

namespace korvane::shell::win {

void FitViewToFrame(ICoreWebView2Controller& controller, HWND frame) {
  RECT bounds{};
  ::GetClientRect(frame, &bounds);
  controller.put_Bounds(bounds);
}

std::optional<LRESULT> HandleViewFrameMessage(ICoreWebView2Controller* controller, HWND frame, UINT message) {
  switch (message) {
    case WM_SIZE:
      if (controller) FitViewToFrame(*controller, frame);
      return 0;
    case WM_MOVE:
    case WM_MOVING:
      if (controller) controller->NotifyParentWindowPositionChanged();
      return message == WM_MOVING ? TRUE : 0;
    case WM_SETFOCUS:
      // The default handling of WM_ACTIVATE gives the focus to the frame; it ends up here and so in
      // the view, instead of being taken back from the view after activation.
      if (!controller) return std::nullopt;
      controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    default:
      return std::nullopt;
  }
}

}  // namespace korvane::shell::win
