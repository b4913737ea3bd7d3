#pragma once
// What the program does with a key that the web view offers it (AcceleratorKeyPressed) while the
// page has the focus. The runtime sends keys straight to its own window, so the frame's message
// loop never sees them: the menu's shortcuts, the menu by keyboard (F10, Alt pressed and released
// alone) and the system menu (Alt+Space) are decided here. A key held down repeats; a shortcut
// acts once per press, its repeats are only kept from the page.

#include <windows.h>

#include <optional>

#include "WebView2.h"

namespace korvane::shell::win {

struct OfferedKey {
  COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
  UINT key = 0;
  bool repeat = false;  // the key was already down (WasKeyDown)
  bool ctrl = false, shift = false, alt = false;
};

enum class KeyAction { None, Command, MenuBar, SystemMenu };

struct KeyDecision {
  bool handled = false;  // kept from the page
  KeyAction action = KeyAction::None;
  UINT command = 0;  // for KeyAction::Command
};

class KeyRouter {
 public:
  // `shortcut` is the menu command bound to the key and its modifiers, if any; `hasMenuBar`
  // whether the window has a menu bar to open.
  KeyDecision Route(const OfferedKey& key, std::optional<UINT> shortcut, bool hasMenuBar);

 private:
  bool altAlone_ = false;  // Alt is down and no other key has been pressed since
};

// A key-down message of a key held down (the repeat bit of lParam): no shortcut acts on it.
bool IsAutoRepeat(const MSG& message);

class MenuBar;

// The view's AcceleratorKeyPressed: the key read from `args` with the modifiers held, decided by
// `router` against `menuBar`'s shortcuts (none without a bar), and the decision posted to
// `frame`, never run here: the event comes inside an input-synchronous call of the runtime, in
// which a menu's modal loop or anything else that pumps messages must not run.
void RouteOfferedKey(ICoreWebView2AcceleratorKeyPressedEventArgs& args, KeyRouter& router, const MenuBar* menuBar,
                     HWND frame);

}  // namespace korvane::shell::win
