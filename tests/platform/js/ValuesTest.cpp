#include "platform/js/Values.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/js/ScriptContext.h"

namespace mira::js {
namespace {

// What the native function last received, as the bridge converted it.
std::optional<std::u16string> gReceived;
bool gThrew = false;

JSValueRef take(JSContextRef context, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[],
                JSValueRef* exception) {
  gReceived = count ? toUTF16(context, arguments[0], exception) : std::nullopt;
  gThrew = exception && *exception;
  return gReceived ? makeString(context, *gReceived, exception) : JSValueMakeUndefined(context);
}

std::optional<size_t> gLength;
JSValueRef takeArray(JSContextRef context, JSObjectRef, JSObjectRef, size_t, const JSValueRef arguments[],
                     JSValueRef* exception) {
  std::optional<ProtectedValues> values = toArray(context, arguments[0], exception);
  gLength = values ? std::optional<size_t>(values->size()) : std::nullopt;
  return values ? makeArray(context, values->values(), exception) : JSValueMakeUndefined(context);
}

class ValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context = ScriptContext::create(5.0);
    ASSERT_NE(context, nullptr);
    context->setLogSink([this](const std::string& line) { log = line; });
    define("take", take);
    define("takeArray", takeArray);
  }
  void define(const char* name, JSObjectCallAsFunctionCallback fn) {
    JSStringRef key = JSStringCreateWithUTF8CString(name);
    JSObjectSetProperty(ctx(), context->global(), key, JSObjectMakeFunctionWithCallback(ctx(), key, fn), 0, nullptr);
    JSStringRelease(key);
  }
  JSContextRef ctx() const { return context->context(); }

  std::unique_ptr<ScriptContext> context;
  std::string log;
};

TEST_F(ValuesTest, StringsRoundTripUnitForUnit) {
  struct Case {
    const char* name;
    std::u16string units;
  };
  const Case cases[] = {
      {"empty", u""},
      {"plain", u"Alice"},
      {"NUL inside", std::u16string(u"a\0b", 3)},
      {"only NUL", std::u16string(1, u'\0')},
      {"lone high surrogate", std::u16string{u'x', char16_t(0xD83D), u'y'}},
      {"lone low surrogate at the end", std::u16string{u'x', char16_t(0xDE00)}},
      {"low before high", std::u16string{char16_t(0xDC00), char16_t(0xD800)}},
      {"emoji", u"\U0001F600 ok"},
      {"right-to-left and combining", u"\u05E9\u05DC\u05D5\u05DD e\u0301"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Out to the script and back through a script function that copies it character by character.
    JSValueRef exception = nullptr;
    JSValueRef value = makeString(ctx(), c.units, &exception);
    ASSERT_NE(value, nullptr);
    JSStringRef key = JSStringCreateWithUTF8CString("given");
    JSObjectSetProperty(ctx(), context->global(), key, value, 0, nullptr);
    JSStringRelease(key);
    const Evaluation e = context->evaluate(
        std::string_view("var out = ''; for (var i = 0; i < given.length; i++) out += String.fromCharCode(given.charCodeAt(i)); take(out)"),
        {});
    ASSERT_EQ(e.outcome, Outcome::Completed) << e.message;
    ASSERT_TRUE(gReceived.has_value());
    EXPECT_EQ(*gReceived, c.units);
    EXPECT_EQ(toUTF16(ctx(), e.value, nullptr), c.units);
  }
}

TEST_F(ValuesTest, ReaderStringsKeepNulAndTurnLoneSurrogatesIntoQuestionMarks) {
  JSValueRef exception = nullptr;
  const zq::String withNul("a\0b", 3);
  JSValueRef value = makeString(ctx(), withNul, &exception);
  EXPECT_EQ(toUTF16(ctx(), value, nullptr), std::u16string(u"a\0b", 3));
  EXPECT_TRUE(toString(ctx(), value, nullptr) == withNul);

  const zq::String emoji("\xF0\x9F\x98\x80");
  EXPECT_EQ(toUTF16(ctx(), makeString(ctx(), emoji, nullptr), nullptr), u"\U0001F600");
  EXPECT_TRUE(toString(ctx(), makeString(ctx(), emoji, nullptr), nullptr) == emoji);

  JSValueRef lone = makeString(ctx(), std::u16string{u'a', char16_t(0xD800)}, nullptr);
  EXPECT_TRUE(toString(ctx(), lone, nullptr) == zq::String("a?"));
  EXPECT_TRUE(toString(ctx(), makeString(ctx(), zq::String(), nullptr), nullptr) == zq::String(""));
}

TEST_F(ValuesTest, OversizedValuesAreRefusedWithAnExceptionInTheScript) {
  const std::string maxUnits = std::to_string(kMaxStringUnits);
  const std::string maxLength = std::to_string(kMaxArrayLength);
  struct Case {
    std::string script;
    std::string expected;  // the script's own answer
  };
  const Case cases[] = {
      {"take('x'.repeat(" + maxUnits + ")).length", maxUnits},
      {"try { take('x'.repeat(" + maxUnits + " + 1)); 'taken' } catch (e) { e.name }", "RangeError"},
      {"takeArray(new Array(" + maxLength + ").fill(1)).length", maxLength},
      {"try { takeArray(new Array(" + maxLength + " + 1).fill(1)); 'taken' } catch (e) { e.name }", "RangeError"},
      {"var a = []; a.length = 4294967295; try { takeArray(a); 'taken' } catch (e) { e.name }", "RangeError"},
      {"takeArray([1, , 'x']).length", "3"},
      {"var g = [1, 2]; Object.defineProperty(g, 1, { get() { throw new Error('getter') } });"
       " try { takeArray(g); 'taken' } catch (e) { e.message }",
       "getter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script.substr(0, 60));
    const Evaluation e = context->evaluate(std::string_view(c.script), {});
    ASSERT_EQ(e.outcome, Outcome::Completed) << e.message;
    std::optional<zq::String> answer = toString(ctx(), e.value, nullptr);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(std::string(answer->toVqtString().view()), c.expected);
  }

  // Given from the reader's side: refused the same way, the exception's slot filled.
  JSValueRef exception = nullptr;
  EXPECT_EQ(makeString(ctx(), std::u16string(kMaxStringUnits + 1, u'x'), &exception), nullptr);
  EXPECT_NE(exception, nullptr);
  exception = nullptr;
  std::vector<JSValueRef> many(kMaxArrayLength + 1, JSValueMakeNull(ctx()));
  EXPECT_EQ(makeArray(ctx(), many, &exception), nullptr);
  EXPECT_NE(exception, nullptr);
}

TEST_F(ValuesTest, NonArraysAreNotArrays) {
  for (const char* script : {"'abc'", "({length: 2, 0: 'a', 1: 'b'})", "null", "5"}) {
    const Evaluation e = context->evaluate(std::string_view(script), {});
    JSValueRef exception = nullptr;
    EXPECT_FALSE(toArray(ctx(), e.value, &exception).has_value()) << script;
    EXPECT_EQ(exception, nullptr) << script;
  }
}

}  // namespace
}  // namespace mira::js
