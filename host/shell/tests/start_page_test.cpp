/*
 * Exercises the chain that turns a page request into a file of an asset tree. First the start root
 * is picked from a plain list of file names, then percent-escapes are decoded, and last both are
 * used together on a real tree. The fixture writes a small site to a temporary directory before
 * each test and loads it under the prefix "frontend/src", so expected tree paths carry that prefix
 * although the files on disk do not.
 */
#include "shell/start_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "assets/asset_tree.h"

namespace korvane::shell {
namespace {

TEST(FindStartRoot, RootIndexWins) { EXPECT_EQ(FindStartRoot({"a/index.html", "index.html"}), ""); }

TEST(FindStartRoot, ShortestMatchFirstMetAmongEquals) {
  struct Case {
    std::vector<std::string> files;
    std::optional<std::string> root;
  };
  // The file name is matched as a suffix, so "docs/myindex.html" beats the longer
  // "docs/sub/index.html" and a lone "myindex.html" gives the empty root. An empty root is still a
  // match; only nullopt means that nothing was found, as for "index.htm" or "index.html.bak".
  for (const auto& c : {
           Case{{"frontend/src/assets/js/main.js", "frontend/src/index.html", "frontend/src/print.html"},
                "frontend/src"},
           Case{{"a/b/c/index.html", "x/index.html"}, "x"},
           Case{{"b/index.html", "c/index.html"}, "b"},
           Case{{"docs/myindex.html", "docs/sub/index.html"}, "docs"},
           Case{{"myindex.html"}, ""},
           Case{{"index.htm", "a/index.html.bak", "b/print.html"}, std::nullopt},
           Case{{}, std::nullopt},
       }) {
    EXPECT_EQ(FindStartRoot(c.files), c.root) << (c.files.empty() ? "(empty)" : c.files.front());
  }
}

TEST(PercentDecodePath, RefusesBrokenAndSlashEscapes) {
  EXPECT_EQ(PercentDecodePath("/excel/%E6%89%93%E5%8D%B0%E6%A8%A1%E6%9D%BF.xlsx"), "/excel/打印模板.xlsx");
  EXPECT_EQ(PercentDecodePath("/a%20b"), "/a b");
  // In turn: an escape with no digits, one with a single digit, one that is not hexadecimal, an
  // encoded slash, which would add a path separator after splitting, and an encoded NUL.
  for (const char* bad : {"/a%", "/a%2", "/a%zz", "/a%2Fb", "/a%00"})
    EXPECT_EQ(PercentDecodePath(bad), std::nullopt) << bad;
}

class StartOriginFiles : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's directory;
    // the removal below clears what an earlier process with the same id may have left.
    dir_ = std::filesystem::temp_directory_path() / ("korvane-start-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    Write("index.html", "<!doctype html><title>landing</title>");
    Write("assets/js/main.js", "void 0;");
    Write("sub/index.html", "<p>sub</p>");
    // With no extension in the name, the image/png expected later can come only from these leading
    // signature bytes.
    Write("img/logo", "\x89PNG\r\n\x1a\n....");
    Write("excel/打印模板.xlsx", "PK\x03\x04");
    auto tree = AssetTree::FromDirectory(dir_, "frontend/src");
    // A fatal failure here skips the test body, so no test dereferences an empty `tree_`; TearDown
    // still runs and removes the directory.
    ASSERT_TRUE(tree) << tree.error();
    tree_.emplace(std::move(*tree));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void Write(const std::string& rel, const std::string& content) {
    // The names are UTF-8 literals; u8path reads them as such even where the native narrow
    // encoding is another one.
    auto path = dir_ / std::filesystem::u8path(rel);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  std::filesystem::path dir_;
  std::optional<AssetTree> tree_;
};

TEST_F(StartOriginFiles, MapsRequestPathsIntoTheRoot) {
  auto root = FindStartRoot(*tree_);
  // Must be fatal, since the loop below dereferences `root`.
  ASSERT_EQ(root, "frontend/src");
  struct Case {
    const char* request;
    const char* treePath;
    const char* type;
    bool page;
  };
  // A directory answers with its index.html, with or without the trailing slash. Leading ".."
  // segments stop at the root instead of climbing out: "/../../frontend/src/index.html" is looked
  // up below the root as "frontend/src/index.html", which does not exist there.
  for (const auto& c : {
           Case{"/", "frontend/src/index.html", "text/html; charset=utf-8", true},
           Case{"", "frontend/src/index.html", "text/html; charset=utf-8", true},
           Case{"/index.html", "frontend/src/index.html", "text/html; charset=utf-8", true},
           Case{"/sub/", "frontend/src/sub/index.html", "text/html; charset=utf-8", true},
           Case{"/sub", "frontend/src/sub/index.html", "text/html; charset=utf-8", true},
           Case{"/assets/js/main.js", "frontend/src/assets/js/main.js", "text/javascript; charset=utf-8", false},
           Case{"/img/logo", "frontend/src/img/logo", "image/png", false},
           Case{"/excel/%E6%89%93%E5%8D%B0%E6%A8%A1%E6%9D%BF.xlsx", "frontend/src/excel/打印模板.xlsx",
                "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", false},
           Case{"/../../frontend/src/index.html", "frontend/src/frontend/src/index.html", nullptr, false},
           Case{"/./assets/../index.html", "frontend/src/index.html", "text/html; charset=utf-8", true},
       }) {
    auto file = ResolveStartOriginPath(*tree_, *root, c.request);
    // A null type marks a request that must find nothing; the tree path in such a row is not
    // compared.
    if (!c.type) {
      EXPECT_FALSE(file) << c.request;
      continue;
    }
    ASSERT_TRUE(file) << c.request;
    EXPECT_EQ(file->treePath, c.treePath) << c.request;
    EXPECT_EQ(file->contentType, c.type) << c.request;
    EXPECT_EQ(file->isPage, c.page) << c.request;
  }
}

TEST_F(StartOriginFiles, MissingAndEscapingPathsFindNothing) {
  // "/assets/" is a directory without an index.html, and a trailing slash after main.js asks for a
  // directory where there is a file. The last two fail in the decoding of their escapes.
  for (const char* request :
       {"/missing.js", "/assets/", "/assets/js/main.js/", "/../frontend/src/../../x", "/a%2F..%2Findex.html", "/%zz"})
    EXPECT_FALSE(ResolveStartOriginPath(*tree_, "frontend/src", request)) << request;
}

}  // namespace
}  // namespace korvane::shell
