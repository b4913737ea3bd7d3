// Runs the core's page runtime over the WebKit relay in JavaScriptCore (no display, no web
// view) against a small stand-in for the document, and checks the round trip through the
// dispatcher.
#include "shell/gtk/relay.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <deque>
#include <map>

#include "shell/page_runtime.h"

namespace korvane::shell::gtk {
namespace {

using nlohmann::json;

// Listeners run synchronously inside dispatchEvent, in the order they were added, so a call
// reaches __post before the calling script continues. The handler's key must match
// kMessageHandler. Unlike in WebKit, page and relay share one global object here.
constexpr const char* kFakeDom = R"JS(
var window = globalThis;
function CustomEvent(type, init) { this.type = type; this.detail = init && init.detail; }
var document = (function () {
  var listeners = {};
  return {
    addEventListener: function (type, fn) { (listeners[type] = listeners[type] || []).push(fn); },
    dispatchEvent: function (event) { (listeners[event.type] || []).forEach(function (fn) { fn(event); }); return true; }
  };
})();
window.webkit = { messageHandlers: { korvaneShell: { postMessage: function (text) { __post(text); } } } };
var results = [];
function record(label, promise) {
  promise.then(function (v) { results.push([label, 'ok', v]); }, function (e) { results.push([label, 'err', String(e)]); });
}
)JS";

// One page and one host around a single JavaScript context. The __post function holds a plain
// pointer to the harness, so the harness must stay at its address while the context lives.
struct Harness {
  JSCContext* context = jsc_context_new();
  Dispatcher dispatcher;
  std::deque<std::string> outbox;

  static void Post(const char* text, gpointer self) {
    auto* h = static_cast<Harness*>(self);
    // The reply is queued, not evaluated, so the promise is still pending when the calling script
    // gets it, and a test can slip other messages in before Flush.
    h->outbox.push_back(h->dispatcher.HandleMessage(text));
  }

  Harness() {
    dispatcher.Bind(
        {"main",
         "App",
         {
             {"Greet",
              {ParamType::Text},
              [](const json& a) -> MethodResult { return "Hello " + a[0].get<std::string>() + ", It's show time!"; }},
             {"Files",
              {},
              [](const json&) -> MethodResult {
                return std::vector<std::string>{"/a", "/b"};
              }},
             {"NoFiles", {}, [](const json&) -> MethodResult { return std::vector<std::string>{}; }},
             {"Run", {ParamType::Text}, [](const json&) -> MethodResult { return {}; }},
         }});
    dispatcher.BindRuntime({{"Quit", {}, [](const json&) -> MethodResult { return {}; }}});
    JSCValue* post = jsc_value_new_function(context, "__post", G_CALLBACK(&Harness::Post), this, nullptr, G_TYPE_NONE,
                                            1, G_TYPE_STRING);
    jsc_context_set_value(context, "__post", post);
    g_object_unref(post);
    // The order matters: the relay looks up the document and the message handler as soon as it is
    // evaluated, and its listener has to be in place before the runtime makes a call.
    Eval(kFakeDom);
    Eval(RelayScript());
    Eval(PageRuntimeScript(dispatcher, RelayChannel()));
  }
  ~Harness() { g_object_unref(context); }

  // Returns the value as JSON, so a string comes back with its quotes. A value without a JSON
  // form, such as undefined, gives an empty string.
  std::string Eval(const std::string& code) {
    JSCValue* value = jsc_context_evaluate(context, code.c_str(), static_cast<gssize>(code.size()));
    JSCException* exception = jsc_context_get_exception(context);
    std::string out;
    if (exception) {
      ADD_FAILURE() << jsc_exception_get_message(exception) << " in: " << code.substr(0, 80);
      // The context keeps an exception until it is cleared; otherwise later evaluations would
      // report this one again.
      jsc_context_clear_exception(context);
    } else if (char* text = jsc_value_to_json(value, 0)) {
      out = text;
      g_free(text);
    }
    g_object_unref(value);
    return out;
  }

