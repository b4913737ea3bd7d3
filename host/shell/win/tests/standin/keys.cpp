// Keys that reach the view's window, as the runtime routes them: an accelerator key (Ctrl or Alt
// held, or a key that types no character: Escape, F-keys, arrows, the modifiers themselves) is
// first offered to the host with AcceleratorKeyPressed, synchronously, down and up, repeats with
// WasKeyDown; the page gets the key only when the host has not handled it.

#include <cwctype>
#include <string>

#include "standin/dispatch.h"
#include "standin/web_view.h"

namespace standin {
namespace {

bool Down(int vk) { return (::GetKeyState(vk) & 0x8000) != 0; }

// The character the key types on this layout, ignoring the modifiers; 0 for none.
wchar_t Character(UINT vk) {
  const UINT mapped = ::MapVirtualKeyW(vk, MAPVK_VK_TO_CHAR) & 0x7FFF;
  return mapped >= 0x20 && mapped != 0x7F ? static_cast<wchar_t>(mapped) : 0;
}

// The DOM key name of a key that types no character.
std::string KeyName(UINT vk) {
  if (vk >= VK_F1 && vk <= VK_F24) return "F" + std::to_string(vk - VK_F1 + 1);
  switch (vk) {
    case VK_ESCAPE:
      return "Escape";
    case VK_RETURN:
      return "Enter";
    case VK_TAB:
      return "Tab";
    case VK_BACK:
      return "Backspace";
    case VK_DELETE:
      return "Delete";
    case VK_LEFT:
      return "ArrowLeft";
    case VK_RIGHT:
      return "ArrowRight";
    case VK_UP:
      return "ArrowUp";
    case VK_DOWN:
      return "ArrowDown";
    case VK_HOME:
      return "Home";
    case VK_END:
      return "End";
    case VK_PRIOR:
      return "PageUp";
    case VK_NEXT:
      return "PageDown";
    case VK_CONTROL:
      return "Control";
    case VK_MENU:
      return "Alt";
    case VK_SHIFT:
      return "Shift";
    default:
      return "Unidentified";
  }
}

COREWEBVIEW2_PHYSICAL_KEY_STATUS PhysicalStatus(LPARAM lParam) {
  COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
  status.RepeatCount = LOWORD(lParam);
  status.ScanCode = (lParam >> 16) & 0xFF;
  status.IsExtendedKey = (lParam >> 24) & 1;
  status.IsMenuKeyDown = (lParam >> 29) & 1;
  status.WasKeyDown = (lParam >> 30) & 1;
  status.IsKeyReleased = (lParam >> 31) & 1;
  return status;
}

}  // namespace

void WebView::OfferKey(UINT message, UINT vk, LPARAM lParam) {
  const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  const bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
  if (closed_ || failed_ || (!down && !up)) return;  // characters are typed from the key-downs
  const bool system = message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
  const bool ctrl = Down(VK_CONTROL), alt = Down(VK_MENU), shift = Down(VK_SHIFT);
  const COREWEBVIEW2_PHYSICAL_KEY_STATUS status = PhysicalStatus(lParam);
  const wchar_t character = Character(vk);
  const std::string name = std::to_string(vk) + (down ? " down" : " up") + (status.WasKeyDown && down ? " repeat" : "");
  if ((ctrl || alt || !character) && keySender_) {
    const auto kind =
        system ? (down ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN : COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP)
               : (down ? COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN : COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP);
    Record("event AcceleratorKeyPressed " + name);
    auto args = Own(new AcceleratorKeyPressedEventArgs(kind, vk, status));
    {
      Delivery inputSynchronous(true);
      acceleratorKeyPressed_.Raise(keySender_, args.get());
    }
    if (args->Handled()) {
      Record("accelerator handled " + name);
      return;
    }
  }
  // The page's key event; a key that types text types it (the host's loop never translates it).
  std::string text;
  if (down && character && !ctrl && !alt) {
    BYTE state[256];
    wchar_t typed[4] = {};
    if (::GetKeyboardState(state) && ::ToUnicode(vk, status.ScanCode, state, typed, 4, 0) == 1 && typed[0] >= 0x20)
      text = Narrow(std::wstring(1, typed[0]));
  }
  const int modifiers = (alt ? 1 : 0) | (ctrl ? 2 : 0) | (shift ? 8 : 0);
  nlohmann::json key{
      {"type", up ? "keyUp" : (text.empty() ? "rawKeyDown" : "keyDown")},
      {"windowsVirtualKeyCode", vk},
      {"nativeVirtualKeyCode", vk},
      {"modifiers", modifiers},
      {"autoRepeat", down && status.WasKeyDown},
      {"key", character ? Narrow(std::wstring(1, shift ? character : towlower(character))) : KeyName(vk)}};
  if (!text.empty()) key["text"] = text;
  Record("key to page " + name);
  Send("Input.dispatchKeyEvent", key);
}

}  // namespace standin
