/*
 * JavaScriptCore values and the runtime's vqt and zq values are converted into each other and
 * compared after each crossing. The fixture gives each test a context of its own with two native
 * functions, take and takeArray, which convert their first argument, note the result in a
 * file-level variable and hand a rebuilt value back to the script. A conversion can thus be
 * watched from both sides: in C++ by direct calls or that variable, and in the script by the
 * returned value or the caught exception. Runtime values are compared as text made by describe, so
 * that an expected result names kinds as well as contents.
 */
#include "platform/js/Values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/js/ScriptContext.h"
#include "zq/BasicStructs.h"
#include "zq/String.h"

namespace mira::js {
namespace {

// What the native function last received, as the bridge converted it.
std::optional<std::u16string> gReceived;
bool gThrew = false;

JSValueRef take(JSContextRef context, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[],
                JSValueRef* exception) {
  // Without an argument the conversion is skipped, as arguments[0] would lie past the end of the
  // list. When a conversion is refused, what it leaves in the exception slot is thrown in the
  // calling script by JavaScriptCore.
  gReceived = count ? toUTF16(context, arguments[0], exception) : std::nullopt;
  gThrew = exception && *exception;
  // The string is built anew from the received units, so one call crosses both ways: a script that
  // reads take(x).length measures what survived the round trip.
  return gReceived ? makeString(context, *gReceived, exception) : JSValueMakeUndefined(context);
}

std::optional<size_t> gLength;
JSValueRef takeArray(JSContextRef context, JSObjectRef, JSObjectRef, size_t, const JSValueRef arguments[],
                     JSValueRef* exception) {
  // Reading the elements can run script code, such as a getter, and what that throws has to end up
  // in the exception slot. The list lives until this function returns, so makeArray can still use
  // it below.
  std::optional<ProtectedValues> values = toArray(context, arguments[0], exception);
  gLength = values ? std::optional<size_t>(values->size()) : std::nullopt;
  return values ? makeArray(context, values->values(), exception) : JSValueMakeUndefined(context);
}

// A runtime value written out with its kinds: null, i5 (small integer), d1.5 ("double"), "text"
// (UTF-8, bytes other than printable ASCII as \xNN), u"text" (UTF-16, units other than printable
// ASCII as \uNNNN), [a,b] (tuple); anything else as ?.
std::string describe(const vqt::Value& v) {
  // The longest pieces fit easily: a double such as d-1.79769e+308 takes 14 characters, an escaped
  // byte 4 and an escaped unit 6.
  char buf[32];
  if (v.isNull()) return "null";
  if (v.isInt()) return "i" + std::to_string(v.toInt());
  if (v.isStruct(vqt::kDoubleDescriptor)) {
    // %g keeps six significant digits, so 2147483648 reads as d2.14748e+09, and doubles that
    // differ only further on look alike.
    std::snprintf(buf, sizeof buf, "d%g", v.toDouble());
    // Negative zero compares equal to 0, so the sign bit is what tells the two apart.
    return std::signbit(v.toDouble()) && v.toDouble() == 0 ? "d-0" : buf;
  }
  if (v.isString()) {
    std::string out = "\"";
    // The bytes are taken as unsigned, or 0xF0 would count as negative and be printed
    // sign-extended as FFFFFFF0.
    for (unsigned char c : vqt::String::cast(v).view()) {
      if (c >= 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
      } else {
        std::snprintf(buf, sizeof buf, "\\x%02X", c);
        out += buf;
      }
    }
    return out + "\"";
  }
  if (v.isUTF16String()) {
    const vqt::UTF16String u = vqt::UTF16String::cast(v);
    std::string out = "u\"";
    for (size_t i = 0; i < u.length(); ++i) {
      if (u.data()[i] >= 0x20 && u.data()[i] < 0x7F) {
        out += static_cast<char>(u.data()[i]);
      } else {
        std::snprintf(buf, sizeof buf, "\\u%04X", u.data()[i]);
        out += buf;
      }
    }
    return out + "\"";
  }
  if (v.isTuple()) {
    const vqt::Tuple t = vqt::Tuple::cast(v);
    std::string out = "[";
    for (size_t i = 0; i < t.size(); ++i) {
      // The length is looked at before each element, so the text can pass 200 by one element, and
      // a nested tuple applies the same limit to its own text.
      if (out.size() > 200) return out + ",...]";  // enough to tell values apart in a failure
      out += (i ? "," : "") + describe(t.get(i));
    }
    return out + "]";
  }
  return "?";
}

// Globals that a script leaves behind, such as given, a or g, end with the test's context, but the
// rows of one table share them.
class ValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context = ScriptContext::create(5.0);
    // A fatal failure in SetUp also keeps the test body from running, so no test goes on with a
    // null context.
    ASSERT_NE(context, nullptr);
    context->setLogSink([this](const std::string& line) { log = line; });
    define("take", take);
    define("takeArray", takeArray);
  }
  void define(const char* name, JSObjectCallAsFunctionCallback fn) {
    JSStringRef key = JSStringCreateWithUTF8CString(name);
    JSObjectSetProperty(ctx(), context->global(), key, JSObjectMakeFunctionWithCallback(ctx(), key, fn), 0, nullptr);
    // Creating the string handed over one reference, which is given back here; the property and
    // the function no longer need it.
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
    // As a property of the global object the value is both visible to the script and kept from
    // garbage collection until the next row overwrites it.
    JSObjectSetProperty(ctx(), context->global(), key, value, 0, nullptr);
    JSStringRelease(key);
    const Evaluation e = context->evaluate(
        std::string_view("var out = ''; for (var i = 0; i < given.length; i++) out += String.fromCharCode(given.charCodeAt(i)); take(out)"),
        {});
    ASSERT_EQ(e.outcome, Outcome::Completed) << e.message;
    ASSERT_TRUE(gReceived.has_value());
    EXPECT_EQ(*gReceived, c.units);
    // The line above checks only the way from the script into take; this one also covers the
    // string that take built and the script returned.
    EXPECT_EQ(toUTF16(ctx(), e.value, nullptr), c.units);
  }
}

