/*
 * Checks StringBuffer, a window over a string or buffer that shares its source until a write, and
 * then the functions that format and parse numbers. Comparing the word of a source tells whether a
 * block was shared or replaced, while comparing views checks the text alone. Many tests keep a
 * second holder of the source to prove that a write leaves it unchanged. The parsers return a
 * pointer to where they stopped, so the tests subtract the start of the text to get the count of
 * consumed bytes.
 */
#include "zq/StringBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "zq/Buffer.h"
#include "zq/String.h"

namespace vqt {
namespace {

// Length of the whole source string, including room not yet used, as opposed to the length of the
// window.
size_t sourceSize(const StringBuffer& b) { return String::cast(b.source()).length(); }

TEST(StringBuffer, WindowOverAWholeStringGivesThatStringBackUntilWritten) {
  const String s("hello");
  StringBuffer b(s);
  EXPECT_EQ(b.toString().word(), s.word());
  b.append('!');
  const String t = b.toString();
  EXPECT_NE(t.word(), s.word());
  EXPECT_EQ(t.view(), "hello!");
  EXPECT_EQ(s.view(), "hello") << "the other holder's string is unchanged";
}

// The 65th byte does not fit in 64, so the new source gets 65 + 65 / 2 = 97 bytes.
TEST(StringBuffer, PrivateStringGrowsByHalfOfTheRequestedLength) {
  StringBuffer b(64);
  const Word first = b.source().word();
  for (int i = 0; i < 64; ++i) b.append('x');
  EXPECT_EQ(b.source().word(), first) << "64 bytes fit in place";
  b.append('y');
  EXPECT_NE(b.source().word(), first);
  EXPECT_EQ(sourceSize(b), 97u);
  EXPECT_EQ(b.toString().view(), std::string(64, 'x') + "y");
}

TEST(StringBuffer, AppendsOfEveryKind) {
  StringBuffer b(4);
  // A null Value and a null String both append the four letters "null", which gives the "nullnull"
  // at the start of the result.
  b.append(Value());
  b.append(String());
  b.append(Value::fromInt(-5));
  b.append("ab");
  b.append("cdef", 2);
  b.appendInt(42);
  b.appendFloat(0.5f);
  b.append(StringBuffer(String("[sb]")));
  // The cast selects the overload for a general Value, which must append the text of the window
  // just as the StringBuffer overload does.
  b.append(static_cast<const Value&>(StringBuffer(String("{v}"))));
  EXPECT_EQ(b.toString().view(), "nullnull-5abcd420.5[sb]{v}");
}

TEST(StringBuffer, AppendingItsOwnBytesCopiesThemBeforeTheSourceIsReplaced) {
  // The buffer holds its string alone, so growing frees it; the appended bytes lie inside it.
  StringBuffer b(4);
  b.append("abcd");
  // The four bytes are already full, so this append has to replace the source it is reading from.
  b.append(b);
  EXPECT_EQ(b.toString().view(), "abcdabcd");
  // Six bytes from position 2 of "abcdabcd" are "cdabcd".
  b.append(b.data() + 2, 6);
  EXPECT_EQ(b.toString().view(), "abcdabcdcdabcd");

  // A window over a buffer value that grows (and moves) while its own bytes are appended.
  Buffer bytes = Buffer::fromBytes("0123", 4);
  StringBuffer w(bytes, reinterpret_cast<const char*>(bytes.data()), 4);
  // Drops the test's own reference, leaving the window as the holder that keeps the bytes alive.
  bytes.reset();
  w.append(w);
  EXPECT_EQ(w.toString().view(), "01230123");
}

TEST(StringBuffer, WritesNeverChangeAnAtom) {
  const String atom = String::intern(std::string_view("zq-buffer-atom-text"));
  StringBuffer b{String(atom)};
  // Drop the caller's atom: the buffer is its only holder, yet its bytes are the atom's key.
  const Word atomWord = atom.word();
  String keep = atom;
  keep.reset();
  // Shortening to "zq-" leaves the atom's other bytes behind the window. Writing '!' in place
  // would turn its fourth byte from 'b' into '!', and a lookup by the old text would then fail, so
  // the write must go to a copy.
  b.setLength(3);
  b.append('!');
  EXPECT_EQ(String::findAtom("zq-buffer-atom-text").word(), atomWord);
  EXPECT_EQ(b.toString().view(), "zq-!");
}

TEST(StringBuffer, BufferSourceGrowsInPlaceAndStaysPinned) {
  Buffer bytes = Buffer::fromBytes("ab", 2);
  StringBuffer w(bytes, reinterpret_cast<const char*>(bytes.data()), 2);
  // The window pins the buffer as soon as it is built, since it points directly at the bytes.
  EXPECT_EQ(bytes.pinCount(), 1u);
  bytes.reset();
  w.append("cdefgh");
  const Buffer now = Buffer::cast(w.source());
  ASSERT_FALSE(now.isNull()) << "a growable buffer at its first byte stays the source";
  // Growing may move the bytes, but it must leave exactly one pin, neither losing it nor adding
  // another.
  EXPECT_EQ(now.pinCount(), 1u);
  EXPECT_EQ(w.view(), "abcdefgh");
  EXPECT_STREQ(w.c_str(), "abcdefgh");
  EXPECT_TRUE(String::cast(w.source()).isString()) << "c_str replaced the buffer source by its text";
}

TEST(StringBuffer, ReplaceInsertsDeletesAndReplaces) {
  // The range runs from start up to but not including end; equal values insert, and kEnd stands
  // for the end of the text.
  struct Case {
    const char* text;
    size_t start, end;
    const char* with;
    const char* want;
  } cases[] = {
      {"hello world", 5, 5, ",", "hello, world"},   // insert
      {"hello world", 5, 11, nullptr, "hello"},     // a null C string deletes
      {"hello world", 0, 5, "bye", "bye world"},    // shrink
      {"hello world", 6, kEnd, "there!", "hello there!"},
      {"abc", 1, 2, "XYZXYZ", "aXYZXYZc"},          // grow
  };
  for (const Case& c : cases) {
    // Held here as a second owner, so replace() has to work on a copy.
    const String source(c.text);
    StringBuffer b(source);
    b.replace(c.start, c.end, c.with);
    EXPECT_EQ(b.toString().view(), c.want) << c.text;
    EXPECT_EQ(source.view(), c.text) << "a shared source is copied, never changed";
  }
  StringBuffer self(String("abc"));
  // Inserting "abc" at 1 into itself gives a + abc + bc, which works only if the inserted bytes
  // are read before they are shifted or overwritten.
  self.replace(1, 1, self);
  EXPECT_EQ(self.toString().view(), "aabcbc");
}

TEST(StringBuffer, SearchesOnTheWindow) {
  // Results count from the start of the window, not of the source: the 'a' at source position 2 is
  // position 0 here.
  const StringBuffer b(String("xxabcabc-yy"), 2, 9);  // "abcabc-"
  EXPECT_EQ(b.view(), "abcabc-");
  EXPECT_TRUE(b.startsWith("abc"));
  EXPECT_FALSE(b.startsWith("abcabc-z"));
  EXPECT_EQ(b.indexOf("bc"), 1);
  EXPECT_EQ(b.indexOf("bc", 2), 4);
  EXPECT_EQ(b.indexOf("yy"), -1) << "bytes beyond the window are not searched";
  EXPECT_EQ(b.indexOf("a", 7), -1);
  // The end is exclusive, so the 'c' at 2 is outside the range 0 to 2.
  EXPECT_EQ(b.indexOf('c', 0, 2), -1);
  EXPECT_EQ(b.indexOf('c', 0, kEnd), 2);
  EXPECT_EQ(b.indexOfAny("-c"), 2);
  EXPECT_EQ(b.indexOfAny(""), -1);
  EXPECT_EQ(b.lastIndexOf("abc"), 3);
  // A match must lie wholly before the end: the one at 3 would need 3 + 3 = 6, so the one at 0 is
  // found.
  EXPECT_EQ(b.lastIndexOf("abc", 5), 0);
  EXPECT_EQ(b.lastIndexOf('a', kEnd, 1), 3);
  // The second argument is an exclusive end and the third the lowest allowed position. The 'a' at
  // 3 is cut off by the end and the one at 0 by the lower bound.
  EXPECT_EQ(b.lastIndexOf('a', 3, 1), -1);
  EXPECT_EQ(b.lastIndexOf('a', 2, 9), -1) << "lower at or past the length";
  EXPECT_EQ(b.lastIndexOf(StringBuffer(String("bc")), kEnd, 0), 4);
  EXPECT_EQ(b.lastIndexOf(StringBuffer(String("bc")), kEnd, 5), -1);
  EXPECT_EQ(b.lastIndexOfAny("ab", kEnd, 0), 4);
  EXPECT_EQ(b.lastIndexOfAny("", kEnd, 0), -1);
  EXPECT_EQ(StringBuffer(String("")).lastIndexOf("a"), -1);
}

TEST(StringBuffer, SlicesShareTheSourceAndKeepUTF8Characters) {
  // Six bytes: a at 0, é at 1 and 2, z at 3, space at 4, tab at 5. Positions in the calls below
  // are byte positions.
  const String s("a\xC3\xA9z \t");  // a, é, z, space, tab
  const StringBuffer b(s);
  const StringBuffer sub = b.substring(2, 3);  // both ends inside é move forward
  EXPECT_EQ(sub.source().word(), s.word());
  EXPECT_EQ(sub.view(), "") << "start moves to 3, end to 3";
  EXPECT_EQ(b.substring(1, 3).view(), "\xC3\xA9");
  EXPECT_EQ(b.substring(3).view(), "z \t");
  EXPECT_EQ(b.substring(9).view(), "");
  EXPECT_EQ(b.nextCharStart(2), 3u);
  // A position past the end is brought back to the length, 6.
  EXPECT_EQ(b.nextCharStart(9), 6u);
  EXPECT_EQ(b.trim().view(), "a\xC3\xA9z");
  EXPECT_EQ(StringBuffer(String(" \t\r\n\v\f")).trim().view(), "");
  EXPECT_EQ(StringBuffer(String("  x  ")).trim().view(), "x");
}

TEST(StringBuffer, CStrEndsTheWindow) {
  const String s("abcdef");
  StringBuffer w(s, 1, 3);
  // The byte after "bc" is the 'd' of the shared string. A terminator cannot be written there, so
  // the text has to move to a copy.
  EXPECT_STREQ(w.c_str(), "bc");
  EXPECT_EQ(s.view(), "abcdef");
  StringBuffer tail(s, 2);
  EXPECT_EQ(tail.c_str(), s.c_str() + 2) << "a window to the end is already terminated";
}

TEST(StringBuffer, ConcatenateAndTheStructKind) {
  EXPECT_EQ(concatenate("a=", String("1")).toString().view(), "a=1");
  EXPECT_EQ(concatenate("a=", String()).toString().view(), "a=null");
  EXPECT_EQ(concatenate(String("x"), "yz").toString().view(), "xyz");

  const StringBuffer b(String("text"), 1, 3);
  EXPECT_EQ(Value::toString(b).view(), "ex");
  // The copied block must keep the window's bounds as well as its source; otherwise the view would
  // be "text" instead of "ex".
  const Value copy = Value::copyBlock(b);
  EXPECT_EQ(StringBuffer::cast(copy).view(), "ex");
  // Casting a value of another kind gives a null StringBuffer, not an error.
  EXPECT_TRUE(StringBuffer::cast(Value::fromInt(1)).isNull());
}

// Number texts.

std::string printed(const char* format, double d) {
  char text[128];
  std::snprintf(text, sizeof text, format, d);
  return text;
}

TEST(NumberText, FormatsWithTheCLibrary) {
  EXPECT_EQ(String::fromInt(-12).view(), "-12");
  // The magnitude of INT32_MIN does not fit in an int32_t, so plain negation before printing would
  // overflow.
  EXPECT_EQ(String::fromInt(INT32_MIN).view(), "-2147483648");
  EXPECT_EQ(String::fromInt64(-1).view(), "-1");
  EXPECT_EQ(String::fromInt64(INT64_MAX).view(), "9223372036854775807");
  EXPECT_EQ(String::fromDouble(0.1).view(), printed("%g", 0.1));
  EXPECT_EQ(String::fromDouble(1e300).view(), printed("%g", 1e300));
  EXPECT_EQ(String::fromFloat(0.1f).view(), printed("%g", static_cast<double>(0.1f)));
}

// Too large a number is clamped to the nearest limit while all its digits are still consumed.
// Without a digit nothing is consumed, not even the sign, and the result keeps its earlier value,
// 99. Both ways of bounding the text, an end pointer and the terminating NUL, must agree.
TEST(NumberText, ParseInt) {
  struct Case {
    const char* text;
    int32_t want;
    size_t consumed;
  } cases[] = {
      {"-12x", -12, 3},           {"+7", 7, 2},       {"-x", 99, 0}, {"+", 99, 0}, {"", 99, 0},
      {"2147483647", INT32_MAX, 10}, {"2147483648", INT32_MAX, 10}, {"-2147483648", INT32_MIN, 11},
      {"-99999999999999999999999", INT32_MIN, 24}, {"0042", 42, 4},
  };
  for (const Case& c : cases) {
    int32_t v = 99;
    const char* end = c.text + std::strlen(c.text);
    EXPECT_EQ(parseInt(c.text, &v, end) - c.text, static_cast<ptrdiff_t>(c.consumed)) << c.text;
    EXPECT_EQ(v, c.want) << c.text;
    int32_t w = 99;
    EXPECT_EQ(parseInt(c.text, &w, nullptr) - c.text, static_cast<ptrdiff_t>(c.consumed)) << c.text;
    EXPECT_EQ(w, c.want) << c.text;
  }
  int32_t v = 0;
  const char* digits = "12345";
  EXPECT_EQ(parseInt(digits, &v, digits + 2), digits + 2) << "end bounds the digits";
  EXPECT_EQ(v, 12);
}

TEST(NumberText, ParseNumber) {
  struct Case {
    const char* text;
    double want;
    size_t consumed;  // 0: answers begin
  } cases[] = {
      {"1.5e3", 1500, 5},  {".5", 0.5, 2},       {"5.", 5, 2},        {"-0.25", -0.25, 5},  {"2e", 2, 1},
      {"2e+", 2, 1},       {"2E-2x", 0.02, 4},   {".", 0, 0},         {"e5", 0, 0},         {"-", 0, 0},
      {"+.e1", 0, 0},      {"12 ", 12, 2},       {"1234567890.5", 1234567890.5, 12},
      {"0.000000000001", 1e-12, 14},           {"123456789012345678901234", 1.2345678901234568e23, 24},
      {"1e401", HUGE_VAL, 5}, {"1e-401", 0, 6},  {"0e999999999999", 0, 14},
      {"-1e99999999999999999", -HUGE_VAL, 20},
  };
  for (const Case& c : cases) {
    // The start value -7 is not a result of any row, so it shows whether a failed parse wrote to
    // v.
    double v = -7;
    const char* got = parseNumber(c.text, &v, nullptr);
    EXPECT_EQ(got - c.text, static_cast<ptrdiff_t>(c.consumed)) << c.text;
    if (c.consumed) {
      EXPECT_DOUBLE_EQ(v, c.want) << c.text;
    } else {
      EXPECT_EQ(v, -7) << c.text << ": the result is untouched";
    }
  }
  // A long run of zeros before a digit, and one after the point, stay finite and exact.
  const std::string zeros = std::string(500, '0') + "1." + std::string(500, '0') + "1";
  double v = 0;
  EXPECT_EQ(parseNumber(zeros.c_str(), &v, nullptr), zeros.c_str() + zeros.size());
  EXPECT_DOUBLE_EQ(v, 1.0);

  // With an end: a sign as the last byte answers begin; an 'e' as the last byte is not read.
  const char* text = "-3e5";
  EXPECT_EQ(parseNumber(text, &v, text + 1), text);
  EXPECT_EQ(parseNumber(text, &v, text + 3), text + 2);
  EXPECT_EQ(v, -3);
}

TEST(NumberText, ToFloatSkipsNoWhiteSpace) {
  // Leading white space makes the parse fail and gives 0, while trailing text is ignored; a null
  // string gives 0 as well.
  EXPECT_EQ(String::toFloat(String(" 1")), 0.0f);
  EXPECT_EQ(String::toFloat(String("2.5x")), 2.5f);
  EXPECT_EQ(String::toFloat(String()), 0.0f);
}

}  // namespace
}  // namespace vqt
