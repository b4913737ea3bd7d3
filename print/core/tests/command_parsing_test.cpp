/*
 * Checks the steps from a request body to typed values. ParsePrintRequest reads an outer JSON
 * object whose printparams member is itself JSON text and gives an ordered list of name and value
 * entries. SplitFields cuts a comma-separated value into a fixed count of fields, and ScalarText,
 * ParseWhole, ParseNumber and ParseFlag deal with single values. The tests call these functions
 * directly with inputs they build themselves, share no state and can run in any order.
 */
#include "core/command_fields.h"
#include "core/print_request.h"

#include <gtest/gtest.h>

namespace korvane::print {
namespace {

using nlohmann::json;

// The name PTK_OpenUSBPort comes twice, once with the number 255 and once with the text "255".
// Both must stay as separate entries, and json(255) is not equal to json("255"), so a parser that
// merged names or turned values into text fails here.
TEST(ParsePrintRequest, ReadsEntriesInOrderWithTheirOwnValueTypes) {
  const std::string body =
      R"({"reqParam":"1","printparams":"[{\"PTK_OpenUSBPort\":255},{\"PTK_ClearBuffer\":\"\"},)"
      R"({\"PTK_OpenUSBPort\":\"255\"},{\"PTK_SetLabelHeight\":\"420,60,0,false\"},{\"X\":true}]"})";
  auto parsed = ParsePrintRequest(body);
  ASSERT_TRUE(parsed) << parsed.error();
  const std::vector<CommandEntry>& job = *parsed;
  ASSERT_EQ(job.size(), 5u);
  EXPECT_EQ(job[0].name, "PTK_OpenUSBPort");
  EXPECT_EQ(job[0].value, json(255));
  EXPECT_EQ(job[1].value, json(""));
  EXPECT_EQ(job[2].value, json("255"));
  EXPECT_EQ(job[3].name, "PTK_SetLabelHeight");
  EXPECT_EQ(job[3].value, json("420,60,0,false"));
  EXPECT_EQ(job[4].value, json(true));
}

TEST(ParsePrintRequest, AcceptsAnEmptyListAndChineseText) {
  auto empty = ParsePrintRequest(R"({"reqParam":"1","printparams":"[]"})");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());
  // The text is unescaped twice: the body's own JSON turns a\\\"b into a\"b, and the JSON of the
  // list turns that into a"b.
  auto chinese = ParsePrintRequest(
      R"({"reqParam":"1","printparams":"[{\"PTK_DrawText_TrueType\":\"1,2,3,0,微软雅黑,1,800,0,0,0,a\\\"b\"}]"})");
  ASSERT_TRUE(chinese) << chinese.error();
  ASSERT_EQ(chinese->size(), 1u);
  EXPECT_EQ((*chinese)[0].value, json("1,2,3,0,微软雅黑,1,800,0,0,0,a\"b"));
}

// The bodies fail at different depths: no JSON object outside, reqParam not the text "1" (the
// number 1 is refused too), printparams not a string, a list that is broken or no array, entries
// without exactly one member, and last a body without its closing brace.
TEST(ParsePrintRequest, RefusesBodiesThatAreNoPrintRequest) {
  const char* cases[] = {
      "",
      "not json",
      "[]",
      R"("text")",
      R"({"printparams":"[]"})",
      R"({"reqParam":1,"printparams":"[]"})",
      R"({"reqParam":"2","printparams":"[]"})",
      R"({"reqParam":"1"})",
      R"({"reqParam":"1","printparams":[]})",
      R"({"reqParam":"1","printparams":"[{\"a\":1}"})",
      R"({"reqParam":"1","printparams":"{}"})",
      R"({"reqParam":"1","printparams":"[1]"})",
      R"({"reqParam":"1","printparams":"[{}]"})",
      R"({"reqParam":"1","printparams":"[{\"a\":1,\"b\":2}]"})",
      R"({"reqParam":"1","printparams":"[{\"PTK_ClearBuffer\":\"\"}]")",
  };
  for (const char* body : cases) {
    auto job = ParsePrintRequest(body);
    ASSERT_FALSE(job) << body;
    EXPECT_FALSE(job.error().empty()) << body;
  }
}

TEST(ParsePrintRequest, RefusesDeepNestingAndEndlessListsBeforeParsing) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The brackets sit inside a string of the body, so the body itself is shallow. The list is 22
  // levels deep: its array, the entry's object and 20 more arrays. The error must therefore name
  // printparams.
  const std::string deepList = "[{\\\"a\\\":" + std::string(20, '[') + std::string(20, ']') + "}]";
  // One item to begin with and 1,000,001 more make 1,000,002, just over the bound, at a depth of
  // one.
  std::string wide = "[0";
  for (int i = 0; i < 1'000'001; ++i) wide += ",0";
  wide += "]";
  const struct {
    std::string body, error;
  } cases[] = {
      {deep, "body is nested deeper than 16 levels"},
      {R"({"reqParam":"1","printparams":")" + deepList + R"("})", "\"printparams\" is nested deeper than 16 levels"},
      {wide, "body is more than 1000000 items"},
  };
  for (const auto& c : cases) {
    auto job = ParsePrintRequest(c.body);
    ASSERT_FALSE(job);
    EXPECT_EQ(job.error(), c.error);
  }
  // Brackets inside texts are text, not nesting.
  const std::string texts = R"({"reqParam":"1","printparams":"[{\"PTK_ClearBuffer\":\")" + std::string(40, '[') +
                            R"(\"}]","x":")" + std::string(40, '{') + R"(\""})";
  // The text in "x" ends with an escaped quote. A scan that took it for the end of the string, or
  // counted the 40 brackets, would refuse this body.
  auto withTexts = ParsePrintRequest(texts);
  EXPECT_TRUE(withTexts) << withTexts.error();
}

// The 11-field case has 12 pieces, so the last field becomes "A,B". A trailing comma gives an
// empty last field, not a missing one.
TEST(SplitFields, SplitsIntoTheParameterCountAndTheLastFieldKeepsItsCommas) {
  struct Case {
    json value;
    std::size_t count;
    std::vector<std::string> fields;
  } cases[] = {
      {"1,1", 2, {"1", "1"}},
      {"420,60,0,false", 4, {"420", "60", "0", "false"}},
      {"10,20,36,0,微软雅黑,1,800,0,0,0,A,B",
       11,
       {"10", "20", "36", "0", "微软雅黑", "1", "800", "0", "0", "0", "A,B"}},
      {"1,0,0,4,1,", 6, {"1", "0", "0", "4", "1", ""}},
      {"1,0,0,4,1,undefined", 6, {"1", "0", "0", "4", "1", "undefined"}},
      {"a,,b", 3, {"a", "", "b"}},
  };
  for (const auto& c : cases) {
    auto fields = SplitFields(c.value, c.count);
    ASSERT_TRUE(fields) << c.value;
    EXPECT_EQ(*fields, c.fields) << c.value;
  }
}

// The third argument is the index, from zero, of the field that takes the surplus commas. The
// first value has nine pieces for eight fields, so field 3 takes two of them and the four after it
// keep their places.
TEST(SplitFields, AFieldInTheMiddleCanKeepTheCommas) {
  struct Case {
    const char* value;
    std::size_t count, open;
    std::vector<std::string> fields;
  } cases[] = {
      {"200,40,picture,http://127.0.0.1:1314/img/a,b.png,0,100,60,0",
       8,
       3,
       {"200", "40", "picture", "http://127.0.0.1:1314/img/a,b.png", "0", "100", "60", "0"}},
      {"200,40,picture,http://127.0.0.1:1314/img/rfid.png,0,100,60,0",
       8,
       3,
       {"200", "40", "picture", "http://127.0.0.1:1314/img/rfid.png", "0", "100", "60", "0"}},
      {"a,,b", 3, 1, {"a", "", "b"}},
      {",,", 3, 0, {"", "", ""}},
      {"x,y,z", 3, 0, {"x", "y", "z"}},
  };
  for (const auto& c : cases) {
    auto fields = SplitFields(c.value, c.count, c.open);
    ASSERT_TRUE(fields) << c.value;
    EXPECT_EQ(*fields, c.fields) << c.value;
  }
  EXPECT_FALSE(SplitFields("200,40,picture,0,100,60,0", 8, 3)) << "one field short";
  EXPECT_FALSE(SplitFields("a,b", 3, 1));
}

TEST(SplitFields, TooFewFieldsOrAListGiveNothing) {
  EXPECT_FALSE(SplitFields("1", 2));
  EXPECT_FALSE(SplitFields("420,60,0", 4));
  // The array holds as many elements as fields are asked for and is still refused: just text is
  // split.
  EXPECT_FALSE(SplitFields(json::array({1, 1}), 2));
  EXPECT_FALSE(SplitFields(json::object(), 2));
}

TEST(ScalarText, OneParameterValuesOfEveryJsonType) {
  EXPECT_EQ(ScalarText(780), "780");
  EXPECT_EQ(ScalarText("780"), "780");
  EXPECT_EQ(ScalarText(0.5), "0.5");
  EXPECT_EQ(ScalarText(false), "false");
  EXPECT_EQ(ScalarText(nullptr), "null");
  EXPECT_EQ(ScalarText("B"), "B");
  EXPECT_FALSE(ScalarText(json::array()));
}

TEST(ParseNumbers, WholeNumbersFlagsAndRefusals) {
  EXPECT_EQ(ParseWhole("420"), 420);
  EXPECT_EQ(ParseWhole(" -4 "), -4);
  // A fraction is rounded, not cut off. Below, 1e20 is a valid number but beyond a 64-bit integer,
  // so it is refused.
  EXPECT_EQ(ParseWhole("2.6"), 3);
  EXPECT_EQ(ParseWhole("+7"), 7);
  EXPECT_FALSE(ParseWhole(""));
  EXPECT_FALSE(ParseWhole("undefined"));
  EXPECT_FALSE(ParseWhole("12px"));
  EXPECT_FALSE(ParseWhole("1e20"));
  EXPECT_FALSE(ParseNumber("inf"));
  EXPECT_FALSE(ParseNumber("nan"));
  // Compared with false, not tested for it: a result that holds false differs from an empty one,
  // which means refusal.
  EXPECT_EQ(ParseFlag("false"), false);
  EXPECT_EQ(ParseFlag("true"), true);
  EXPECT_EQ(ParseFlag("0"), false);
  EXPECT_EQ(ParseFlag("1"), true);
  EXPECT_FALSE(ParseFlag("yes"));
}

}  // namespace
}  // namespace korvane::print