  // Delivers every queued reply, as the host does after a call has run.
  void Flush() {
    // Replies to calls that a delivered message sets off join the queue and are handled by the
    // same loop.
    while (!outbox.empty()) {
      Eval(DeliverScript(outbox.front()));
      outbox.pop_front();
    }
  }
};

TEST(RelayedPageRuntime, DefinesTheBoundObjectAndTheRuntime) {
  Harness h;
  EXPECT_EQ(h.Eval("Object.keys(window.go.main.App).sort().join(',')"), R"("Files,Greet,NoFiles,Run")");
  EXPECT_EQ(h.Eval("Object.keys(window.runtime).join(',')"), R"("Quit")");
  EXPECT_EQ(h.Eval("window.go.main.App.Greet('x') instanceof Promise"), "true");
}

TEST(RelayedPageRuntime, ResolvesWithConvertedResultsAndRejectsWithErrorTexts) {
  Harness h;
  h.Eval(R"JS(
    record('greet', go.main.App.Greet('Ann'));
    record('empty', go.main.App.Greet(''));
    record('files', go.main.App.Files());
    record('nofiles', go.main.App.NoFiles());
    record('none', go.main.App.Run('1+1'));
    record('count', go.main.App.Greet());
    record('type', go.main.App.Greet(42));
    record('undef', go.main.App.Greet(undefined));
    record('quit', runtime.Quit());
  )JS");
  // Calls with wrong arguments are posted as well, so nine calls make nine replies: the dispatcher
  // checks the arguments, not the page.
  EXPECT_EQ(h.outbox.size(), 9u);
  h.Flush();
  auto results = json::parse(h.Eval("results"));
  std::map<std::string, json> byLabel;
  // Keyed by label, so the checks do not depend on the order in which the promises settle.
  for (const auto& r : results) byLabel[r[0]] = r;
  EXPECT_EQ(byLabel["greet"], json::parse(R"(["greet","ok","Hello Ann, It's show time!"])"));
  EXPECT_EQ(byLabel["empty"], json::parse(R"(["empty","ok","Hello , It's show time!"])"));
  EXPECT_EQ(byLabel["files"], json::parse(R"(["files","ok",["/a","/b"]])"));
  // An empty list arrives as null, not as [].
  EXPECT_EQ(byLabel["nofiles"], json::parse(R"(["nofiles","ok",null])"));
  EXPECT_EQ(byLabel["none"], json::parse(R"(["none","ok",null])"));
  EXPECT_EQ(byLabel["quit"], json::parse(R"(["quit","ok",null])"));
  EXPECT_EQ(byLabel["count"][1], "err");
  EXPECT_NE(byLabel["count"][2].get<std::string>().find("expects 1 argument(s), got 0"), std::string::npos);
  EXPECT_NE(byLabel["type"][2].get<std::string>().find("expected text, got number"), std::string::npos);
  // A missing argument and an undefined one differ: Greet() sends none, while JSON turns undefined
  // into null, which counts as one argument of the wrong type.
  EXPECT_NE(byLabel["undef"][2].get<std::string>().find("expected text, got null"), std::string::npos);
}

TEST(RelayedPageRuntime, RepliesForUnknownCallsAreIgnored) {
  Harness h;
  h.Eval("record('late', go.main.App.Greet('a'));");
  // Eval reports script exceptions as failures, so these lines also check that a stray id and
  // malformed text do not throw.
  h.Eval(DeliverScript(R"({"id":999,"result":"stray"})"));
  h.Eval(DeliverScript("not json"));
  h.Flush();
  EXPECT_EQ(h.Eval("results.length"), "1");
  EXPECT_EQ(h.Eval("results[0][2]"), R"("Hello a, It's show time!")");
}

TEST(DeliverScript, IsHarmlessWithoutTheRelay) {
  JSCContext* context = jsc_context_new();
  g_object_unref(jsc_context_evaluate(context, "var window = globalThis;", -1));
  std::string code = DeliverScript(R"({"id":1,"result":"</script>\u2028"})");
  g_object_unref(jsc_context_evaluate(context, code.c_str(), -1));
  EXPECT_EQ(jsc_context_get_exception(context), nullptr);
  g_object_unref(context);
}

}  // namespace
}  // namespace korvane::shell::gtk
