/*
 * Implements the controller as a thin layer over a child window and the view. Each method records
 * its call first, then acts on the window, the view or both. The window may be missing, because
 * creation failed or Close has destroyed it, so the methods that use it test the handle; the view
 * is held for the controller's whole life.
 */
#include "standin/controller.h"

#include <string>
#include <utility>

#include "standin/view_window.h"

namespace standin {

Controller::Controller(HWND parent, Ref<WebView> view)
    : ComObject({&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2}),
      parent_(parent),
      window_(CreateViewWindow(parent, RECT{}, view.get())),
      view_(std::move(view)) {
  // Construction still succeeds without a window; the reason is only recorded.
  if (!window_) Record("the view's window could not be made: error " + std::to_string(::GetLastError()));
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** view) {
  Enter("ICoreWebView2Controller::get_CoreWebView2");
  if (!view) return E_POINTER;
  // The caller receives a reference of its own, which it has to release.
  view_->AddRef();
  *view = view_.get();
  return S_OK;
}

HRESULT Controller::get_Bounds(RECT* bounds) {
  Enter("ICoreWebView2Controller::get_Bounds");
  if (!bounds) return E_POINTER;
  *bounds = bounds_;
  return S_OK;
}

HRESULT Controller::put_Bounds(RECT bounds) {
  Enter("ICoreWebView2Controller::put_Bounds");
  bounds_ = bounds;
  // MoveWindow takes a size, not a far corner: left 10 and right 810 give a width of 800.
  if (window_)
    ::MoveWindow(window_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
  // The view gets the bounds even when there is no window to move.
  view_->SetBounds(bounds);
  return S_OK;
}

HRESULT Controller::get_ParentWindow(HWND* parent) {
  Enter("ICoreWebView2Controller::get_ParentWindow");
  if (!parent) return E_POINTER;
  *parent = parent_;
  return S_OK;
}

HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  Enter("ICoreWebView2Controller::MoveFocus");
  Record("focus " + std::to_string(static_cast<int>(reason)));
  if (window_) ::SetFocus(window_);
  return S_OK;
}

HRESULT Controller::NotifyParentWindowPositionChanged() {
  Enter("ICoreWebView2Controller::NotifyParentWindowPositionChanged");
  return S_OK;
}

HRESULT Controller::Close() {
  Enter("ICoreWebView2Controller::Close");
  view_->Close();
  // The handle is cleared before the window is destroyed, so neither a second Close nor a call
  // made during the destruction uses it again.
  if (window_) ::DestroyWindow(std::exchange(window_, nullptr));
  return S_OK;
}

HRESULT Controller::add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                              EventRegistrationToken* token) {
  Enter("ICoreWebView2Controller::add_AcceleratorKeyPressed");
  // The view keeps the handlers and gives out the tokens, so removal goes through it as well.
  return view_->AddAcceleratorKeyPressed(this, handler, token);
}

HRESULT Controller::remove_AcceleratorKeyPressed(EventRegistrationToken token) {
  Enter("ICoreWebView2Controller::remove_AcceleratorKeyPressed");
  return view_->RemoveAcceleratorKeyPressed(token);
}

HRESULT Controller::put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) {
  Enter("ICoreWebView2Controller2::put_DefaultBackgroundColor");
  view_->SetBackground(color);
  return S_OK;
}

}  // namespace standin
