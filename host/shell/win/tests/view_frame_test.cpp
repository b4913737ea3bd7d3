// The frame window's duties to its web view, message by message, against a controller that
// records what it is asked.
#include "shell/win/view_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::shell::win {
namespace {

// Stands for the view's controller and logs the three calls the frame may make, in order, so that
// a test can compare the whole list. Any other controller method fails the test through
// Unexpected.
class RecordingController final : public ICoreWebView2Controller {
 public:
  std::vector<std::string> calls;
  RECT bounds{};

  HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
    calls.push_back("put_Bounds");
    // Kept beside the log so that the test can check the rectangle itself and not just that one
    // was set.
    bounds = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    // Another reason is logged under a different text, so a list that expects plain "MoveFocus"
    // does not match it.
    calls.push_back(reason == COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC ? "MoveFocus" : "MoveFocus (other reason)");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    calls.push_back("NotifyParentWindowPositionChanged");
    return S_OK;
  }

  // Everything else is no part of the frame's duties: a call to it fails the test.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    // The out pointer has been nulled first, as COM asks of a QueryInterface that fails.
    return E_NOINTERFACE;
  }
  // The controller lives on the test's stack, so the counts are constant and no Release can
  // destroy it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,
                                                  EventRegistrationToken*) override {
    return Unexpected();
  }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*,
                                                   EventRegistrationToken*) override {
    return Unexpected();
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*) override {
    return Unexpected();
  }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*) override {
    return Unexpected();
  }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler*,
                                                      EventRegistrationToken*) override {
    return Unexpected();
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE Close() override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2**) override { return Unexpected(); }

 private:
  // ADD_FAILURE marks the test as failed without leaving the function, so the frame's code still
  // gets an HRESULT and the remaining cases still run.
  HRESULT Unexpected() {
    ADD_FAILURE() << "the frame called a controller method outside its duties";
    return E_NOTIMPL;
  }
};

TEST(ViewFrame, EachMessageReachesTheViewAsItsDutyWants) {
  struct Case {
    UINT message;
    const char* name;
    std::vector<std::string> calls;
    // An empty result differs from 0: 0 says that the message has been dealt with, an empty one
    // passes it on.
    std::optional<LRESULT> result;  // nothing: the frame's default handling applies
  };
  // WM_MOVING expects TRUE because Windows defines that as the answer of a window that handles it,
  // while WM_SIZE, WM_MOVE and WM_SETFOCUS are answered with 0.
  const Case cases[] = {
      {WM_SIZE, "WM_SIZE", {"put_Bounds"}, 0},
      {WM_MOVE, "WM_MOVE", {"NotifyParentWindowPositionChanged"}, 0},
      {WM_MOVING, "WM_MOVING", {"NotifyParentWindowPositionChanged"}, TRUE},
      // Activation is left to the default handling, which focuses the frame: WM_SETFOCUS follows.
      {WM_ACTIVATE, "WM_ACTIVATE", {}, std::nullopt},
      {WM_SETFOCUS, "WM_SETFOCUS", {"MoveFocus"}, 0},
      {WM_PAINT, "WM_PAINT", {}, std::nullopt},
  };
  // A message-only window of a built-in class needs no class registration and never shows on the
  // screen. Its size is not zero, so its client rectangle can be told from the zeroed bounds a new
  // controller starts with.
  HWND frame = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 320, 200, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(frame, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new controller for each case keeps the calls of one message out of the next one's list.
    RecordingController controller;
    EXPECT_EQ(HandleViewFrameMessage(&controller, frame, c.message), c.result);
    // The whole list is compared, so a surplus call fails as well: WM_ACTIVATE and WM_PAINT must
    // leave it empty.
    EXPECT_EQ(controller.calls, c.calls);
    if (c.message == WM_SIZE) {
      RECT client{};
      ::GetClientRect(frame, &client);
      // The client rectangle starts at 0,0 whatever the frame's place on the screen. The window's
      // outer rectangle would not match, as it is in the parent's or the screen's coordinates.
      EXPECT_TRUE(::EqualRect(&controller.bounds, &client)) << "the view covers the client area";
    }
  }
  ::DestroyWindow(frame);
}

// Both the controller and the window are null here, so the handler has to notice the absent view
// before it uses either of them.
TEST(ViewFrame, BeforeTheViewExistsNothingIsAskedOfIt) {
  // The frame gets sized, moved and focused while the view is still being made.
  EXPECT_EQ(HandleViewFrameMessage(nullptr, nullptr, WM_SIZE), 0);
  EXPECT_EQ(HandleViewFrameMessage(nullptr, nullptr, WM_MOVE), 0);
  // Size and move are answered with 0 even without a view, but focus is left to the default
  // handling, since there is nothing to pass it on to.
  EXPECT_EQ(HandleViewFrameMessage(nullptr, nullptr, WM_SETFOCUS), std::nullopt);
}

}  // namespace
}  // namespace korvane::shell::win
