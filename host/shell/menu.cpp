/*
 * Fills the menu model that a toolkit backend later turns into widgets, appending items in display
 * order, and splits labels with "&" markers into plain text and mnemonic position.
 */
#include "shell/menu.h"

#include <algorithm>
#include <cctype>

namespace korvane::shell {

Accelerator CmdOrCtrl(std::string key) {
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
  return Accelerator{std::move(key), {"cmdorctrl"}};
}

Menu& Menu::AddSubmenu(std::string label) {
  MenuItem item;
  item.label = std::move(label);
  item.kind = MenuItem::Kind::Submenu;
  item.submenu = std::make_shared<Menu>();
  items.push_back(std::move(item));
  // The submenu lives on the heap, so this reference stays valid when the items vector grows.
  return *items.back().submenu;
}

void Menu::AddText(std::string label, std::optional<Accelerator> accelerator, std::function<void()> click) {
  MenuItem item;
  item.label = std::move(label);
  item.accelerator = std::move(accelerator);
  item.click = std::move(click);
  items.push_back(std::move(item));
}

void Menu::AddSeparator() {
  MenuItem item;
  item.kind = MenuItem::Kind::Separator;
  items.push_back(std::move(item));
}

void Menu::AddRole(MenuRole role) {
  MenuItem item;
  item.role = role;
  items.push_back(std::move(item));
}

MnemonicLabel ParseMnemonic(std::string_view label) {
  MnemonicLabel out;
  for (size_t i = 0; i < label.size(); ++i) {
    // "&&" stands for one "&", and only the first single "&" sets the index: "A&&B &C" gives "A&B
    // C" with index 4. A lone "&" at the very end is kept as text.
    if (label[i] == '&' && i + 1 < label.size()) {
      if (label[i + 1] == '&') {
        out.text.push_back('&');
      } else if (out.mnemonicIndex < 0) {
        out.mnemonicIndex = static_cast<int>(out.text.size());
      }
      if (label[i + 1] == '&') ++i;
      continue;
    }
    out.text.push_back(label[i]);
  }
  return out;
}

}  // namespace korvane::shell
