/*
 * Runs scripts in a restricted engine context and checks how each evaluation ends: completed,
 * threw, stopped at the time limit or refused for nesting too deep. Each test gets a fresh context
 * whose log lines are collected, so it can check both the outcome and what was reported, along
 * with the field and action the script belongs to. After a failure the tests run another script in
 * the same context, since one bad script must not disable the next. The last test works without
 * the fixture, because it needs processes in which the engine was not yet opened.
 */
#include "platform/js/ScriptContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/js/EngineLibrary.h"
#include "platform/js/Values.h"

namespace mira::js {
namespace {

class ScriptContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context = ScriptContext::create(0.2);
    ASSERT_NE(context, nullptr);
    context->setLogSink([this](const std::string& line) { log.push_back(line); });
  }

  // A failure comes back as text in angle brackets, so a plain string comparison fails with the
  // reason in its output. A script that throws or is stopped also adds to log, which matters to
  // tests that count its lines.
  std::string run(const char* source) {
    Evaluation e = context->evaluate(std::string_view(source), {"f", "A"});
    if (e.outcome != Outcome::Completed) return "<not completed: " + e.message + ">";
    std::optional<zq::String> text = toString(context->context(), e.value, nullptr);
    return text ? std::string(text->toVqtString().view()) : "<no text>";
  }

  std::unique_ptr<ScriptContext> context;
  std::vector<std::string> log;
};

TEST_F(ScriptContextTest, TheTimeLimitWorksOnThisBuild) { EXPECT_TRUE(ScriptContext::timeLimitWorks()); }

TEST_F(ScriptContextTest, AnEndlessScriptIsStoppedAndTheContextRunsTheNextOne) {
  // The cases cover the places where a loop could outlive the limit: a catch block that must not
  // swallow the stop, recursion that starts again from each stack overflow, and promise jobs that
  // run only after the script's own code has finished.
  for (const char* endless : {"for (;;) {}", "function f() { while (true) {} } f()",
                              "try { for (;;) {} } catch (e) { 'caught' }", "(function r() { try { r() } catch (e) { r() } })()",
                              "Promise.resolve().then(() => { for (;;) {} }); 'queued'",
                              "for (var i = 0; i < 5; i++) Promise.resolve().then(() => { for (;;) {} })",
                              "(async () => { await 0; while (true) {} })()"}) {
    SCOPED_TRACE(endless);
    log.clear();
    const Evaluation e = context->evaluate(std::string_view(endless), {"Total", "AA/C"});

    EXPECT_EQ(e.outcome, Outcome::Stopped);
    // One line per evaluation, even when five endless jobs were queued by the same script.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("field \"Total\", action \"AA/C\""), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("time limit"), std::string::npos) << log[0];
    // The stop must leave nothing behind that would end this short script too.
    EXPECT_EQ(run("var n = 6; n * 7"), "42");
  }
}

TEST_F(ScriptContextTest, TheGlobalKeepsOnlyTheAllowList) {
  std::vector<std::string> own;
  {
    // The script sorts by UTF-16 code units and the comparison below is element by element, so the
    // allowed list has to be in that same order. A global added to or lost from the context fails
    // the test.
    const std::string names = run("Object.getOwnPropertyNames(globalThis).sort().join(' ')");
    size_t start = 0;
    while (start < names.size()) {
      size_t end = names.find(' ', start);
      if (end == std::string::npos) end = names.size();
      own.push_back(names.substr(start, end - start));
      start = end + 1;
    }
  }
  const std::vector<std::string> allowed(ScriptContext::allowedGlobals().begin(), ScriptContext::allowedGlobals().end());
  EXPECT_EQ(own, allowed);

  for (const char* name : {"fetch", "XMLHttpRequest", "require", "WebAssembly", "Atomics", "SharedArrayBuffer",
                           "setTimeout", "setInterval", "queueMicrotask", "console", "importScripts", "process"}) {
    // typeof on an undeclared name gives "undefined" where a plain read would throw.
    EXPECT_EQ(run((std::string("typeof ") + name).c_str()), "undefined") << name;
  }
}

TEST_F(ScriptContextTest, DynamicImportRejects) {
  EXPECT_EQ(run("var outcome = 'pending'; import('./x.js').then(() => { outcome = 'loaded' }, "
                "() => { outcome = 'rejected' }); 0"),
            "0");
  // The var lives on the global object, so a second evaluation can read it. By then the rejection
  // handler must have run, since promise jobs belong to the evaluation that queued them.
  EXPECT_EQ(run("outcome"), "rejected");
}

