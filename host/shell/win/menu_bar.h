#pragma once
// The window's menu bar built from the shell's menu model, with its accelerator table. Keys
// pressed while the web view has the focus never reach the message loop, so the backend also
// matches them here (MatchAccelerator) from the web view's accelerator-key event.

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/menu.h"

namespace korvane::shell::win {

class MenuBar {
 public:
  // `editCommand` runs a document editing command ("undo", "copy", …) for the edit-menu role.
  MenuBar(const Menu& menu, const std::function<void(const std::string&)>& editCommand);
  ~MenuBar();
  MenuBar(const MenuBar&) = delete;
  MenuBar& operator=(const MenuBar&) = delete;

  // The menu handle, owned by the window once SetMenu has taken it (see Release).
  HMENU Handle() const { return menu_; }
  HACCEL Accelerators() const { return accelerators_; }
  // The window destroys its menu itself; call after SetMenu.
  void ReleaseMenu() { menu_ = nullptr; }

  // Runs the click of a WM_COMMAND id; false when the id is not one of this bar's.
  bool RunCommand(UINT id) const;
  // The command id bound to a key pressed with these modifiers, if any.
  std::optional<UINT> MatchAccelerator(UINT virtualKey, bool ctrl, bool shift, bool alt) const;

 private:
  void Fill(HMENU target, const Menu& menu, const std::function<void(const std::string&)>& editCommand);
  UINT AddCommand(std::function<void()> click, const std::optional<Accelerator>& accelerator);

  HMENU menu_ = nullptr;
  HACCEL accelerators_ = nullptr;
  std::vector<std::function<void()>> commands_;
  std::vector<ACCEL> keys_;
};

// "o" → 'O', "f5" → VK_F5; 0 for a key the backend does not map.
UINT VirtualKeyFor(const std::string& key);
// "Ctrl+O" for the menu item's right-hand column.
std::string AcceleratorText(const Accelerator& accelerator);

}  // namespace korvane::shell::win
