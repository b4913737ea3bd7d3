/*
 * Checks the asset tree from packing to lookup. A typical case writes files into its own temporary
 * folder, packs them with FromDirectory or PackDirectory, and compares what Open, Stat, List,
 * Files and Sub return with what was written. Other cases feed in damaged blobs or missing folders
 * and look at the refusal, and one reads the tree linked into the test program. The temporary
 * folder can go at the end of a case because the packed bytes are held in memory.
 */
#include "assets/asset_tree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "assets/asset_pack.h"

namespace fs = std::filesystem;
using korvane::AssetTree;

namespace {

class TempDir {
 public:
  TempDir() {
    // The random number keeps test processes that run side by side from sharing a folder.
    path_ = fs::temp_directory_path() / ("korvane-assets-" + std::to_string(std::random_device{}()));
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  // Creates the parent folders first, so nested names such as "a/z/deep.txt" work. The stream is a
  // temporary, closed at the end of its statement, so the bytes are on disk before the folder is
  // packed.
  void Write(const std::string& rel, const std::string& bytes) const {
    fs::create_directories((path_ / rel).parent_path());
    std::ofstream(path_ / rel, std::ios::binary) << bytes;
  }

 private:
  fs::path path_;
};

// Directories get a trailing "/", so one comparison checks names, order and kind together.
std::vector<std::string> Names(const std::vector<korvane::AssetEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name + (e.isDir ? "/" : ""));
  return out;
}

}  // namespace

TEST(AssetTree, DirectoryIsMountedAndReadable) {
  TempDir dir;
  dir.Write("index.html", "<p>hi</p>");
  dir.Write("img/rfid.png", std::string("\x89PNG\r\n\x1a\n", 8));
  dir.Write("b.txt", "");
  dir.Write("a/z/deep.txt", "deep");
  auto tree = AssetTree::FromDirectory(dir.path(), "frontend/src");
  ASSERT_TRUE(tree) << tree.error();

  EXPECT_EQ(tree->Open("frontend/src/index.html"), "<p>hi</p>");
  // An empty file opens as an empty view, which differs from the nullopt that a directory or
  // missing path gives.
  EXPECT_EQ(tree->Open("frontend/src/b.txt"), "");
  EXPECT_FALSE(tree->Open("frontend/src"));  // a directory
  EXPECT_FALSE(tree->Open("index.html"));
  EXPECT_EQ(Names(*tree->List("")), std::vector<std::string>{"frontend/"});
  EXPECT_EQ(Names(*tree->List("frontend/src")), (std::vector<std::string>{"a/", "b.txt", "img/", "index.html"}));
  EXPECT_EQ(tree->Files(), (std::vector<std::string>{"frontend/src/a/z/deep.txt", "frontend/src/b.txt",
                                                     "frontend/src/img/rfid.png", "frontend/src/index.html"}));

  auto png = tree->Stat("frontend/src/img/rfid.png");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->name, "rfid.png");
  EXPECT_FALSE(png->isDir);
  EXPECT_EQ(png->size, 8u);
  EXPECT_TRUE(tree->Stat("frontend/src/a/z")->isDir);
}

TEST(AssetTree, SubtreeLooksUpBelowItsPrefix) {
  TempDir dir;
  dir.Write("index.html", "root page");
  dir.Write("js/app.js", "js");
  auto tree = AssetTree::FromDirectory(dir.path(), "frontend/src");
  ASSERT_TRUE(tree) << tree.error();
  auto sub = tree->Sub("frontend/src");
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->Open("index.html"), "root page");
  EXPECT_TRUE(sub->Stat("")->isDir);
  EXPECT_EQ(Names(*sub->List("")), (std::vector<std::string>{"index.html", "js/"}));
  EXPECT_EQ(sub->Files(), (std::vector<std::string>{"index.html", "js/app.js"}));
  auto js = sub->Sub("js");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->Open("app.js"), "js");
  // A subtree of a missing folder is simply empty.
  auto missing = tree->Sub("nothing/here");
  ASSERT_TRUE(missing);
  // Sub judges only the form of the prefix, so a missing folder shows up at the first lookup: here
  // even the subtree's root has no entry.
  EXPECT_FALSE(missing->Stat(""));
}

