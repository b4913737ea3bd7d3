/*
 * Pins how a dialog's starting directory becomes an absolute path and how the log level follows
 * from the settings and a flag.
 */
#include "shell/settings.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace korvane::shell {
namespace {

TEST(ResolveDialogDirectory, RelativeDirectoriesStartAtTheWorkingDirectory) {
  auto cwd = std::filesystem::current_path();
  // Path equality sees a trailing separator as an extra empty element, so both inputs must resolve
  // to the working directory with its slash kept.
  EXPECT_EQ(std::filesystem::path(ResolveDialogDirectory("./")), cwd / "");
  EXPECT_EQ(std::filesystem::path(ResolveDialogDirectory("")), cwd / "");
  EXPECT_EQ(std::filesystem::path(ResolveDialogDirectory("sub/../x")), cwd / "x");
  EXPECT_EQ(ResolveDialogDirectory("/tmp"), "/tmp");
}

TEST(EffectiveLogLevel, ReleaseRunsDefaultToErrors) {
  Settings settings;
  EXPECT_EQ(EffectiveLogLevel(settings, true), LogLevel::Error);
  EXPECT_EQ(EffectiveLogLevel(settings, false), LogLevel::Debug);
  settings.logLevel = LogLevel::Info;
  EXPECT_EQ(EffectiveLogLevel(settings, false), LogLevel::Info);
  EXPECT_EQ(EffectiveLogLevel(settings, true), LogLevel::Error);
}

}  // namespace
}  // namespace korvane::shell
