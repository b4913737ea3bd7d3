/*
 * Checks App through the same dispatcher route that page calls take, with a fake window in place
 * of a real one. Bound ties an App, a FakeWindow and a Dispatcher together, but a test must call
 * startup itself before the App can reach the window. Results are compared as JSON, as the page
 * would get them, and the fake's recorded lists show what reached the window. The menu builder is
 * also tested directly, without an App.
 */
#include "app/app.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#ifdef _WIN32
// The CRT spells them differently; an empty value removes the variable.
static int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
static int unsetenv(const char* name) { return _putenv_s(name, ""); }
#endif

namespace korvane {
namespace {

using nlohmann::json;

// Records what App asks of the window and answers with canned choices.
class FakeWindow : public shell::Window {
 public:
  std::vector<std::string> scripts;
  std::vector<shell::Menu> menus;
  std::vector<shell::FileDialogOptions> dialogs;
  std::vector<shell::MessageDialogOptions> boxes;
  int quits = 0;
  std::string chosenPath;                // "" = cancelled
  std::vector<std::string> chosenFiles;  // empty = cancelled
  std::string answer = "No";

  void ExecJs(const std::string& script) override { scripts.push_back(script); }
  std::string OpenDirectoryDialog(const shell::FileDialogOptions& o) override {
    dialogs.push_back(o);
    return chosenPath;
  }
  std::string OpenFileDialog(const shell::FileDialogOptions& o) override {
    dialogs.push_back(o);
    return chosenPath;
  }
  std::vector<std::string> OpenMultipleFilesDialog(const shell::FileDialogOptions& o) override {
    dialogs.push_back(o);
    return chosenFiles;
  }
  std::string SaveFileDialog(const shell::FileDialogOptions& o) override {
    dialogs.push_back(o);
    return chosenPath;
  }
  std::string MessageDialog(const shell::MessageDialogOptions& o) override {
    boxes.push_back(o);
    return answer;
  }
  void SetApplicationMenu(const shell::Menu& menu) override { menus.push_back(menu); }
  void Quit() override { ++quits; }
};

// app is declared before dispatcher and so destroyed after it, which keeps the reference in the
// bound handlers valid. The 50 ms wait keeps tests that skip startup short.
struct Bound {
  App app{std::chrono::milliseconds(50)};
  FakeWindow window;
  shell::Dispatcher dispatcher;
  Bound() { dispatcher.Bind(BindApp(app)); }
  Result<json> Call(const std::string& method, json args = json::array()) {
    // "Greet" is called as "main.App.Greet": module, type and method as BindApp names them.
    return dispatcher.Call("main.App." + method, args);
  }
};

TEST(App, BindsExactlyTheEightMethods) {
  App app;
  auto object = BindApp(app);
  EXPECT_EQ(object.module, "main");
  EXPECT_EQ(object.type, "App");
  std::vector<std::string> names;
  for (const auto& m : object.methods) names.push_back(m.name);
  // The comparison covers order as well as names, so a new method has to be added here at the same
  // place as in BindApp.
  EXPECT_EQ(names, (std::vector<std::string>{"AddMenu", "ExecJs", "Greet", "MessageDialog", "OpenDirectoryDialog",
                                             "OpenFileDialog", "OpenMultipleFilesDialog", "SaveFileDialog"}));
}

TEST(App, GreetFillsTheFormat) {
  Bound b;
  EXPECT_EQ(b.Call("Greet", {"Ann"}).value(), "Hello Ann, It's show time!");
  EXPECT_EQ(b.Call("Greet", {""}).value(), "Hello , It's show time!");
  EXPECT_EQ(b.Call("Greet", {"岚朔"}).value(), "Hello 岚朔, It's show time!");
  // A number where text is declared comes back as a result without a value, not as an exception
  // out of Call.
  EXPECT_FALSE(b.Call("Greet", {1}).has_value());
}

TEST(App, DialogResultsReachThePageConverted) {
  Bound b;
  b.app.startup(b.window);
  struct Case {
    const char* method;
    std::string path;
    std::vector<std::string> files;
    json page;
  };
  // Each window method is tried with an empty and a filled choice. An empty path stays "", while
  // an empty file list reaches the page as null rather than as an empty array.
  for (const auto& c : {
           Case{"OpenFileDialog", "", {}, json("")},
           Case{"OpenFileDialog", "/w/a.xlsx", {}, json("/w/a.xlsx")},
           Case{"OpenDirectoryDialog", "", {}, json("")},
           Case{"OpenDirectoryDialog", "/w/dir", {}, json("/w/dir")},
           Case{"SaveFileDialog", "", {}, json("")},
           Case{"SaveFileDialog", "/w/out.txt", {}, json("/w/out.txt")},
           Case{"OpenMultipleFilesDialog", "", {}, json(nullptr)},
           Case{"OpenMultipleFilesDialog", "", {"/w/a", "/w/b"}, json({"/w/a", "/w/b"})},
       }) {
    b.window.chosenPath = c.path;
    b.window.chosenFiles = c.files;
    auto outcome = b.Call(c.method);
    ASSERT_TRUE(outcome.has_value()) << c.method << ": " << outcome.error();
    EXPECT_EQ(*outcome, c.page) << c.method;
  }
  // App passes default-constructed options, so these are the defaults of FileDialogOptions,
  // checked for each dialog opened above.
  for (const auto& o : b.window.dialogs) {
    EXPECT_EQ(o.defaultDirectory, "./");
    EXPECT_EQ(o.title, "");
  }
}

TEST(App, MessageDialogAsksTheQuestionWithNoAsDefault) {
  Bound b;
  b.app.startup(b.window);
  b.window.answer = "No";
  EXPECT_EQ(b.Call("MessageDialog").value(), "No");
  b.window.answer = "Yes";
  EXPECT_EQ(b.Call("MessageDialog").value(), "Yes");
  // This must stop the test on failure, since the next line indexes the list.
  ASSERT_EQ(b.window.boxes.size(), 2u);
  const auto& box = b.window.boxes[0];
  EXPECT_EQ(box.type, shell::MessageDialogOptions::Type::Question);
  EXPECT_EQ(box.title, "Question");
  EXPECT_EQ(box.message, "Do you want to continue?");
  EXPECT_EQ(box.defaultButton, "No");
}

TEST(App, ExecJsHandsTheScriptToTheWindowAndAnswersNull) {
  Bound b;
  b.app.startup(b.window);
  auto outcome = b.Call("ExecJs", {"document.title = 'x'"});
  // ExecJs returns an empty MethodResult, which the page sees as null.
  EXPECT_EQ(outcome.value(), nullptr);
  EXPECT_EQ(b.window.scripts, std::vector<std::string>{"document.title = 'x'"});
}

// The five calls that need a window each sit out the 50 ms, about 250 ms together; Greet needs no
// window and answers at once.
TEST(App, BeforeStartupWindowMethodsGiveTheEmptyResult) {
  Bound b;  // startup never runs; the wait is 50 ms
  EXPECT_EQ(b.Call("OpenFileDialog").value(), "");
  EXPECT_EQ(b.Call("OpenMultipleFilesDialog").value(), nullptr);
  EXPECT_EQ(b.Call("MessageDialog").value(), "");
  EXPECT_EQ(b.Call("ExecJs", {"1"}).value(), nullptr);
  EXPECT_EQ(b.Call("AddMenu").value(), nullptr);
  EXPECT_EQ(b.Call("Greet", {"a"}).value(), "Hello a, It's show time!");
  EXPECT_TRUE(b.window.boxes.empty());
}

// The wait is 5 s and startup comes after about 50 ms, so the dialog call normally blocks first
// and is woken by startup. Giving up early would return "" instead of "/late".
TEST(App, ACallWaitsForStartupThatComesLate) {
  App app(std::chrono::seconds(5));
  FakeWindow window;
  window.chosenPath = "/late";
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    app.startup(window);
  });
  EXPECT_EQ(app.OpenFileDialog(), "/late");
  // The thread uses app and window by reference, so it has to end before they go out of scope.
  late.join();
}

