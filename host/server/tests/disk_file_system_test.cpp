// The disk folder as a file system, name by name: what opens, under which name and size, and
// which failure the rest does not open with. The same table on Linux and Windows.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "server/file_system.h"
#include "test_util.h"

using korvane::server::DiskFileSystem;
using korvane::server::kNotExist;
using korvane::server::kPermission;
using korvane::testing::TempDir;

namespace {

// With `error` set, the open must fail with exactly that text and the fields below are not looked
// at. Otherwise all of them are compared, so a folder is expected to report size 0.
struct OpenCase {
  std::string name;
  std::string path;
  std::optional<std::string_view> error = std::nullopt;  // else it opens as below
  std::string base = "";
  bool isDir = false;
  std::uint64_t size = 0;
  // Links and FIFOs, which Windows programs cannot make (links need a privilege Wine lacks):
  // cases that hold on Linux alone, skipped on Windows.
  bool linuxOnly = false;
};

class DiskFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lies beside the served folder, not in it. The links made below lead to it, and opening them
    // must look the same as a missing file.
    work_.Write("secret.txt", "SECRET");
    work_.Write("file/a.txt", "hello file\n");
    work_.Write("file/sub/b.txt", "bee");
#ifndef _WIN32
    const auto file = work_.path() / "file";
    std::filesystem::create_directory_symlink(work_.path(), file / "up");
    std::filesystem::create_symlink(work_.path() / "secret.txt", file / "secret-link");
    std::filesystem::create_symlink("a.txt", file / "inner-link");
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // plain blocking open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((file / "fifo").c_str(), 0600), 0);
#endif
  }

  TempDir work_;
  // Declared after `work_` because it is built from its path. The folder "file" is made later, in
  // SetUp, so the file system has to accept a root that does not exist yet.
  DiskFileSystem fs_{work_.path() / "file"};
};

TEST_F(DiskFileSystemTest, OpenTable) {
  // Sizes are those of the texts written in SetUp: "hello file\n" has 11 bytes, and the link
  // inside reports the 11 of its target. The NUL case passes an explicit length of 11 (6 + 1 + 4),
  // since a plain literal would end at the NUL and open "/a.txt". The FIFO is the one entry
  // expected to fail with kPermission: it exists inside the folder but is no regular file.
  const std::vector<OpenCase> cases = {
      {.name = "the folder itself", .path = "/", .base = "/", .isDir = true},
      {.name = "a file", .path = "/a.txt", .base = "a.txt", .size = 11},
      {.name = "a folder", .path = "/sub", .base = "sub", .isDir = true},
      {.name = "a file in a folder", .path = "/sub/b.txt", .base = "b.txt", .size = 3},
      {.name = "missing", .path = "/none.txt", .error = kNotExist},
      {.name = "missing folder", .path = "/none/b.txt", .error = kNotExist},
      {.name = "below a file", .path = "/a.txt/b", .error = kNotExist},
      {.name = "NUL byte", .path = std::string("/a.txt\0.png", 11), .error = kNotExist},
      {.name = "overlong name", .path = "/" + std::string(5000, 'a'), .error = kNotExist},
      // What Windows would read as a stream, a device or another name; missing files elsewhere.
      {.name = "stream", .path = "/a.txt::$DATA", .error = kNotExist},
      {.name = "device", .path = "/NUL", .error = kNotExist},
      {.name = "device with an extension", .path = "/com1.txt", .error = kNotExist},
      {.name = "device in a folder", .path = "/sub/aux", .error = kNotExist},
      {.name = "trailing dot", .path = "/a.txt.", .error = kNotExist},
      {.name = "trailing blank", .path = "/a.txt ", .error = kNotExist},
      {.name = "wildcard", .path = "/a.tx?", .error = kNotExist},
      {.name = "link inside", .path = "/inner-link", .base = "inner-link", .size = 11, .linuxOnly = true},
      {.name = "link to a folder out", .path = "/up/secret.txt", .error = kNotExist, .linuxOnly = true},
      {.name = "link to a file out", .path = "/secret-link", .error = kNotExist, .linuxOnly = true},
      {.name = "a FIFO", .path = "/fifo", .error = kPermission, .linuxOnly = true},
  };
  for (const auto& c : cases) {
#ifdef _WIN32
    if (c.linuxOnly) continue;
#endif
    SCOPED_TRACE(c.name);
    auto opened = fs_.Open(c.path);
    if (c.error) {
      // An ASSERT leaves the whole test, so the cases after a failing one do not run. It also
      // guards the access to `error()` below.
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(opened) << opened.error();
    const auto& info = (*opened)->Info();
    EXPECT_EQ(info.name, c.base);
    EXPECT_EQ(info.isDir, c.isDir);
    EXPECT_EQ(info.size, c.size);
    EXPECT_NE(info.modTime, 0);
  }
}

TEST_F(DiskFileSystemTest, AFileReadsAtOffsetsAndAFolderListsItsEntries) {
  auto file = fs_.Open("/a.txt");
  ASSERT_TRUE(file) << file.error();
  // Offset 6 skips "hello ", and 4 bytes stop short of the line break.
  auto bytes = (*file)->Read(6, 4);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(bytes->str(), "file");

  auto folder = fs_.Open("/");
  ASSERT_TRUE(folder) << folder.error();
  auto entries = (*folder)->ReadDir();
  ASSERT_TRUE(entries) << entries.error();
  std::vector<std::string> names;
  // The slash records isDir, so the comparison below also checks the kind of each entry.
  for (const auto& e : *entries) names.push_back(e.name + (e.isDir ? "/" : ""));
  std::sort(names.begin(), names.end());
#ifdef _WIN32
  const std::vector<std::string> expected = {"a.txt", "sub/"};
#else
  // A listing names what lies in the folder, even entries Open refuses, such as "fifo" and
  // "secret-link". "up" has no slash: a link to a folder is not reported as a folder.
  const std::vector<std::string> expected = {"a.txt", "fifo", "inner-link", "secret-link", "sub/", "up"};
#endif
  EXPECT_EQ(names, expected);
}

TEST(DiskFileSystemWithoutFolder, NothingOpens) {
  TempDir work;
  DiskFileSystem fs(work.path() / "no-such-folder");
  // A missing root is reported like a missing file, for the root itself as well as for a path
  // below it.
  for (const char* path : {"/", "/a.txt"}) {
    auto opened = fs.Open(path);
    ASSERT_FALSE(opened) << path;
    EXPECT_EQ(opened.error(), kNotExist) << path;
  }
}

}  // namespace
