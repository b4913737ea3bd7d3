#pragma once
// The view's own child window in the host's window, as the runtime makes one. Keys pressed while
// it has the focus belong to the browser: in the real runtime they go to another process and
// never through the host's message loop, so the stand-in takes them out of the queue as they
// are taken (a message hook on the UI thread) and hands them to the view (WebView::OfferKey).

#include <windows.h>

namespace standin {

class WebView;

// A child of `parent` at `bounds`; keys that reach it go to `view`, which must outlive it.
HWND CreateViewWindow(HWND parent, const RECT& bounds, WebView* view);
// From the message hook, for a message just taken from the queue: a key for a view window
// becomes the stand-in's own (the host's loop sees nothing it can translate); a command posted
// to a top-level window is recorded ("posted WM_COMMAND id"), so that a test can count them.
void TakeViewMessage(MSG& message);

}  // namespace standin
