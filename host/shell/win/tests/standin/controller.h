/*
 * Declares the controller that ties one view to one child window. It overrides only the calls
 * listed here and inherits the rest from the stub base. Host calls arrive here and are passed on
 * to the window, the view or both.
 */
#pragma once
// ICoreWebView2Controller2: the view's child window in the host window (its bounds become the
// page's viewport), focus, background colour and accelerator keys.

#include "standin/com_object.h"
#include "standin/stubs.h"
#include "standin/web_view.h"

namespace standin {

class Controller final : public ComObject<ICoreWebView2Controller2Stub> {
 public:
  Controller(HWND parent, Ref<WebView> view);

  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override;
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override;
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                      EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override;

 private:
  HWND parent_;
  // Must stay declared before `view_`: members are initialised in this order, and the window is
  // made from the constructor's argument before that is moved into `view_`.
  HWND window_;
  Ref<WebView> view_;
  // An empty rectangle until the first put_Bounds.
  RECT bounds_{};
};

}  // namespace standin
