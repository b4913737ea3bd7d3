#include "shell/dialog_options.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace korvane::shell {
namespace {

TEST(ResolveDialogDirectory, RelativeDirectoriesStartAtTheWorkingDirectory) {
  auto cwd = std::filesystem::current_path();
  EXPECT_EQ(std::filesystem::path(ResolveDialogDirectory("./")), cwd / "");
  EXPECT_EQ(std::filesystem::path(ResolveDialogDirectory("")), cwd / "");
  EXPECT_EQ(std::filesystem::path(ResolveDialogDirectory("sub/../x")), cwd / "x");
  EXPECT_EQ(ResolveDialogDirectory("/tmp"), "/tmp");
}

}  // namespace
}  // namespace korvane::shell
