/*
 * Checks that CheckEngineVersion accepts the minimum version and newer ones and refuses older ones
 * with a message naming both versions.
 */
#include "shell/engine_version.h"

#include <gtest/gtest.h>

namespace korvane::shell {
namespace {

TEST(CheckEngineVersion, AcceptsTheMinimumAndNewer) {
  const EngineVersion minimum{2, 40, 0};
  // The leading number decides first: 3.0.0 passes although its 0 is below the minimum's 40.
  for (auto v : {EngineVersion{2, 40, 0}, EngineVersion{2, 40, 5}, EngineVersion{2, 50, 6}, EngineVersion{3, 0, 0}})
    EXPECT_TRUE(CheckEngineVersion(v, minimum, "WebKitGTK").has_value()) << v.ToString();
}

TEST(CheckEngineVersion, RefusesOlderWithAMessage) {
  const EngineVersion minimum{2, 40, 0};
  // 2.39.99 is older than 2.40.0, since the last number counts only when the first two are equal.
  for (auto v : {EngineVersion{2, 39, 99}, EngineVersion{2, 38, 6}, EngineVersion{1, 99, 0}}) {
    auto checked = CheckEngineVersion(v, minimum, "WebKitGTK");
    ASSERT_FALSE(checked.has_value()) << v.ToString();
    const std::string& message = checked.error();
    EXPECT_NE(message.find("WebKitGTK " + v.ToString()), std::string::npos) << message;
    EXPECT_NE(message.find("2.40.0"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace korvane::shell
