/*
 * Turns a key offered by the web view into a decision and posts the outcome to the frame.
 * RouteOfferedKey gathers the key, its modifiers and any matching menu command; KeyRouter::Route
 * only decides. The router remembers altAlone_ between calls, so one router must see key-downs and
 * key-ups in order.
 */
#include "shell/win/key_routing.h"

#include "shell/win/menu_bar.h"

namespace korvane::shell::win {

KeyDecision KeyRouter::Route(const OfferedKey& key, std::optional<UINT> shortcut, bool hasMenuBar) {
  const bool down =
      key.kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN || key.kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
  const bool up =
      key.kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP || key.kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP;
  if (up) {
    // Alt released with nothing pressed in between opens the menu bar, as in any window.
    const bool menu = key.key == VK_MENU && altAlone_ && hasMenuBar;
    if (key.key == VK_MENU) altAlone_ = false;
    if (menu) return {true, KeyAction::MenuBar, 0};
    return {};
  }
  if (!down) return {};
  if (key.key == VK_MENU) {
    // A repeat leaves the flag alone, so holding Alt after another key cannot arm it again. Ctrl
    // or Shift already held keeps it false.
    if (!key.repeat) altAlone_ = !key.ctrl && !key.shift;
    return {};
  }
  altAlone_ = false;
  const KeyAction once = key.repeat ? KeyAction::None : KeyAction::Command;
  // Tested before F10 and Alt+Space, so a menu shortcut on either of those wins.
  if (shortcut) return {true, once, *shortcut};
  if (key.key == VK_F10 && !key.ctrl && !key.shift && !key.alt && hasMenuBar)
    return {true, key.repeat ? KeyAction::None : KeyAction::MenuBar, 0};
  if (key.key == VK_SPACE && key.alt && !key.ctrl)
    return {true, key.repeat ? KeyAction::None : KeyAction::SystemMenu, 0};
  return {};
}

bool IsAutoRepeat(const MSG& message) {
  // Bit 30 is the key's previous state. It is also set on key-up messages, hence the test of the
  // message first.
  return (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) && (message.lParam & (1L << 30)) != 0;
}

void RouteOfferedKey(ICoreWebView2AcceleratorKeyPressedEventArgs& args, KeyRouter& router, const MenuBar* menuBar,
                     HWND frame) {
  OfferedKey offered;
  if (FAILED(args.get_KeyEventKind(&offered.kind)) || FAILED(args.get_VirtualKey(&offered.key))) return;
  COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
  // If the status cannot be read, the key counts as a first press.
  offered.repeat = SUCCEEDED(args.get_PhysicalKeyStatus(&status)) && status.WasKeyDown;
  const auto down = [](int vk) { return (::GetKeyState(vk) & 0x8000) != 0; };
  offered.ctrl = down(VK_CONTROL);
  offered.shift = down(VK_SHIFT);
  offered.alt = down(VK_MENU);
  std::optional<UINT> shortcut;
  if (menuBar) shortcut = menuBar->MatchAccelerator(offered.key, offered.ctrl, offered.shift, offered.alt);
  const KeyDecision decision = router.Route(offered, shortcut, menuBar != nullptr);
  if (decision.handled) args.put_Handled(TRUE);
  switch (decision.action) {
    // The 1 in the high word marks the command as coming from an accelerator, as
    // TranslateAccelerator does.
    case KeyAction::Command:
      ::PostMessageW(frame, WM_COMMAND, MAKEWPARAM(decision.command, 1), 0);
      break;
    case KeyAction::MenuBar:
      ::PostMessageW(frame, WM_SYSCOMMAND, SC_KEYMENU, 0);
      break;
    // VK_SPACE as the lParam opens the window's system menu; the 0 used above activates the menu
    // bar.
    case KeyAction::SystemMenu:
      ::PostMessageW(frame, WM_SYSCOMMAND, SC_KEYMENU, VK_SPACE);
      break;
    case KeyAction::None:
      break;
  }
}

}  // namespace korvane::shell::win
