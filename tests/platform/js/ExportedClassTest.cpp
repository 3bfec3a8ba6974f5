/*
 * Exposes a small native counter to scripts and checks both directions of the link between them.
 * Script calls pass through callbacks that fetch the native object from the script object, while
 * the shared pointer held by each script object decides how long the native one lives. The tests
 * look at the same counter from script and from C++, then drop the context and expect nothing to
 * be left.
 */
#include "platform/js/ExportedClass.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/js/ScriptContext.h"
#include "platform/js/Values.h"

namespace mira::js {
namespace {

struct Counter {
  double count = 0;
};

// Declared ahead because the callbacks need the class to find their data, and the class needs the
// callbacks for its tables.
ExportedClass& counterClass();

JSValueRef getCount(JSContextRef context, JSObjectRef self, JSStringRef, JSValueRef*) {
  auto counter = counterClass().dataOf<Counter>(context, self);
  return counter ? JSValueMakeNumber(context, counter->count) : JSValueMakeUndefined(context);
}

JSValueRef increment(JSContextRef context, JSObjectRef, JSObjectRef self, size_t, const JSValueRef[], JSValueRef*) {
  // dataOf answers empty when self carries no Counter, as when a script calls the method on
  // another object; that case must be caught before the dereference.
  auto counter = counterClass().dataOf<Counter>(context, self);
  if (!counter) return JSValueMakeUndefined(context);
  return JSValueMakeNumber(context, ++counter->count);
}

ExportedClass& counterClass() {
  // The tables are static so that they last as long as the class built on them.
  static const ExportedProperty properties[] = {{"count", getCount, nullptr}};
  static const ExportedMethod methods[] = {{"increment", increment}};
  static ExportedClass made("Counter", properties, methods);
  return made;
}

std::string answer(ScriptContext& context, const char* script) {
  const Evaluation e = context.evaluate(std::string_view(script), {});
  if (e.outcome != Outcome::Completed) return "<" + e.message + ">";
  return std::string(toString(context.context(), e.value, nullptr)->toVqtString().view());
}

TEST(ExportedClassTest, ScriptsReachTheTablesMembersAndCannotReplaceThem) {
  auto context = ScriptContext::create();
  ASSERT_NE(context, nullptr);
  context->setLogSink([](const std::string&) {});
  auto counter = std::make_shared<Counter>();
  context->install("counter", counterClass().make(context->context(), counter));

  EXPECT_EQ(answer(*context, "counter.increment(); counter.increment()"), "2");
  EXPECT_EQ(counter->count, 2);
  // Outside strict mode a refused write or delete raises no exception, so the script runs on and
  // the final read shows that nothing changed.
  EXPECT_EQ(answer(*context, "counter.count = 9; delete counter.count; counter.count"), "2");
  // A method taken to another object finds no data there and answers nothing.
  EXPECT_EQ(answer(*context, "String(counter.increment.call({}))"), "undefined");
  // An object created from counter inherits increment but has no native data of its own, so the
  // call gives undefined and the count stays 2.
  EXPECT_EQ(answer(*context, "String(Object.getOwnPropertyDescriptor(Object.getPrototypeOf(counter), 'count') "
                             "? 'x' : counter.increment.call(Object.create(counter)))"),
            "undefined");
  EXPECT_EQ(counter->count, 2);
}

TEST(ExportedClassTest, TheNativeObjectIsReleasedWhenItsScriptObjectsAre) {
  // The count covers the whole process, so it is compared with its starting value, not with zero.
  const long before = ExportedClass::liveObjects();
  std::weak_ptr<Counter> watched;
  {
    auto context = ScriptContext::create();
    ASSERT_NE(context, nullptr);
    auto counter = std::make_shared<Counter>();
    watched = counter;
    // The script keeps three handles on the one counter; the reader drops its own reference.
    context->install("counter", counterClass().make(context->context(), counter));
    JSStringRef key = JSStringCreateWithUTF8CString("kept");
    // Each make call adds a separate script object for the same counter; stored at global indexes
    // 0 and 1, these two plus the installed one make 3.
    for (int i = 0; i < 2; ++i) {
      JSObjectRef again = counterClass().make(context->context(), counter);
      JSObjectSetPropertyAtIndex(context->context(), context->global(), i, again, nullptr);
    }
    JSStringRelease(key);
    counter.reset();
    EXPECT_FALSE(watched.expired());
    EXPECT_EQ(ExportedClass::liveObjects(), before + 3);
  }
  // The context is released and collected: every script object is finalized.
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(ExportedClass::liveObjects(), before);
}

}  // namespace
}  // namespace mira::js