TEST(App, HooksAllowTheClose) {
  App app;
  FakeWindow window;
  app.startup(window);
  app.domReady(window);
  EXPECT_FALSE(app.beforeClose(window));
  app.shutdown(window);
  // The hooks do not quit by themselves; false from beforeClose is what lets the close go on.
  EXPECT_EQ(window.quits, 0);
}

TEST(BuildAppMenu, FileWithOpenSeparatorQuit) {
  int quits = 0;
  // Unset, empty, another system, different case and a trailing space: none equals "darwin", so
  // each gives the File menu alone. The cast gives the list one element type, const char*.
  for (const char* os : {(const char*)nullptr, "", "windows", "Darwin", "darwin "}) {
    shell::Menu menu = BuildAppMenu([&] { ++quits; }, os);
    ASSERT_EQ(menu.items.size(), 1u) << (os ? os : "(unset)");
    const auto& file = menu.items[0];
    EXPECT_EQ(file.label, "File");
    EXPECT_EQ(file.kind, shell::MenuItem::Kind::Submenu);
    ASSERT_EQ(file.submenu->items.size(), 3u);
    const auto& open = file.submenu->items[0];
    EXPECT_EQ(open.label, "&Open");
    EXPECT_EQ(open.accelerator->key, "o");
    EXPECT_EQ(open.accelerator->modifiers, std::vector<std::string>{"cmdorctrl"});
    open.click();
    EXPECT_EQ(file.submenu->items[1].kind, shell::MenuItem::Kind::Separator);
    const auto& quit = file.submenu->items[2];
    EXPECT_EQ(quit.label, "Quit");
    EXPECT_EQ(quit.accelerator->key, "q");
    quit.click();
  }
  // Five values with one Quit click each make 5; the click on "&Open" adds nothing.
  EXPECT_EQ(quits, 5);
  shell::Menu mac = BuildAppMenu([] {}, "darwin");
  ASSERT_EQ(mac.items.size(), 2u);
  EXPECT_EQ(mac.items[1].role, shell::MenuRole::EditMenu);
}

// The variable belongs to the whole process, so it is cleared before the first AddMenu and again
// after the "darwin" call, to keep it out of other tests.
TEST(App, AddMenuInstallsAFreshMenuEachTimeAndQuitGoesThroughTheWindow) {
  Bound b;
  b.app.startup(b.window);
  ::unsetenv(kTargetOsVariable);
  ASSERT_TRUE(b.Call("AddMenu").has_value());
  ASSERT_TRUE(b.Call("AddMenu").has_value());
  ASSERT_EQ(b.window.menus.size(), 2u);
  for (const auto& menu : b.window.menus) ASSERT_EQ(menu.items.size(), 1u);
  // Item 2 is Quit, after "&Open" and the separator; its click has to arrive at the window that
  // installed the menu.
  b.window.menus[1].items[0].submenu->items[2].click();
  EXPECT_EQ(b.window.quits, 1);
  ::setenv(kTargetOsVariable, "darwin", 1);
  ASSERT_TRUE(b.Call("AddMenu").has_value());
  ::unsetenv(kTargetOsVariable);
  // The last menu is the third, built while the variable was "darwin": File plus the edit menu.
  EXPECT_EQ(b.window.menus.back().items.size(), 2u);
}

}  // namespace
}  // namespace korvane
