// The window both entries open.

#include "program/window_settings.h"

#include <gtest/gtest.h>

#include <tuple>

namespace korvane::program {
namespace {

TEST(WindowSettings, TheLabelProgramsWindowWithTheAppBoundAndTheTreesPages) {
  App app;
  const AssetTree tree;
  const shell::Settings settings = WindowSettings(app, tree);

  EXPECT_EQ(settings.title, "岚朔物联RFID标签打印程序");
  EXPECT_EQ(settings.width, 1024);
  EXPECT_EQ(settings.height, 768);
  EXPECT_EQ(settings.minWidth, 1024);
  EXPECT_EQ(settings.minHeight, 768);
  const auto& [r, g, b, a] = settings.background;
  // Unary plus promotes the channels to int, so that they compare with, and print as, plain
  // numbers.
  EXPECT_EQ(std::make_tuple(+r, +g, +b, +a), std::make_tuple(255, 255, 255, 255));
  // The address is compared: the settings point at the caller's tree and hold no copy.
  EXPECT_EQ(settings.assets, &tree);
  EXPECT_FALSE(settings.allowAutomation);
  EXPECT_TRUE(settings.hooks.startup && settings.hooks.domReady && settings.hooks.beforeClose &&
              settings.hooks.shutdown);

  // The page reaches this App.
  auto greeting = settings.bindings.Call("main.App.Greet", nlohmann::json::array({"Ada"}));
  ASSERT_TRUE(greeting) << greeting.error();
  // Asking the app directly for the expected text keeps this test free of the greeting's wording.
  EXPECT_EQ(*greeting, app.Greet("Ada"));
}

}  // namespace
}  // namespace korvane::program
