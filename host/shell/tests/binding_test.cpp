/*
 * Checks how a page's call travels through the Dispatcher: a dotted name picks a bound method, the
 * JSON arguments are checked against its parameter types, and a result or a reason comes back.
 * MakeDispatcher binds a small object whose methods cover the kinds of result and failure.
 * DispatchTable drives it through Call, and the HandleMessage tests wrap the same path in request
 * and reply text.
 */
#include "shell/binding.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>

namespace korvane::shell {
namespace {

using nlohmann::json;

// App's methods are reached as main.App.Name, while those given to BindRuntime answer under
// runtime.Name, which is why runtime.Greet is refused in the table.
Dispatcher MakeDispatcher() {
  Dispatcher d;
  BoundObject app{"main", "App", {}};
  // The lambda reads a[0] without a check: the argument count and types are compared with the list
  // beside it before a method runs, as the refusals in the table show.
  app.methods.push_back(
      {"Greet", {ParamType::Text}, [](const json& a) -> MethodResult { return "Hello " + a[0].get<std::string>(); }});
  app.methods.push_back({"Nothing", {}, [](const json&) -> MethodResult { return {}; }});
  app.methods.push_back({"List", {ParamType::Integer}, [](const json& a) -> MethodResult {
                           return std::vector<std::string>(a[0].get<int>(), "x");
                         }});
  app.methods.push_back({"Mixed", {ParamType::Boolean, ParamType::Number}, [](const json&) -> MethodResult {
                           return std::string("ok");
                         }});
  // A method can fail by returning Fail or by throwing, as the next one does; both must reach the
  // caller as an error that carries the method's full name.
  app.methods.push_back({"Fails", {}, [](const json&) -> Result<MethodResult> { return Fail("refused"); }});
  app.methods.push_back({"Throws", {}, [](const json&) -> MethodResult { throw std::runtime_error("boom"); }});
  d.Bind(std::move(app));
  d.BindRuntime({{"Quit", {}, [](const json&) -> MethodResult { return {}; }}});
  return d;
}

TEST(ToPageValue, ConvertsEachResultKind) {
  EXPECT_EQ(ToPageValue(MethodResult{}), json(nullptr));
  EXPECT_EQ(ToPageValue(MethodResult{std::string("")}), json(""));
  EXPECT_EQ(ToPageValue(MethodResult{std::string("a")}), json("a"));
  // An empty list becomes null and not [], so the page has to expect null from a method that
  // returns lists.
  EXPECT_EQ(ToPageValue(MethodResult{std::vector<std::string>{}}), json(nullptr));
  EXPECT_EQ(ToPageValue(MethodResult{std::vector<std::string>{"a", "b"}}), json({"a", "b"}));
}

// One call and its outcome. Exactly one of result and error is set; a non-null error makes the
// test expect a refusal.
struct CallCase {
  const char* name;  // the case's test name
  const char* method;
  const char* args;
  const char* result;  // JSON text when the call succeeds
  const char* error;   // substring of the error otherwise
};

// GoogleTest finds this by argument lookup when it prints a parameter. Without it the struct's raw
// bytes would be shown, which are pointers that can change from run to run.
void PrintTo(const CallCase& c, std::ostream* os) { *os << c.name; }

class DispatchTable : public testing::TestWithParam<CallCase> {};

TEST_P(DispatchTable, AnswersOrRefuses) {
  const auto& c = GetParam();
  Dispatcher d = MakeDispatcher();
  auto outcome = d.Call(c.method, json::parse(c.args));
  if (c.error) {
    ASSERT_FALSE(outcome.has_value()) << outcome->dump();
    EXPECT_NE(outcome.error().find(c.error), std::string::npos) << outcome.error();
  } else {
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(*outcome, json::parse(c.result));
  }
}

// The refusals check the wording too, with arguments counted from one: [true, "1"] fails on
// argument 2. A float with a whole value passes as an integer, so [2.0] yields two entries, while
// [1.5] is refused. The case names become test names, which GoogleTest requires to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Calls, DispatchTable,
    testing::Values(
        CallCase{"greets", "main.App.Greet", R"(["Ann"])", R"("Hello Ann")", nullptr},
        CallCase{"greets_empty_text", "main.App.Greet", R"([""])", R"("Hello ")", nullptr},
        CallCase{"returns_nothing", "main.App.Nothing", "[]", "null", nullptr},
        CallCase{"empty_list_is_null", "main.App.List", "[0]", "null", nullptr},
        CallCase{"returns_list", "main.App.List", "[2]", R"(["x","x"])", nullptr},
        CallCase{"whole_float_is_integer", "main.App.List", "[2.0]", R"(["x","x"])", nullptr},
        CallCase{"mixed_arguments", "main.App.Mixed", "[true, 1.5]", R"("ok")", nullptr},
        CallCase{"runtime_quit", "runtime.Quit", "[]", "null", nullptr},
        CallCase{"method_failure", "main.App.Fails", "[]", nullptr, "main.App.Fails: refused"},
        CallCase{"missing_method", "main.App.Missing", "[]", nullptr, "method not bound: main.App.Missing"},
        CallCase{"other_object", "main.Other.Greet", R"(["a"])", nullptr, "method not bound"},
        CallCase{"runtime_lacks_app_method", "runtime.Greet", R"(["a"])", nullptr, "method not bound"},
        CallCase{"bare_name", "Greet", R"(["a"])", nullptr, "method not bound"},
        CallCase{"too_few_arguments", "main.App.Greet", "[]", nullptr, "expects 1 argument(s), got 0"},
        CallCase{"too_many_arguments", "main.App.Greet", R"(["a","b"])", nullptr, "expects 1 argument(s), got 2"},
        CallCase{"unexpected_argument", "main.App.Nothing", "[1]", nullptr, "expects 0 argument(s), got 1"},
        CallCase{"number_for_text", "main.App.Greet", "[5]", nullptr, "argument 1 expected text, got number"},
        CallCase{"null_for_text", "main.App.Greet", "[null]", nullptr, "argument 1 expected text, got null"},
        CallCase{"list_for_text", "main.App.Greet", "[[\"a\"]]", nullptr, "argument 1 expected text, got array"},
        CallCase{"fraction_for_integer", "main.App.List", "[1.5]", nullptr, "argument 1 expected integer, got number"},
        CallCase{"text_for_number", "main.App.Mixed", "[true, \"1\"]", nullptr,
                 "argument 2 expected number, got string"},
        CallCase{"number_for_boolean", "main.App.Mixed", "[1, 1]", nullptr, "argument 1 expected boolean, got number"},
        CallCase{"object_for_argument_list", "main.App.Greet", R"({"0":"a"})", nullptr, "arguments must be a list"},
        CallCase{"method_throws", "main.App.Throws", "[]", nullptr, "main.App.Throws: boom"}),
    [](const auto& test) { return std::string(test.param.name); });

// The reply repeats the request's id, which lets the page match it to its call. A null result is
// still sent as a key, whereas a refusal has no result key.
TEST(HandleMessage, RepliesWithTheCallsId) {
  Dispatcher d = MakeDispatcher();
  EXPECT_EQ(json::parse(d.HandleMessage(R"({"id":7,"method":"main.App.Greet","args":["Bo"]})")),
            json::parse(R"({"id":7,"result":"Hello Bo"})"));
  EXPECT_EQ(json::parse(d.HandleMessage(R"({"id":8,"method":"main.App.List","args":[0]})")),
            json::parse(R"({"id":8,"result":null})"));
  auto refused = json::parse(d.HandleMessage(R"({"id":9,"method":"main.App.Greet","args":[1]})"));
  EXPECT_EQ(refused["id"], 9);
  EXPECT_TRUE(refused["error"].is_string());
  EXPECT_FALSE(refused.contains("result"));
}

TEST(HandleMessage, MalformedMessagesGetAnErrorReply) {
  Dispatcher d = MakeDispatcher();
  // An id is owed even where none can be read, as in the empty text or the array, so the reply
  // still has an integer there.
  for (const char* message : {"", "not json", "[1,2]", R"({"id":3})", R"({"id":3,"method":5})"}) {
    auto reply = json::parse(d.HandleMessage(message));
    EXPECT_TRUE(reply["error"].is_string()) << message;
    EXPECT_TRUE(reply["id"].is_number_integer()) << message;
  }
}

TEST(HandleMessage, InvalidUtf8InAResultDoesNotThrow) {
  Dispatcher d;
  // 0xFF can't occur in UTF-8, and nlohmann's dump throws on such a string by default. The reply
  // must still parse and carry text as its result.
  d.Bind({"main", "App", {{"Path", {}, [](const json&) -> MethodResult { return std::string("/tmp/\xff.txt"); }}}});
  auto reply = json::parse(d.HandleMessage(R"({"id":1,"method":"main.App.Path","args":[]})"));
  EXPECT_TRUE(reply["result"].is_string());
}

}  // namespace
}  // namespace korvane::shell