TEST(AssetTree, MalformedPathsAndPrefixesAreRefused) {
  TempDir dir;
  dir.Write("a/b.txt", "b");
  auto tree = AssetTree::FromDirectory(dir.path(), "");
  ASSERT_TRUE(tree) << tree.error();
  for (const char* bad : {"/a/b.txt", "a//b.txt", "a/./b.txt", "a/../a/b.txt", "a/b.txt/", ".", ".."}) {
    EXPECT_FALSE(tree->Open(bad)) << bad;
    EXPECT_FALSE(tree->Stat(bad)) << bad;
  }
  // The empty string is refused here, although Stat and List accept it as the root.
  for (const char* bad : {"", "/a", "a/", "..", "a/../b", "a//b"}) EXPECT_FALSE(tree->Sub(bad)) << bad;
  EXPECT_EQ(tree->Open("a/b.txt"), "b");
}

TEST(AssetTree, OpenReturnsAViewIntoTheBlob) {
  TempDir dir;
  dir.Write("x.bin", std::string(1000, 'x'));
  const auto blob = korvane::assets::PackDirectory(dir.path(), "m");
  ASSERT_TRUE(blob) << blob.error();
  // The tree refers to the blob's bytes, so the blob is declared first and destroyed last.
  auto tree = AssetTree::FromBlob(*blob);
  ASSERT_TRUE(tree);
  auto bytes = tree->Open("m/x.bin");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), 1000u);
  // Both ends lying within the blob show that Open hands out the packed bytes themselves, not a
  // copy.
  EXPECT_GE(bytes->data(), blob->data());
  EXPECT_LE(bytes->data() + bytes->size(), blob->data() + blob->size());
}

TEST(AssetTree, PackingAMissingFolderSaysWhy) {
  TempDir dir;
  const auto missing = dir.path() / "missing";
  const auto blob = korvane::assets::PackDirectory(missing, "");
  ASSERT_FALSE(blob);
  EXPECT_EQ(blob.error(), "not a directory: " + missing.string());
}

TEST(AssetTree, DamagedBlobsAreRejected) {
  TempDir dir;
  dir.Write("a.txt", "hello");
  const auto blob = korvane::assets::PackDirectory(dir.path(), "");
  ASSERT_TRUE(blob) << blob.error();
  EXPECT_FALSE(AssetTree::FromBlob(""));
  // Swaps only the eight-byte magic and keeps the rest, so nothing else can cause the refusal.
  EXPECT_FALSE(AssetTree::FromBlob("NOTMAGIC" + blob->substr(8)));
  // The cuts fall just after the magic, inside the first index entry (which starts at byte 16),
  // and one byte before the end.
  for (std::size_t cut : {std::size_t{10}, std::size_t{20}, blob->size() - 1})
    EXPECT_FALSE(AssetTree::FromBlob(std::string_view(*blob).substr(0, cut))) << cut;
  // The uncut blob still parses, so the refusals above come from the damage alone.
  EXPECT_TRUE(AssetTree::FromBlob(*blob));
}

TEST(AssetTree, EmbeddedTreeHoldsTheLandingPage) {
  const AssetTree& tree = AssetTree::Embedded();
  auto index = tree.Open("frontend/src/index.html");
  ASSERT_TRUE(index);
  EXPECT_NE(index->find("<"), std::string_view::npos);
}

TEST(AssetTree, MissingFolderGivesNoTreeAndSaysWhy) {
  auto tree = AssetTree::FromDirectory("/nonexistent/korvane", "");
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error(), "not a directory: /nonexistent/korvane");
}
