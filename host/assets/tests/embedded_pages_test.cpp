#include "assets/embedded_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "assets/asset_tree.h"

#ifdef __linux__
#include "assets/tests/resident_pages.h"
#endif

using korvane::AssetTree;
using korvane::assets::EmbeddedBlob;
using korvane::assets::ReleaseEmbeddedPages;
using korvane::assets::ReleaseEmbeddedTree;
#ifdef __linux__
using korvane::assets::testing::ResidentPages;
#endif

namespace {

// The largest file of the embedded tree: the one whose pages matter.
std::string_view LargestEmbeddedFile() {
  const AssetTree& tree = AssetTree::Embedded();
  std::string_view largest;
  for (const auto& path : tree.Files()) {
    auto bytes = tree.Open(path);
    if (bytes && bytes->size() > largest.size()) largest = *bytes;
  }
  return largest;
}

}  // namespace

TEST(EmbeddedPages, TheTreeIsTheBlobLinkedIn) {
  const auto blob = EmbeddedBlob();
  ASSERT_GE(blob.size(), 16u);
  EXPECT_EQ(blob.substr(0, 8), "KVASSET1");
  auto index = AssetTree::Embedded().Open("frontend/src/index.html");
  ASSERT_TRUE(index);
  EXPECT_GE(index->data(), blob.data());
  EXPECT_LE(index->data() + index->size(), blob.data() + blob.size());
}

TEST(EmbeddedPages, ReleasedBytesReadTheSameAgain) {
  const auto file = LargestEmbeddedFile();
  ASSERT_GT(file.size(), 0u);
  const std::string before(file);
  ASSERT_TRUE(ReleaseEmbeddedPages(file));
  EXPECT_TRUE(file == before);
  // Twice in a row, and a stretch that spans the blob's end, are fine too.
  ASSERT_TRUE(ReleaseEmbeddedPages(file));
  const auto blob = EmbeddedBlob();
  EXPECT_TRUE(ReleaseEmbeddedPages(std::string_view(blob.data() + blob.size() / 2, blob.size())));
  EXPECT_TRUE(file == before);
}

TEST(EmbeddedPages, BytesOutsideTheBlobAreLeftAlone) {
  // Heap memory given back as a mapping would come back as zeros.
  const std::string heap(1 << 20, 'x');
  ASSERT_TRUE(ReleaseEmbeddedPages(heap));
  EXPECT_EQ(heap, std::string(1 << 20, 'x'));
  ASSERT_TRUE(ReleaseEmbeddedPages({}));
}

#ifdef __linux__
namespace {

// Reads every byte, so that each page of `bytes` is brought in.
unsigned Checksum(std::string_view bytes) {
  return std::accumulate(bytes.begin(), bytes.end(), 0u,
                         [](unsigned sum, char c) { return sum * 31 + static_cast<unsigned char>(c); });
}

}  // namespace

TEST(EmbeddedPages, ServedFilePagesAreGivenBack) {
  const auto file = LargestEmbeddedFile();
  const std::size_t pages = file.size() / static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  ASSERT_GT(pages, 16u) << "the embedded tree has no file of several pages";
  const unsigned sum = Checksum(file);
  EXPECT_GE(ResidentPages(file), pages);
  ASSERT_TRUE(ReleaseEmbeddedPages(file));
  // At most the two partial pages at the edges stay.
  EXPECT_LE(ResidentPages(file), 2u);
  EXPECT_EQ(Checksum(file), sum);  // read again from the executable
}

TEST(EmbeddedPages, ReadingTheIndexLeavesTheFilesUnread) {
  const auto blob = EmbeddedBlob();
  ASSERT_TRUE(ReleaseEmbeddedPages(blob));
  ASSERT_LE(ResidentPages(blob), 2u);
  auto tree = AssetTree::FromBlob(blob);  // what the program does at start
  ASSERT_TRUE(tree);
  std::uint64_t listed = 0;
  for (const auto& path : tree->Files()) listed += tree->Stat(path)->size;
  EXPECT_GT(listed, 0u);
  // The index's pages (it ends where the first file begins: that file's offset, the first
  // entry's first field) and the neighbours the kernel maps along with a fault (64 KiB by
  // default), against the thousands of pages of the files.
  std::uint64_t indexBytes = 0;
  for (int i = 7; i >= 0; --i) indexBytes = (indexBytes << 8) | static_cast<unsigned char>(blob[16 + i]);
  const std::size_t indexPages = indexBytes / static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + 2;
  EXPECT_LE(ResidentPages(blob), indexPages + 64);
}
TEST(EmbeddedPages, ReleasingTheTreeLeavesNoPageOfItBehind) {
  // A small file brings in its partial pages and their neighbours, which releasing its own
  // whole pages leaves behind.
  const AssetTree& tree = AssetTree::Embedded();
  auto index = tree.Open("frontend/src/index.html");
  ASSERT_TRUE(index);
  const unsigned sum = Checksum(*index);
  Checksum(LargestEmbeddedFile());
  const auto blob = EmbeddedBlob();
  ASSERT_GT(ResidentPages(blob), 16u);
  ASSERT_TRUE(ReleaseEmbeddedTree());
  // At most the blob's own first and last pages, which it shares with the executable's other data.
  EXPECT_LE(ResidentPages(blob), 2u);
  EXPECT_EQ(Checksum(*tree.Open("frontend/src/index.html")), sum);
}
#endif
