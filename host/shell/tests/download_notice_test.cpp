/*
 * Checks the texts around a saved download: the title that quotes the file's name, and the script
 * that hands the path to the page.
 */
#include "shell/download_notice.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace korvane::shell {
namespace {

TEST(SaveDownloadTitle, NamesTheFile) { EXPECT_EQ(SaveDownloadTitle("打印模板.xlsx"), "保存“打印模板.xlsx”"); }

// The path reaches the page as the one argument of the call, whatever it holds.
TEST(DownloadSavedScript, CarriesThePathAsOneLiteral) {
  // These hold characters that would end or break a JavaScript literal if pasted in raw:
  // backslashes, a quote with a closing bracket, a line break.
  const std::string cases[] = {
      "C:\\Users\\op\\打印模板.xlsx",
      "C:\\a\"); alert(1); (\"",
      "C:\\line\nbreak\\</script>.xlsx",
  };
  for (const auto& path : cases) {
    const std::string script = DownloadSavedScript(path);
    const std::string head = "(function (path) { " + std::string(kDownloadSavedFunction) + "; })(";
    ASSERT_EQ(script.rfind(head, 0), 0u) << script;
    ASSERT_GE(script.size(), head.size() + 2);
    ASSERT_EQ(script.substr(script.size() - 2), ");") << script;
    // What is left between the fixed head and the closing ");" must parse as a single JSON string,
    // so nothing in the path runs as script.
    const auto argument = nlohmann::json::parse(script.substr(head.size(), script.size() - head.size() - 2));
    ASSERT_TRUE(argument.is_string()) << script;
    EXPECT_EQ(argument.get<std::string>(), path);
  }
}

}  // namespace
}  // namespace korvane::shell
