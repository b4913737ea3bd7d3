/*
 * Checks that a dialog's starting directory, given relative or absolute, comes out as an absolute
 * UTF-8 path.
 */
#include "shell/dialog_options.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace korvane::shell {
namespace {

// A path built from char8_t text is read as UTF-8 on every platform, whereas one built from plain
// char uses the native narrow encoding on Windows.
std::filesystem::path Utf8Path(const std::string& text) { return std::u8string(text.begin(), text.end()); }

TEST(ResolveDialogDirectory, RelativeDirectoriesStartAtTheWorkingDirectory) {
  auto cwd = std::filesystem::current_path();
  // Whether a folder's name ends in a separator is the platform's affair.
  auto folder = [](const std::string& text) { return (Utf8Path(text) / "").lexically_normal(); };
  EXPECT_EQ(folder(ResolveDialogDirectory("./")), cwd / "");
  EXPECT_EQ(folder(ResolveDialogDirectory("")), cwd / "");
  // Path equality compares element by element, so "sub/.." has to be folded away here; sub need
  // not exist.
  EXPECT_EQ(Utf8Path(ResolveDialogDirectory("sub/../x")), cwd / "x");
#ifdef _WIN32
  EXPECT_EQ(ResolveDialogDirectory("C:\\Users"), "C:\\Users");
#else
  EXPECT_EQ(ResolveDialogDirectory("/tmp"), "/tmp");
#endif
}

TEST(ResolveDialogDirectory, GivesUtf8) {
  const std::string name = "\u6807\u7b7e";  // 标签
  EXPECT_EQ(Utf8Path(ResolveDialogDirectory(name)), std::filesystem::current_path() / Utf8Path(name));
}

}  // namespace
}  // namespace korvane::shell
