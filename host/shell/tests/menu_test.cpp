/*
 * Checks how an item's label is split into its text and mnemonic position, and how a menu bar's
 * tree is built and clicked.
 */
#include "shell/menu.h"

#include <gtest/gtest.h>

namespace korvane::shell {
namespace {

TEST(ParseMnemonic, MarksTheLetterAfterTheAmpersand) {
  struct Case {
    const char* in;
    const char* text;
    int index;
  };
  // The index counts within the shown text: "Save &As" gives "Save As" and 5. A doubled ampersand
  // is a literal one, so "&&&X" becomes "&X" with the X at 1 marked; a trailing one stays, and -1
  // means no mnemonic.
  for (auto c : {Case{"&Open", "Open", 0}, Case{"Save &As", "Save As", 5}, Case{"Quit", "Quit", -1},
                 Case{"A&&B", "A&B", -1}, Case{"&&&X", "&X", 1}, Case{"End&", "End&", -1}}) {
    auto parsed = ParseMnemonic(c.in);
    EXPECT_EQ(parsed.text, c.text) << c.in;
    EXPECT_EQ(parsed.mnemonicIndex, c.index) << c.in;
  }
}

TEST(Menu, BuildsATree) {
  Menu bar;
  int clicks = 0;
  Menu& file = bar.AddSubmenu("File");
  file.AddText("&Open", CmdOrCtrl("O"), [&] { ++clicks; });
  file.AddSeparator();
  bar.AddRole(MenuRole::EditMenu);
  ASSERT_EQ(bar.items.size(), 2u);
  EXPECT_EQ(bar.items[0].kind, MenuItem::Kind::Submenu);
  ASSERT_EQ(bar.items[0].submenu->items.size(), 2u);
  // CmdOrCtrl("O") stores the key in lower case.
  EXPECT_EQ(bar.items[0].submenu->items[0].accelerator->key, "o");
  EXPECT_EQ(bar.items[0].submenu->items[0].accelerator->modifiers, std::vector<std::string>{"cmdorctrl"});
  bar.items[0].submenu->items[0].click();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(bar.items[0].submenu->items[1].kind, MenuItem::Kind::Separator);
  EXPECT_EQ(bar.items[1].role, MenuRole::EditMenu);
}

}  // namespace
}  // namespace korvane::shell
