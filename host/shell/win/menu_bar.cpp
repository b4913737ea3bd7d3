/*
 * Builds a Win32 menu and its accelerator table from the menu model, then finds commands by id or
 * by key. The constructor walks the model through Fill, which registers clickable items with
 * AddCommand; that stores the click in commands_ and, if the key maps, an entry in keys_. A
 * command's id is kFirstCommand plus its index in commands_, so entries must not be removed or
 * reordered once ids are given out. RunCommand reverses that sum, and MatchAccelerator searches
 * the same keys_ the table was made from.
 */
#include "shell/win/menu_bar.h"

#include <cctype>

#include "base/utf.h"
#include "log/logger.h"

namespace korvane::shell::win {
namespace {

constexpr UINT kFirstCommand = 1000;

BYTE ModifierFlags(const Accelerator& accelerator) {
  // FVIRTKEY makes the entry's key a virtual-key code instead of a character code.
  BYTE flags = FVIRTKEY;
  for (const auto& m : accelerator.modifiers) {
    // Names are compared in lower case as written, and an unknown one adds no flag.
    if (m == "cmdorctrl" || m == "ctrl" || m == "control" || m == "cmd")
      flags |= FCONTROL;
    else if (m == "shift")
      flags |= FSHIFT;
    else if (m == "alt" || m == "option")
      flags |= FALT;
  }
  return flags;
}

// An item's text and, after a tab, its keys. Menu texts come from the program's own menu model;
// one that is not UTF-8 is logged and its item left out rather than shown garbled.
std::optional<std::wstring> ItemText(const std::string& label, const std::optional<Accelerator>& accelerator) {
  // "Open" with the key "o" and the modifier "cmdorctrl" becomes "Open", a tab, then "Ctrl+O".
  auto text = Utf8ToWide(accelerator ? label + "\t" + AcceleratorText(*accelerator) : label);
  if (!text) {
    log::Print("the menu item \"" + label + "\" is left out: " + text.error());
    return std::nullopt;
  }
  return *std::move(text);
}

}  // namespace

UINT VirtualKeyFor(const std::string& key) {
  if (key.size() == 1) {
    // Virtual-key codes of letters and digits equal their upper-case ASCII codes, so "o" gives
    // 0x4F and "7" gives 0x37; punctuation gives 0.
    const unsigned char c = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(key[0])));
    if (std::isalnum(c)) return c;
    return 0;
  }
  if (key.size() >= 2 && (key[0] == 'f' || key[0] == 'F')) {
    // atoi yields 0 for text without leading digits, so a name such as "foo" fails the range test.
    // "f5" gives VK_F1 + 4.
    const int n = std::atoi(key.c_str() + 1);
    if (n >= 1 && n <= 24) return VK_F1 + n - 1;
  }
  return 0;
}

