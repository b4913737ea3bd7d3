// Giving back the embedded tree's pages after start-origin answers: the core does it once the
// engine says it has read an answer, after every answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "assets/asset_tree.h"
#include "assets/embedded_pages.h"
#include "assets/tests/resident_pages.h"
#include "fake_engine.h"
#include "shell/run.h"

namespace korvane::shell {
namespace {

using assets::testing::ResidentPages;

// The request path of the embedded front end's largest file, the one whose pages matter.
std::string LargestStartOriginFile() {
  const AssetTree& tree = AssetTree::Embedded();
  const std::string prefix = std::string(kFrontEndFolder) + "/";
  std::string largest;
  std::uint64_t size = 0;
  for (const auto& path : tree.Files()) {
    const auto entry = tree.Stat(path);
    if (path.starts_with(prefix) && entry && entry->size > size) {
      size = entry->size;
      largest = path.substr(prefix.size() - 1);
    }
  }
  return largest;
}

// The engine copies each answer's body, then says so. Answering alone gives nothing back (the
// copy would bring the pages in again); each read gives back every page of the tree, the
// partial pages at the file's edges included.
TEST(StartOriginAnswers, TheEmbeddedTreeIsGivenBackAfterEveryAnswerTheEngineHasRead) {
  static auto* settings = new Settings;
  settings->assets = &AssetTree::Embedded();
  static auto* engine = new fake::FakeEngine;
  const std::string large = LargestStartOriginFile();
  ASSERT_FALSE(large.empty());
  struct Seen {
    std::string path;
    int status = 0;
    std::size_t bodyResident = 0, residentWhenCopied = 0, residentWhenRead = 0;
  };
  std::vector<Seen> seen;
  engine->onLoopStart = [&](fake::FakeEngine& e) {
    for (const std::string& path : {std::string("/"), large, std::string("/")}) {
      const StartOriginResponse answer = e.Events().AnswerStartOrigin(path);
      const std::string copy(answer.body);  // the engine's copy
      ASSERT_EQ(copy, answer.body);
      Seen s{path, answer.status, ResidentPages(answer.body), ResidentPages(assets::EmbeddedBlob()), 0};
      e.Events().StartOriginAnswerRead();
      s.residentWhenRead = ResidentPages(assets::EmbeddedBlob());
      seen.push_back(s);
    }
  };
  engine->done = [](fake::FakeEngine&) { return true; };
  ASSERT_TRUE(shell::Run(*engine, *settings).has_value());
  ASSERT_EQ(seen.size(), 3u);
  for (const Seen& s : seen) {
    EXPECT_EQ(s.status, 200) << s.path;
    EXPECT_GE(s.residentWhenCopied, s.bodyResident) << s.path;  // the copy brought the body's pages in
    // At most the blob's own first and last pages, which it shares with the executable's other data.
    EXPECT_LE(s.residentWhenRead, 2u) << s.path;
  }
  EXPECT_GT(seen[1].bodyResident, 16u) << "the largest file " << large << " is not one of several pages";
}

}  // namespace
}  // namespace korvane::shell
