// The Windows backend's own logic, run under Wine (which has no WebView2 runtime): the start
// origin's addresses, the menu bar's accelerators (the key the web view reports is matched
// against the bar's table), the engine's hand-off to the UI thread and the temporary folder.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/origin.h"
#include "shell/ui_thread.h"
#include "shell/win/menu_bar.h"
#include "shell/win/start_origin.h"
#include "shell/win/temp_folder.h"
#include "shell/win/win_engine.h"

namespace korvane::shell::win {
namespace {

TEST(StartOrigin, OnlyTheStartOriginsAddressesBelongToIt) {
  struct Case {
    const char* uri;
    bool inside;
    // Null stands for an address outside the origin, for which StartOriginPath gives no value.
    const char* path;
  };
  // Scheme and host match in any letter case, a missing path becomes "/", query and fragment are
  // cut off, and escapes such as %20 stay as written. The refused ones include another port, a
  // longer host that merely begins with the right name, and an address whose real host follows the
  // "@", so comparing prefixes is not enough.
  const Case cases[] = {
      {"https://korvane.localhost/", true, "/"},
      {"https://korvane.localhost", true, "/"},
      {"HTTPS://Korvane.LocalHost/index.html?x=1#top", true, "/index.html"},
      {"https://korvane.localhost/js/a%20b.js", true, "/js/a%20b.js"},
      {"https://korvane.localhost:8443/", false, nullptr},
      {"https://korvane.localhost.evil.example/", false, nullptr},
      {"https://korvane.localhost@evil.example/", false, nullptr},
      {"http://korvane.localhost/", false, nullptr},
      {"http://127.0.0.1:1314/print.html", false, nullptr},
      {"", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(IsStartOrigin(c.uri), c.inside);
    const auto path = StartOriginPath(c.uri);
    // Both functions must agree on each address. ASSERT also ends the test before a path is
    // compared with a null pointer.
    ASSERT_EQ(path.has_value(), c.path != nullptr);
    if (path) {
      EXPECT_EQ(*path, c.path);
    }
  }
}

TEST(MenuBar, AcceleratorsMatchTheirKeysWithExactlyTheirModifiers) {
  int opened = 0, quit = 0;
  Menu menu;
  Menu& file = menu.AddSubmenu("File");
  file.AddText("&Open", CmdOrCtrl("o"), [&] { ++opened; });
  file.AddSeparator();
  file.AddText("Quit", CmdOrCtrl("q"), [&] { ++quit; });
  // The second argument receives the names of editing commands. This menu has no edit role, so it
  // can stay empty.
  MenuBar bar(menu, [](const std::string&) {});

  // The flags are Ctrl, Shift and Alt, in this order. The key is a virtual key code, which for
  // letters is the capital, although the menu was given "q".
  const auto quitId = bar.MatchAccelerator('Q', true, false, false);
  ASSERT_TRUE(quitId.has_value());
  EXPECT_TRUE(bar.RunCommand(*quitId));
  EXPECT_EQ(quit, 1);
  const auto openId = bar.MatchAccelerator('O', true, false, false);
  ASSERT_TRUE(openId.has_value());
  EXPECT_NE(*openId, *quitId);
  bar.RunCommand(*openId);
  EXPECT_EQ(opened, 1);

  EXPECT_FALSE(bar.MatchAccelerator('Q', false, false, false));  // Q alone
  EXPECT_FALSE(bar.MatchAccelerator('Q', true, true, false));    // Ctrl+Shift+Q
  EXPECT_FALSE(bar.MatchAccelerator('Q', true, false, true));    // Ctrl+Alt+Q
  EXPECT_FALSE(bar.MatchAccelerator('P', true, false, false));   // not in the menu
  // The false result tells a caller that the id belongs to something other than this bar.
  EXPECT_FALSE(bar.RunCommand(1));                               // not one of the bar's ids
  EXPECT_NE(bar.Accelerators(), nullptr);

  // The bar as Windows sees it: "File" holding "&Open\tCtrl+O", a separator and "Quit\tCtrl+Q".
  ASSERT_EQ(::GetMenuItemCount(bar.Handle()), 1);
  wchar_t text[64] = {};
  ::GetMenuStringW(bar.Handle(), 0, text, 64, MF_BYPOSITION);
  EXPECT_STREQ(text, L"File");
  HMENU sub = ::GetSubMenu(bar.Handle(), 0);
  // The separator counts as an item, which puts "Quit" at position 2.
  ASSERT_EQ(::GetMenuItemCount(sub), 3);
  ::GetMenuStringW(sub, 0, text, 64, MF_BYPOSITION);
  EXPECT_STREQ(text, L"&Open\tCtrl+O");
  // GetMenuState returns several flags in one value, so the separator's bit is masked out before
  // it is compared.
  EXPECT_EQ(::GetMenuState(sub, 1, MF_BYPOSITION) & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));
  ::GetMenuStringW(sub, 2, text, 64, MF_BYPOSITION);
  EXPECT_STREQ(text, L"Quit\tCtrl+Q");
}

TEST(MenuBar, TheEditRoleGivesTheEditMenuWhoseItemsRunEditingCommands) {
  Menu menu;
  menu.AddSubmenu("File");
  // The role adds a whole submenu with its items and keys, which is why the bar then has two
  // entries.
  menu.AddRole(MenuRole::EditMenu);
  std::vector<std::string> commands;
  MenuBar bar(menu, [&](const std::string& command) { commands.push_back(command); });
  ASSERT_EQ(::GetMenuItemCount(bar.Handle()), 2);
  wchar_t text[64] = {};
  ::GetMenuStringW(bar.Handle(), 1, text, 64, MF_BYPOSITION);
  EXPECT_STREQ(text, L"&Edit");
  // Neither key was given by this test: Ctrl+C and Ctrl+Shift+Z come with the role. Running them
  // passes "copy" and "redo" to the callback.
  bar.RunCommand(*bar.MatchAccelerator('C', true, false, false));
  bar.RunCommand(*bar.MatchAccelerator('Z', true, true, false));
  EXPECT_EQ(commands, (std::vector<std::string>{"copy", "redo"}));
}

TEST(MenuBar, KeysMapToVirtualKeys) {
  EXPECT_EQ(VirtualKeyFor("o"), static_cast<UINT>('O'));
  EXPECT_EQ(VirtualKeyFor("7"), static_cast<UINT>('7'));
  EXPECT_EQ(VirtualKeyFor("f5"), static_cast<UINT>(VK_F5));
  EXPECT_EQ(VirtualKeyFor("F12"), static_cast<UINT>(VK_F12));
  // Zero means that there is no such key. Windows has function keys up to F24, so F25 is the first
  // one past the range.
  EXPECT_EQ(VirtualKeyFor("f25"), 0u);
  EXPECT_EQ(VirtualKeyFor("+"), 0u);
  EXPECT_EQ(AcceleratorText(CmdOrCtrl("q")), "Ctrl+Q");
}

TEST(WinEngine, TasksFromOtherThreadsRunInOrderOnTheLoopUntilItIsStopped) {
  WinEngine engine;
  const auto ui = std::this_thread::get_id();
  std::vector<int> ran;
  bool onUiThread = true;
  // The thread is joined before the loop starts, so all three tasks are queued by then. They run
  // later on this thread, which is why the plain variables they share need no lock.
  std::thread([&] {
    for (int i = 1; i <= 3; ++i)
      engine.RunOnUiThread([&, i] {
        // One task on a wrong thread makes this false for good, whatever the later ones find.
        onUiThread = onUiThread && std::this_thread::get_id() == ui;
        ran.push_back(i);
        // The last task stops the loop from within, which lets RunLoop below return after all
        // three have run.
        if (i == 3) engine.StopLoop();
      });
  }).join();
  engine.RunLoop();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(onUiThread);
}

TEST(WinEngine, ATaskThatCannotBeQueuedAnswersItsWaiterWithAnError) {
  // The engine's invoker window goes with the thread that made it, so queueing fails afterwards.
  std::unique_ptr<WinEngine> engine;
  std::unique_ptr<UiThread> ui;
  // Windows destroys a thread's windows when the thread ends. The two pointers keep the objects
  // themselves alive past that point.
  std::thread([&] {
    engine = std::make_unique<WinEngine>();
    ui = std::make_unique<UiThread>(*engine);
  }).join();
  bool ran = false;
  // Call waits for the task's answer, so a task that is dropped must still produce one, or this
  // line would never return.
  const Result<int> answer = ui->Call<int>([&]() -> Result<int> {
    ran = true;
    return 1;
  });
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "the task for the UI thread was dropped unrun");
  EXPECT_FALSE(ran);
}

// The folder with its backslash, whole, or an error: never a cut or empty path, which would put
// the downloaded installer somewhere else (an empty one: the working directory).
TEST(TempFolder, GivesTheWholePathOrAnError) {
  // Windows limits an environment variable to 32767 characters, and one more is needed for the
  // closing null.
  wchar_t saved[32768] = {};
  // The call returns 0 for an unset variable. The flag lets the end of the test remove TMP again
  // in that case instead of leaving it set to an empty text.
  const bool hadTmp = ::GetEnvironmentVariableW(L"TMP", saved, 32768) > 0;
  struct Case {
    std::wstring folder;
    bool mayFail;  // longer than a path may be (MAX_PATH with the backslash)
  };
  // The second folder is the longest that fits: with MAX_PATH at 260 it has 134 times "b", so 3 +
  // 120 + 1 + 134 = 258 characters, 259 with the backslash and 260 with the closing null. The
  // third has 304 characters before the backslash.
  const Case cases[] = {
      {L"C:\\short", false},
      {L"C:\\" + std::wstring(120, L'a') + L"\\" + std::wstring(MAX_PATH - 2 - 3 - 120 - 1, L'b'), false},
      {L"C:\\" + std::wstring(150, L'a') + L"\\" + std::wstring(150, L'b'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.size());
    ASSERT_TRUE(::SetEnvironmentVariableW(L"TMP", c.folder.c_str()));
    const auto temp = TempFolder();
    // An error is accepted for the overlong folder but not demanded. If a path does come back, it
    // must pass the same checks as the others.
    if (!temp && c.mayFail) continue;
    ASSERT_TRUE(temp.has_value()) << temp.error();
    EXPECT_EQ(*temp, c.folder + L"\\");
  }
  ::SetEnvironmentVariableW(L"TMP", hadTmp ? saved : nullptr);
}

TEST(WinEngine, TheStartOriginIsTheOneItsRequestsAreAnsweredFor) {
  WinEngine engine;
  const std::string origin = engine.StartOrigin();
  EXPECT_EQ(origin, "https://korvane.localhost");
  // The origin has no slash at its end, so a path that starts with one can be appended directly.
  EXPECT_TRUE(IsStartOrigin(origin + "/print.html"));
  EXPECT_TRUE(IsOfOrigin(origin, std::string(kStartUrl)));
  const PageChannel channel = engine.Channel();
  // The channel's members are script text, so the test looks for the WebView2 calls inside them
  // and leaves the rest of the wording open.
  EXPECT_NE(channel.post.find("window.chrome.webview.postMessage"), std::string::npos);
  EXPECT_NE(channel.listen.find("window.chrome.webview.addEventListener('message'"), std::string::npos);
}

}  // namespace
}  // namespace korvane::shell::win