std::string AcceleratorText(const Accelerator& accelerator) {
  // Built from the same flags as the table entry, so the order is fixed whatever order the model
  // lists, and "ctrl" with "cmd" shows Ctrl once.
  const BYTE flags = ModifierFlags(accelerator);
  std::string text;
  if (flags & FCONTROL) text += "Ctrl+";
  if (flags & FSHIFT) text += "Shift+";
  if (flags & FALT) text += "Alt+";
  std::string key = accelerator.key;
  for (auto& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text + key;
}

MenuBar::MenuBar(const Menu& menu, const std::function<void(const std::string&)>& editCommand) {
  menu_ = ::CreateMenu();
  Fill(menu_, menu, editCommand);
  // Made after Fill because a table cannot grow; without keys the handle stays null.
  if (!keys_.empty()) accelerators_ = ::CreateAcceleratorTableW(keys_.data(), static_cast<int>(keys_.size()));
}

MenuBar::~MenuBar() {
  // Destroys the attached submenus too. The handle is null here once ReleaseMenu has been called.
  if (menu_) ::DestroyMenu(menu_);
  if (accelerators_) ::DestroyAcceleratorTable(accelerators_);
}

UINT MenuBar::AddCommand(std::function<void()> click, const std::optional<Accelerator>& accelerator) {
  // Taken before the push, so it matches the index the click is about to get: the third command
  // has id 1002.
  const UINT id = kFirstCommand + static_cast<UINT>(commands_.size());
  commands_.push_back(std::move(click));
  if (accelerator) {
    // A key that maps to 0 gets no entry, but its item can still be clicked.
    if (const UINT vk = VirtualKeyFor(accelerator->key))
      keys_.push_back(ACCEL{ModifierFlags(*accelerator), static_cast<WORD>(vk), static_cast<WORD>(id)});
  }
  return id;
}

void MenuBar::Fill(HMENU target, const Menu& menu, const std::function<void(const std::string&)>& editCommand) {
  for (const auto& item : menu.items) {
    // The role is tested before the kind, so such an item is always replaced by the fixed list
    // below.
    if (item.role == MenuRole::EditMenu) {
      HMENU edit = ::CreatePopupMenu();
      struct EditItem {
        const char* label;
        const char* command;
        const char* key;
        bool shift;
      };
      static constexpr EditItem kEditItems[] = {
          {"&Undo", "undo", "z", false},           {"&Redo", "redo", "z", true},
          {nullptr, nullptr, nullptr, false},      {"Cu&t", "cut", "x", false},
          {"&Copy", "copy", "c", false},           {"&Paste", "paste", "v", false},
          {"Select &All", "selectAll", "a", false}};
      for (const auto& e : kEditItems) {
        if (!e.label) {
          ::AppendMenuW(edit, MF_SEPARATOR, 0, nullptr);
          continue;
        }
        Accelerator accelerator = CmdOrCtrl(e.key);
        if (e.shift) accelerator.modifiers.push_back("shift");
        const std::string command = e.command;
        const auto text = ItemText(e.label, accelerator);
        if (!text) continue;
        // The click holds its own copies of editCommand and command, as it runs long after these
        // locals are gone.
        const UINT id = AddCommand([editCommand, command] { editCommand(command); }, accelerator);
        ::AppendMenuW(edit, MF_STRING, id, text->c_str());
      }
      ::AppendMenuW(target, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), L"&Edit");
      continue;
    }
    switch (item.kind) {
      case MenuItem::Kind::Separator:
        ::AppendMenuW(target, MF_SEPARATOR, 0, nullptr);
        break;
      case MenuItem::Kind::Submenu: {
        const auto text = ItemText(item.label, std::nullopt);
        // Leaves before the popup is created, so no handle is left unattached; everything beneath
        // the submenu is left out with it.
        if (!text) break;
        HMENU sub = ::CreatePopupMenu();
        // Nested levels share commands_ and keys_, which keeps ids unique across the whole bar.
        if (item.submenu) Fill(sub, *item.submenu, editCommand);
        ::AppendMenuW(target, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), text->c_str());
        break;
      }
      case MenuItem::Kind::Text: {
        // Windows reads "&" as the mnemonic marker itself, so the label goes in unchanged.
        const auto text = ItemText(item.label, item.accelerator);
        // Leaves before AddCommand, so an omitted item has no working shortcut either.
        if (!text) break;
        const UINT id = AddCommand(item.click, item.accelerator);
        ::AppendMenuW(target, MF_STRING, id, text->c_str());
        break;
      }
    }
  }
}

bool MenuBar::RunCommand(UINT id) const {
  if (id < kFirstCommand || id - kFirstCommand >= commands_.size()) return false;
  // An item with an empty click still counts as this bar's: nothing runs, and the result is true.
  if (const auto& click = commands_[id - kFirstCommand]) click();
  return true;
}

std::optional<UINT> MenuBar::MatchAccelerator(UINT virtualKey, bool ctrl, bool shift, bool alt) const {
  for (const auto& key : keys_) {
    // Modifiers must match exactly, so Ctrl+Shift+O does not trigger Ctrl+O. If two items share a
    // key, the first one added wins.
    if (key.key == virtualKey && ((key.fVirt & FCONTROL) != 0) == ctrl && ((key.fVirt & FSHIFT) != 0) == shift &&
        ((key.fVirt & FALT) != 0) == alt)
      return key.cmd;
  }
  return std::nullopt;
}

}  // namespace korvane::shell::win
