#pragma once
// A platform-neutral application menu: a tree of items that a backend turns into its own
// menu bar. Built on any thread, handed to the window as a whole.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane::shell {

// A key text in lower case plus modifiers such as "cmdorctrl", "shift", "alt".
struct Accelerator {
  std::string key;
  std::vector<std::string> modifiers;
};

// "cmdorctrl" plus a key, the only kind the application uses.
Accelerator CmdOrCtrl(std::string key);

enum class MenuRole { None, EditMenu };

struct Menu;

struct MenuItem {
  enum class Kind { Text, Separator, Submenu };
  std::string label;
  Kind kind = Kind::Text;
  std::optional<Accelerator> accelerator;
  std::function<void()> click;  // runs on the UI thread; may be empty
  MenuRole role = MenuRole::None;
  std::shared_ptr<Menu> submenu;  // for Kind::Submenu
};

struct Menu {
  std::vector<MenuItem> items;

  // Appends a submenu item and returns its (empty) menu for filling.
  Menu& AddSubmenu(std::string label);
  void AddText(std::string label, std::optional<Accelerator> accelerator, std::function<void()> click);
  void AddSeparator();
  void AddRole(MenuRole role);
};

// "&Open" → the label as shown ("Open") and the index of the mnemonic letter (0), or -1.
// "&&" stands for a literal ampersand.
struct MnemonicLabel {
  std::string text;
  int mnemonicIndex = -1;
};
MnemonicLabel ParseMnemonic(std::string_view label);

}  // namespace korvane::shell