TEST_F(ValuesTest, ReaderStringsKeepNulAndTurnLoneSurrogatesIntoQuestionMarks) {
  JSValueRef exception = nullptr;
  const zq::String withNul("a\0b", 3);
  JSValueRef value = makeString(ctx(), withNul, &exception);
  EXPECT_EQ(toUTF16(ctx(), value, nullptr), std::u16string(u"a\0b", 3));
  EXPECT_TRUE(toString(ctx(), value, nullptr) == withNul);

  // The four UTF-8 bytes stand for one character, which a script holds as the two units D83D DE00,
  // so the length changes on the way out and back.
  const zq::String emoji("\xF0\x9F\x98\x80");
  EXPECT_EQ(toUTF16(ctx(), makeString(ctx(), emoji, nullptr), nullptr), u"\U0001F600");
  EXPECT_TRUE(toString(ctx(), makeString(ctx(), emoji, nullptr), nullptr) == emoji);

  // toUTF16 can return such a unit as it is, but toString has to produce UTF-8, where a surrogate
  // on its own has no form; one lone unit becomes one question mark.
  JSValueRef lone = makeString(ctx(), std::u16string{u'a', char16_t(0xD800)}, nullptr);
  EXPECT_TRUE(toString(ctx(), lone, nullptr) == zq::String("a?"));
  // A default-made string must come back as a present, empty text: a missing optional would
  // compare unequal here.
  EXPECT_TRUE(toString(ctx(), makeString(ctx(), zq::String(), nullptr), nullptr) == zq::String(""));
}

TEST_F(ValuesTest, OversizedValuesAreRefusedWithAnExceptionInTheScript) {
  // The limits come from the header's constants and are spliced into the scripts, so the rows stay
  // on the exact edge if a limit changes: the limit itself passes and one more raises RangeError.
  const std::string maxUnits = std::to_string(kMaxStringUnits);
  const std::string maxLength = std::to_string(kMaxArrayLength);
  struct Case {
    std::string script;
    std::string expected;  // the script's own answer
  };
  // 4294967295 is the greatest length a script array can have, and that array holds no elements,
  // so the row ends in reasonable time only if the length is judged before the elements are read.
  // A hole counts as an element, which gives [1, , 'x'] its length of 3. What a getter throws must
  // reach the script with its own message.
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
    // The refusals are caught inside the scripts, so even those runs complete; another outcome
    // means that something escaped the try.
    ASSERT_EQ(e.outcome, Outcome::Completed) << e.message;
    std::optional<zq::String> answer = toString(ctx(), e.value, nullptr);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(std::string(answer->toVqtString().view()), c.expected);
  }

  // Given from the reader's side: refused the same way, the exception's slot filled.
  JSValueRef exception = nullptr;
  EXPECT_EQ(makeString(ctx(), std::u16string(kMaxStringUnits + 1, u'x'), &exception), nullptr);
  EXPECT_NE(exception, nullptr);
  // The slot is cleared, or the last check would pass on the exception that makeString left.
  exception = nullptr;
  // The elements are the script's null, not null pointers, so the length is all that is wrong with
  // this list.
  std::vector<JSValueRef> many(kMaxArrayLength + 1, JSValueMakeNull(ctx()));
  EXPECT_EQ(makeArray(ctx(), many, &exception), nullptr);
  EXPECT_NE(exception, nullptr);
}