TEST_F(ScriptContextTest, AnExceptionIsLoggedWithTheScriptsOrigin) {
  const Evaluation e = context->evaluate(std::string_view("\n\nthrow new TypeError('no such field')"),
                                         {"Name.First", "AA/K"});
  EXPECT_EQ(e.outcome, Outcome::Threw);
  EXPECT_EQ(e.message, "TypeError: no such field (line 3)");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "form script, field \"Name.First\", action \"AA/K\": TypeError: no such field (line 3)");

  log.clear();
  // A thrown string has no line to report, and an empty origin is logged as a document script.
  context->evaluate(std::string_view("throw 'plain'"), {});
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "form script, document script: plain");
}

TEST_F(ScriptContextTest, InstalledObjectsCannotBeReplacedOrDeleted) {
  JSObjectRef app = JSObjectMake(context->context(), nullptr, nullptr);
  context->install("QorJavaScriptApp", app);
  // If the write had worked the answer would be "number", and after a successful delete
  // "undefined".
  EXPECT_EQ(run("QorJavaScriptApp = 1; delete QorJavaScriptApp; typeof QorJavaScriptApp"), "object");
}

// A native function that evaluates "nest()" again, as a value write that commits a field runs the
// field's calculations inside the script that wrote it.
ScriptContext* gNesting = nullptr;
int gDeepest = 0;
std::vector<Outcome> gInner;

// The depth is noted on the way in, but the outcome is stored only when the inner evaluation
// returns, so gInner lists the deepest one first. A refused evaluation never calls nest again, and
// that ends the recursion.
JSValueRef nest(JSContextRef context, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
  gDeepest = std::max(gDeepest, gNesting->depth());
  gInner.push_back(gNesting->evaluate(std::string_view("nest()"), {"Total", "AA/C"}).outcome);
  return JSValueMakeUndefined(context);
}

TEST_F(ScriptContextTest, NestedEvaluationsStopAtTheBound) {
  // The callback reaches the context through this global, so it has to be set before the first
  // script runs.
  gNesting = context.get();
  gDeepest = 0;
  gInner.clear();
  JSStringRef name = JSStringCreateWithUTF8CString("nest");
  JSObjectSetProperty(context->context(), context->global(), name,
                      JSObjectMakeFunctionWithCallback(context->context(), name, nest), 0, nullptr);
  // The engine keeps its own reference to the name, so the one created here is given back.
  JSStringRelease(name);

  const Evaluation outer = context->evaluate(std::string_view("nest(); 'done'"), {"Total", "AA/C"});
  EXPECT_EQ(outer.outcome, Outcome::Completed);
  // The outer script runs at depth 1. With the bound of 32 that the log names, the 32nd nest call
  // sees depth 32 and its own evaluation is refused.
  EXPECT_EQ(gDeepest, ScriptContext::kMaxNesting);
  // Stops here if nothing was recorded, because front() and begin() + 1 need at least one element.
  ASSERT_FALSE(gInner.empty());
  EXPECT_EQ(gInner.front(), Outcome::Refused);  // the deepest call returns first
  EXPECT_TRUE(std::all_of(gInner.begin() + 1, gInner.end(), [](Outcome o) { return o == Outcome::Completed; }));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("nested more than 32 deep"), std::string::npos) << log[0];
  EXPECT_EQ(context->depth(), 0);
  EXPECT_EQ(run("'usable'"), "usable");
  gNesting = nullptr;
}

// The engine's library is opened by the first context. Where it cannot be (not installed, or a file
// of that name without the engine's entry points), no context is made, nothing crashes and the
// reason is said once; the forms then work without scripts. Each case runs in a process of its own,
// which has not opened the library yet.
TEST(ScriptEngineLibraryTest, WithoutTheEngineNoContextIsMadeAndTheReasonIsSaid) {
  // The threadsafe style starts the test program afresh for each child. A plain fork would inherit
  // an engine library opened by an earlier test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* library;
    const char* said;
  } cases[] = {
      {"libmira-no-such-engine.so.0", "the script engine cannot be loaded \\(.*libmira-no-such-engine\\.so\\.0.*\\); "
                                      "form scripts stay off"},
      {"libz.so.1", "the script engine cannot be loaded \\(libz\\.so\\.1 has no entry point JS[A-Za-z]+\\); "
                    "form scripts stay off"},
  };
  for (const auto& c : cases) {
    // The child exits with 0 only if both attempts gave no context and opening the library failed
    // with a reason. The expected text is a regular expression matched against the child's error
    // output, hence the escaped dots and brackets. The second case names a real library that loads
    // but has none of the engine's functions.
    EXPECT_EXIT(
        {
          UseEngineLibraryNamed(c.library);
          const bool none = ScriptContext::create() == nullptr && ScriptContext::create() == nullptr;
          std::string why;
          const bool opened = OpenEngineLibrary(&why);
          // Out without the exit handlers, whose leak check would see the test framework's blocks.
          std::_Exit(none && !opened && !why.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), c.said)
        << c.library;
  }
}

}  // namespace
}  // namespace mira::js