// An empty answer has two meanings, told apart by the exception slot: it stays null for something
// that is not an array, and is filled for an array that is refused or fails while being read.
TEST_F(ValuesTest, NonArraysAreNotArrays) {
  // The object literal needs its parentheses, as a leading brace would be parsed as a block.
  for (const char* script : {"'abc'", "({length: 2, 0: 'a', 1: 'b'})", "null", "5"}) {
    const Evaluation e = context->evaluate(std::string_view(script), {});
    JSValueRef exception = nullptr;
    EXPECT_FALSE(toArray(ctx(), e.value, &exception).has_value()) << script;
    EXPECT_EQ(exception, nullptr) << script;
  }
}

TEST_F(ValuesTest, ScriptValuesBecomeRuntimeValuesOfTheirKind) {
  // One such string is within the limit but two exceed it together: were the limit 1000, 501 units
  // would pass and 1002 would not. So [s, s] is refused for its total.
  const std::string half = std::to_string(kMaxStringUnits / 2 + 1);
  // 31 brackets around [1] make 32 nested arrays, the deepest that are accepted; deep33 adds the
  // one that is too many.
  const std::string deep32 = std::string(31, '[') + "[1]" + std::string(31, ']');
  const std::string deep33 = "[" + deep32 + "]";
  struct Case {
    std::string script;
    std::string expected;  // described, or the name of the error the script is given
  };
  // Whole numbers that fit 32 bits become small integers; 2147483648 is one too large and becomes
  // a double, as does -0, which an integer cannot express. Text becomes UTF-8 unless it holds a
  // lone surrogate. Undefined and holes in arrays turn into null, and one unsuitable element
  // refuses the whole array.
  const Case cases[] = {
      {"undefined", "null"},
      {"null", "null"},
      {"true", "i1"},
      {"false", "i0"},
      {"42", "i42"},
      {"-2147483648", "i-2147483648"},
      {"2147483648", "d2.14748e+09"},
      {"1.5", "d1.5"},
      {"-0", "d-0"},
      {"NaN", "dnan"},
      {"2.5 % null", "dnan"},  // a NaN with its sign bit set on this machine
      {"'abc'", "\"abc\""},
      {"'a\\0b'", "\"a\\x00b\""},
      {"'\\uD83D\\uDE00'", "\"\\xF0\\x9F\\x98\\x80\""},
      {"'x\\uD800'", "u\"x\\uD800\""},
      {"'\\uDE00\\uD83D'", "u\"\\uDE00\\uD83D\""},
      {"[1, 'a', [2.5, null], , true]", "[i1,\"a\",[d2.5,null],null,i1]"},
      {"[]", "[]"},
      {deep32, std::string(31, '[') + "[i1]" + std::string(31, ']')},
      // Refused.
      {"({})", "TypeError"},
      {"(function () {})", "TypeError"},
      {"Symbol('s')", "TypeError"},
      {"[1, {}]", "TypeError"},
      {"var a = [1]; a.push(a); a", "RangeError"},
      {deep33, "RangeError"},
      {"var s = 'x'.repeat(" + half + "); [s, s]", "RangeError"},
      {"var e = new Array(60000).fill(0); [e, e]", "RangeError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script.substr(0, 60));
    const Evaluation e = context->evaluate(std::string_view(c.script), {});
    ASSERT_EQ(e.outcome, Outcome::Completed) << e.message;
    JSValueRef exception = nullptr;
    std::optional<vqt::Value> value = toValue(ctx(), e.value, &exception);
    if (value) {
      EXPECT_EQ(exception, nullptr);
      EXPECT_EQ(describe(*value), c.expected);
      // And back into the script: the same value again.
      JSValueRef back = makeValue(ctx(), *value, &exception);
      // The second crossing is held against the same description and not against the script's
      // value, because by now true has become 1 and undefined null.
      ASSERT_NE(back, nullptr);
      std::optional<vqt::Value> again = toValue(ctx(), back, nullptr);
      ASSERT_TRUE(again.has_value());
      EXPECT_EQ(describe(*again), c.expected);
    } else {
      ASSERT_NE(exception, nullptr);
      // The exception is a script error object; its name is inherited from the prototype, and
      // JSObjectGetProperty looks there too.
      JSObjectRef error = JSValueToObject(ctx(), exception, nullptr);
      JSStringRef name = JSStringCreateWithUTF8CString("name");
      EXPECT_EQ(toUTF16(ctx(), JSObjectGetProperty(ctx(), error, name, nullptr), nullptr),
                std::u16string(c.expected.begin(), c.expected.end()));
      JSStringRelease(name);
    }
  }
}

TEST_F(ValuesTest, RuntimeValuesReachScriptsAsData) {
  vqt::Tuple nested = vqt::Tuple::create({vqt::Value::fromInt(1), vqt::String("a"), vqt::Tuple::create({vqt::Value()})});
  const vqt::UTF16Unit lone[] = {'x', 0xD800};
  struct Case {
    const char* name;
    vqt::Value value;
    std::string seen;  // typeof, then JSON, as the script sees the value; or the error's name
  };
  // 1 << 40 is beyond 32 bits but below 2^53, so a script number holds it exactly. In scripts
  // typeof null is "object", and JSON.stringify writes a lone surrogate as an escape. Tokens and
  // rectangles have no script form, not even inside a tuple.
  const Case cases[] = {
      {"null", vqt::Value(), "object null"},
      {"small integer", vqt::Value::fromInt(-5), "number -5"},
      {"float", vqt::Value::fromFloat(0.5f), "number 0.5"},
      {"int64", vqt::Value::fromInt64(int64_t{1} << 40), "number 1099511627776"},
      {"double", vqt::Value::fromDouble(1.25), "number 1.25"},
      {"string with NUL", vqt::String("a\0b", 3), "string \"a\\u0000b\""},
      {"UTF-8 emoji", vqt::String("\xF0\x9F\x98\x80"), "string \"\U0001F600\""},
      {"UTF-16 with a lone surrogate", vqt::UTF16String(lone, 2), "string \"x\\ud800\""},
      {"tuple", nested, "object [1,\"a\",[null]]"},
      {"token", vqt::newToken(), "TypeError"},
      {"rectangle in a tuple", vqt::Tuple::create({vqt::IntRectStruct::create(0, 0, 1, 1)}), "TypeError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JSValueRef exception = nullptr;
    JSValueRef made = makeValue(ctx(), c.value, &exception);
    std::u16string seen;
    if (made) {
      EXPECT_EQ(exception, nullptr);
      JSStringRef key = JSStringCreateWithUTF8CString("given");
      JSObjectSetProperty(ctx(), context->global(), key, made, 0, nullptr);
      JSStringRelease(key);
      const Evaluation e = context->evaluate(std::string_view("typeof given + ' ' + JSON.stringify(given)"), {});
      ASSERT_EQ(e.outcome, Outcome::Completed) << e.message;
      // An answer that cannot be read becomes empty text, which no row expects, so it shows as a
      // mismatch.
      seen = toUTF16(ctx(), e.value, nullptr).value_or(u"");
    } else {
      ASSERT_NE(exception, nullptr);
      JSStringRef name = JSStringCreateWithUTF8CString("name");
      seen = toUTF16(ctx(), JSObjectGetProperty(ctx(), JSValueToObject(ctx(), exception, nullptr), name, nullptr), nullptr)
                 .value_or(u"");
      JSStringRelease(name);
    }
    // The expected text is UTF-8 and is turned into UTF-16 for the comparison, so the emoji is
    // compared as its surrogate pair.
    const vqt::UTF16String expected(c.seen.c_str(), c.seen.size());
    EXPECT_EQ(seen, std::u16string(reinterpret_cast<const char16_t*>(expected.data()), expected.length()));
  }

  // Too deep a tuple is refused, not followed.
  vqt::Value deep = vqt::Value::fromInt(0);
  // Counting from 0 up to and including the limit wraps the integer once more than allowed: a
  // limit of 32 would give 33 tuples.
  for (int i = 0; i <= kMaxValueDepth; ++i) deep = vqt::Tuple::create({deep});
  JSValueRef exception = nullptr;
  EXPECT_EQ(makeValue(ctx(), deep, &exception), nullptr);
  EXPECT_NE(exception, nullptr);
}

}  // namespace
}  // namespace mira::js
