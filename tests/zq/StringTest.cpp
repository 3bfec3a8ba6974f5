// String values: construction, comparison, search, replacement, toLower and the UTF-8 / UTF-16
// conversions of the string values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zq/PredefinedAtoms.h"
#include "zq/Runtime.h"
#include "zq/String.h"
#include "zq/UTF.h"

namespace vqt {
namespace {

using Units = std::vector<UTF16Unit>;

// Takes length() units, so the terminating zero is left out of comparisons.
Units UnitsOf(const UTF16String& s) { return Units(s.data(), s.data() + s.length()); }

// The bytes are copied into a std::string before the temporary String that owns them is destroyed.
std::string Utf8Of(const Units& u) { return std::string(String::fromUTF16(u.data(), u.size()).view()); }

TEST(StringMake, KindsAndLengths) {
  const String ascii("plain");
  EXPECT_EQ(ascii.kind(), kKindASCIIString);
  EXPECT_EQ(ascii.length(), 5u);
  // The block's length field counts more than the text: for "plain" it is 5 + 5 = 10. Code that
  // needs the byte count must use length().
  EXPECT_EQ(blockOf(ascii.word())->length, 5u + 5u) << "payload length = byte count + 5";
  EXPECT_EQ(ascii.c_str()[5], '\0');
  EXPECT_FALSE(ascii.isAtom());

  // One byte above 0x7F is enough to change the kind, so the constructor has to look at the bytes.
  EXPECT_EQ(String("caf\xC3\xA9").kind(), kKindUTF8String);
  // With a length given, a NUL is an ordinary byte and does not end the string.
  const String withNul("a\0b", 3);
  EXPECT_EQ(withNul.length(), 3u);
  EXPECT_EQ(withNul.c_str()[1], '\0');
  EXPECT_TRUE(String(static_cast<const char*>(nullptr)).isNull());

  // With a null source and a length the constructor reserves room for the caller to fill. There
  // are no bytes to examine, so the string cannot be marked as ASCII, but its terminator is
  // already in place.
  const String unfilled(nullptr, 4);
  EXPECT_EQ(unfilled.kind(), kKindUTF8String) << "made without source bytes";
  EXPECT_EQ(unfilled.length(), 4u);
  EXPECT_EQ(unfilled.c_str()[4], '\0');

  const UTF16String u16(static_cast<const UTF16Unit*>(nullptr), 3);
  EXPECT_EQ(u16.length(), 3u);
  // In bytes: three units of two bytes and a two-byte terminator, 8 in all.
  EXPECT_EQ(blockOf(u16.word())->length, 2u * 3 + 2);
  // The loop includes index 3, the terminator. The units themselves are zeroed too, so this string
  // can be read before it is filled.
  for (size_t i = 0; i <= 3; ++i) EXPECT_EQ(u16.data()[i], 0);
  const UTF16Unit z[] = {'h', 'i', 0};
  // Without a length the text stops at the first zero unit.
  EXPECT_EQ(UTF16String(z).length(), 2u);
  // The casts choose between the UTF-16 and the UTF-8 constructor; a null pointer gives a null
  // string in both.
  EXPECT_TRUE(UTF16String(static_cast<const UTF16Unit*>(nullptr)).isNull());
  EXPECT_TRUE(UTF16String(static_cast<const char*>(nullptr)).isNull());
}

TEST(StringMake, SharedEmptyStrings) {
  EXPECT_EQ(String::empty().atomIndex(), uint32_t{kAtomEmpty});
  EXPECT_EQ(String::empty().length(), 0u);
  // Two calls give the same block, so an empty string costs no new allocation.
  EXPECT_EQ(UTF16String::empty().word(), UTF16String::empty().word());
  EXPECT_EQ(UTF16String::empty().length(), 0u);
  // The count stands at kMaxCount and does not reflect how many holders there are.
  EXPECT_EQ(UTF16String::empty().refCount(), kMaxCount);
}

TEST(StringCompare, Equality) {
  const String a("same text");
  const String b("same text");
  EXPECT_TRUE(a == b) << "two different blocks with the same text";
  const String atom = String::intern(std::string_view("atom text"));
  const String other = String::intern(std::string_view("other atom"));
  // Distinct texts give distinct atoms, so two atoms can be told apart without comparing bytes. An
  // atom against a plain string still needs the bytes, in either order, as the next two checks
  // show.
  EXPECT_FALSE(atom == other) << "two different atoms are never equal";
  EXPECT_TRUE(atom == String("atom text")) << "an atom equals a plain string with its text";
  EXPECT_TRUE(String("atom text") == atom);
  EXPECT_FALSE(String("ab") == String("abc"));
  EXPECT_TRUE(String() == String());
  // Null and empty are different values, although null equals null.
  EXPECT_FALSE(String() == String(""));

  EXPECT_TRUE(a.equals("same text"));
  EXPECT_FALSE(a.equals("same tex"));
  EXPECT_FALSE(a.equals("same text!"));
  EXPECT_TRUE(a.startsWith("same"));
  EXPECT_TRUE(a.startsWith(String("same ")));
  EXPECT_TRUE(a.startsWith(""));
  // A prefix or suffix longer than the string must give false without reading past the string.
  EXPECT_FALSE(a.startsWith("same text and more"));
  EXPECT_TRUE(a.endsWith("text"));
  EXPECT_FALSE(a.endsWith("a same text"));
}

TEST(StringSearch, Table) {
  // Positions used below: "hello" at 0 and 13, the space at 5, 'w' at 6, 'd' at 10, the comma at
  // 11 and the last 'o' at 17.
  const String s("hello world, hello");  // 18 bytes
  struct Case {
    const char* what;
    // Signed, since -1 means not found. The searches run while the table is built; the loop then
    // merely compares.
    ptrdiff_t got;
    ptrdiff_t want;
  };
  // Ends are exclusive and a match must fit before them: "hello" at 13 needs 13 + 5 = 18, so an
  // end of 17 misses it. In indexOf(String) an end below the start means the end of the string.
  // The lastIndexOfAny calls take the end first and then the lowest position, so "h" with 13 and 1
  // excludes both the one at 13 and the one at 0. An empty set matches nothing, which makes
  // indexOfNotAny answer its start.
  const Case cases[] = {
      {"indexOf(String) from 0", s.indexOf(String("hello"), 0, kEnd), 0},
      {"indexOf(String) from 1", s.indexOf(String("hello"), 1, kEnd), 13},
      {"indexOf(String) end cuts", s.indexOf(String("hello"), 1, 17), -1},
      {"indexOf(String) end exact", s.indexOf(String("hello"), 1, 18), 13},
      {"indexOf(String) end below start = end of string", s.indexOf(String("hello"), 5, 2), 13},
      {"indexOf(String) start beyond the length", s.indexOf(String("h"), 19, kEnd), -1},
      {"indexOf(String) empty needle", s.indexOf(String(""), 4, kEnd), 4},
      {"indexOf(char*)", s.indexOf("world"), 6},
      {"indexOf(char*) start", s.indexOf("o", 5), 7},
      {"indexOf(char*) start beyond the bound", s.indexOf("hello", 14), -1},
      {"indexOf(char*) start beyond the length", s.indexOf("o", 100), -1},
      {"indexOf(char*) needle longer", String("ab").indexOf("abc"), -1},
      {"indexOf(byte) end -1", s.indexOf('d', 0, kEnd), 10},
      {"indexOf(byte) range", s.indexOf('o', 5, 7), -1},
      {"indexOf(byte) end beyond", s.indexOf('o', 8, 1000), 17},
      {"indexOf(byte) start beyond", s.indexOf('h', 30, kEnd), -1},
      {"lastIndexOf", s.lastIndexOf("hello"), 13},
      {"lastIndexOf end", s.lastIndexOf("hello", 17), 0},
      {"lastIndexOf end beyond", s.lastIndexOf("o", 500), 17},
      {"lastIndexOf none", s.lastIndexOf("xyz"), -1},
      {"lastIndexOf needle longer than end", s.lastIndexOf("hello", 3), -1},
      {"indexOfAny(String)", s.indexOfAny(String(",w"), 0, kEnd), 6},
      {"indexOfAny(String) range", s.indexOfAny(String(",w"), 7, 11), -1},
      {"indexOfAny(String) empty set", s.indexOfAny(String(""), 0, kEnd), -1},
      {"indexOfAny(String) start beyond", s.indexOfAny(String("h"), 99, kEnd), -1},
      {"indexOfAny(char*)", s.indexOfAny(",d", 0), 10},
      {"indexOfAny(char*) empty set", s.indexOfAny("", 0), -1},
      {"lastIndexOfAny", s.lastIndexOfAny("lo", kEnd, 0), 17},
      {"lastIndexOfAny range", s.lastIndexOfAny("lo", 5, 0), 4},
      {"lastIndexOfAny lower bound", s.lastIndexOfAny("h", 13, 1), -1},
      {"lastIndexOfAny empty range", s.lastIndexOfAny("h", 5, 5), -1},
      {"lastIndexOfAny start beyond", s.lastIndexOfAny("h", kEnd, 40), -1},
      {"lastIndexOfAny empty set", s.lastIndexOfAny("", kEnd, 0), -1},
      {"indexOfNotAny", String("  x").indexOfNotAny(String(" "), 0, kEnd), 2},
      {"indexOfNotAny empty set", s.indexOfNotAny(String(""), 3, kEnd), 3},
      {"indexOfNotAny all in set", String("   ").indexOfNotAny(String(" "), 0, kEnd), -1},
      {"indexOfNotAny end", String("  x").indexOfNotAny(String(" "), 0, 2), -1},
      {"indexOfNotAny start beyond", String("  x").indexOfNotAny(String(""), 9, kEnd), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(StringTransform, ReplaceAndLower) {
  const String attempt("attempt");
  // The first "tt" becomes "a": a + a + empt.
  EXPECT_EQ(attempt.replaceSubstring(String("tt"), String("a")).view(), "aaempt");
  const String none("nothing here");
  // When nothing matches, the same block comes back, so a caller can detect "no change" by
  // comparing words.
  EXPECT_EQ(none.replaceSubstring(String("tt"), String("a")).word(), none.word()) << "the same block";
  // A null replacement is inserted as the text "null"; to delete, pass an empty string.
  EXPECT_EQ(String("a-b-c").replaceSubstring(String("-"), String()).view(), "anullbnullc");
  EXPECT_EQ(String("aaaa").replaceSubstring(String("aa"), String("b")).view(), "bb") << "no overlap";
  // The search resumes after the match, so the last 'a' has no partner left and remains.
  EXPECT_EQ(String("aaa").replaceSubstring(String("aa"), String("")).view(), "a");
  // The inserted text is not searched again; otherwise replacing "x" with "xx" would not come to
  // an end.
  EXPECT_EQ(String("xyx").replaceSubstring(String("x"), String("xx")).view(), "xxyxx");
  EXPECT_EQ(none.replaceSubstring(String(""), String("z")).word(), none.word()) << "an empty from ends at once";

  EXPECT_EQ(String("a/b/c").replaceAll('/', '\\').view(), "a\\b\\c");
  EXPECT_EQ(none.replaceAll('/', '\\').word(), none.word());

  const String mixed("MiXeD \xC3\x84 Z");
  // Only A to Z are changed. The two bytes of Ä pass through as they are, which keeps the UTF-8
  // valid.
  EXPECT_EQ(mixed.toLower().view(), "mixed \xC3\x84 z") << "bytes above 0x7F are never changed";
  const String lower("already lower \xC3\x84");
  EXPECT_EQ(lower.toLower().word(), lower.word());
  // These four characters are the direct neighbours of A, Z, a and z in ASCII, so a range that is
  // off by one would show here.
  EXPECT_EQ(String("@[`{").toLower().view(), "@[`{");
}

TEST(UTF, EdgeCases) {
  // A four-byte sequence becomes a surrogate pair and converts back to the same bytes.
  const UTF16String pair("\xF0\x9F\x98\x80");
  // For U+1F600, subtracting 0x10000 leaves 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its
  // lower ten, 0x200, give 0xDE00.
  EXPECT_EQ(UnitsOf(pair), (Units{0xD83D, 0xDE00}));
  EXPECT_EQ(pair.toUTF8().view(), "\xF0\x9F\x98\x80");
  // Plain ASCII from UTF-16 is a kind-0 string of ASCII bytes.
  const String ascii = String::fromUTF16(Units{'a', 'b'}.data(), 2);
  // The converter does not mark its result as ASCII, so this kind does not prove that a byte above
  // 0x7F is present.
  EXPECT_EQ(ascii.kind(), kKindUTF8String);
  EXPECT_EQ(ascii.view(), "ab");
  EXPECT_EQ(Value::toString(UTF16String("\xE2\x82\xAC")).view(), "\xE2\x82\xAC");
  EXPECT_TRUE(String::fromUTF16(nullptr, 0).isNull());
}

TEST(UTF, WellFormedUTF8ToUTF16) {
  struct Case {
    std::string utf8;
    Units units;
  };
  // The rows sit at the edges where the encoded length changes, 0x7F to 0x80, 0x7FF to 0x800 and
  // 0xFFFF to 0x10000, on both sides of the surrogate range and at the highest code point. In the
  // last row the literal is split because the hex escape would otherwise take in the letters that
  // follow it.
  const Case cases[] = {
      {"", {}},
      {std::string("\0", 1), {0}},
      {"A", {0x41}},
      {"\x7F", {0x7F}},
      {"\xC2\x80", {0x80}},
      {"\xDF\xBF", {0x7FF}},
      {"\xE0\xA0\x80", {0x800}},
      {"\xED\x9F\xBF", {0xD7FF}},
      {"\xEE\x80\x80", {0xE000}},
      {"\xEF\xBF\xBF", {0xFFFF}},
      {"\xF0\x90\x80\x80", {0xD800, 0xDC00}},
      {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
      {"ab\xC3\xA9" "cdefghij\xE2\x82\xAC", {'a', 'b', 0xE9, 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 0x20AC}},
  };
  for (const Case& c : cases) {
    const UTF16String u(c.utf8.data(), c.utf8.size());
    EXPECT_EQ(UnitsOf(u), c.units) << c.utf8;
    EXPECT_EQ(u.toUTF8().view(), c.utf8);
  }
}

TEST(UTF, MalformedUTF8BecomesReplacementCharacters) {
  constexpr UTF16Unit R = kReplacementCharacter;
  struct Case {
    const char* what;
    std::string utf8;
    Units units;
  };
  // A sequence cut short counts as one error as long as its bytes could have begun a valid
  // character: E2 82 gives one replacement. Where the second byte is not allowed after the lead,
  // as in E0 80 80, the lead is one error and each following continuation byte another, three in
  // all. A byte that can start a character is not swallowed, so E2 followed by 'A' keeps the 'A'.
  const Case cases[] = {
      {"stray continuation", "a\x80z", {'a', R, 'z'}},
      {"two stray continuations", "\x80\xBF", {R, R}},
      {"lead cut by the end (2)", "a\xC3", {'a', R}},
      {"lead cut by the end (3)", "\xE2\x82", {R}},
      {"lead cut by the end (4)", "\xF0\x9F\x98", {R}},
      {"lead followed by ASCII", "\xE2" "A", {R, 'A'}},
      {"lead followed by a lead", "\xC3\xC3\xA9", {R, 0xE9}},
      {"overlong two bytes", "\xC0\x80", {R, R}},
      {"overlong C1", "\xC1\xBF", {R, R}},
      {"overlong three bytes", "\xE0\x80\x80", {R, R, R}},
      {"overlong four bytes", "\xF0\x80\x80\x80", {R, R, R, R}},
      {"encoded surrogate", "\xED\xA0\x80", {R, R, R}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
      {"F5 lead", "\xF5\x80", {R, R}},
      {"FF byte", "\xFF", {R}},
      {"FE byte", "x\xFEy", {'x', R, 'y'}},
      {"broken in the middle of eight ASCII", "abcdefg\x80hijklmn", {'a', 'b', 'c', 'd', 'e', 'f', 'g', R, 'h', 'i', 'j', 'k', 'l', 'm', 'n'}},
  };
  for (const Case& c : cases) {
    // A copy of exactly the input's bytes in its own allocation, so that ASan sees any read beyond it.
    std::vector<char> bytes(c.utf8.begin(), c.utf8.end());
    const UTF16String u(bytes.data(), bytes.size());
    EXPECT_EQ(UnitsOf(u), c.units) << c.what;
    // The length function counts separately from the conversion, so it has to treat errors in the
    // same way for its answer to be usable as a size.
    EXPECT_EQ(utf8ToUTF16Length(bytes.data(), bytes.size()), c.units.size()) << c.what;
  }
}

TEST(UTF, EveryScalarValueRoundTrips) {
  // One long text holds the characters one after another, so wrong handling of one would also
  // shift those behind it. It begins with a NUL, which is why it is passed with its size.
  std::string all;
  Units expected;
  for (uint32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are not characters on their own; encoded in UTF-8 they would come back as
    // replacement characters.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x80) {
      all += static_cast<char>(c);
    } else if (c < 0x800) {
      // The shift binds tighter than the OR, so this is 0xC0 | (c >> 6).
      all += static_cast<char>(0xC0 | c >> 6);
      all += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // For U+20AC the three bytes are E0 | 2 = E2, 80 | 02 = 82 and 80 | 2C = AC.
      all += static_cast<char>(0xE0 | c >> 12);
      all += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      all += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      all += static_cast<char>(0xF0 | c >> 18);
      all += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      all += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      all += static_cast<char>(0x80 | (c & 0x3F));
    }
    if (c < 0x10000) {
      expected.push_back(static_cast<UTF16Unit>(c));
    } else {
      expected.push_back(static_cast<UTF16Unit>(0xD800 | ((c - 0x10000) >> 10)));
      // Subtracting 0x10000 would not change the lower ten bits, so c can be used directly here.
      expected.push_back(static_cast<UTF16Unit>(0xDC00 | (c & 0x3FF)));
    }
  }
  const UTF16String u(all.data(), all.size());
  ASSERT_EQ(u.length(), expected.size());
  // Compared inside EXPECT_TRUE, so a failure does not print over two million units.
  EXPECT_TRUE(UnitsOf(u) == expected);
  const String back = u.toUTF8();
  EXPECT_EQ(back.length(), all.size());
  EXPECT_TRUE(back.view() == all);
}

// In this direction an error becomes the single byte '?', not the replacement character used when
// reading UTF-8. A high surrogate without its partner uses up just itself, so the unit after it is
// still converted: in "two highs then a low" the first high gives '?' and the second forms a pair.
// A NUL between the halves is data and keeps them apart.
TEST(UTF, StraySurrogatesBecomeOneQuestionMarkEach) {
  struct Case {
    const char* what;
    Units units;
    std::string utf8;
  };
  const Case cases[] = {
      {"lone high at the end", {'a', 0xD83D}, "a?"},
      {"lone high before ASCII", {0xD83D, 'b'}, "?b"},
      {"lone high before a BMP character", {0xD800, 0x20AC}, "?\xE2\x82\xAC"},
      {"lone low", {0xDC00, 'x'}, "?x"},
      {"lone low at the start of the text", {0xDFFF}, "?"},
      {"reversed pair", {0xDE00, 0xD83D}, "??"},
      {"reversed pair then a pair", {0xDE00, 0xD83D, 0xD83D, 0xDE00}, "??\xF0\x9F\x98\x80"},
      {"two highs then a low", {0xD83D, 0xD83D, 0xDE00}, "?\xF0\x9F\x98\x80"},
      {"pair then a lone low", {0xD83D, 0xDE00, 0xDE00}, "\xF0\x9F\x98\x80?"},
      {"high, NUL, low", {0xD83D, 0, 0xDE00}, std::string("?\0?", 3)},
      {"only a high", {0xDBFF}, "?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8Of(c.units), c.utf8) << c.what;
    // A stray unit must be counted as one byte and a pair as four, so that the predicted length
    // equals the bytes written.
    EXPECT_EQ(utf16ToUTF8Length(c.units.data(), c.units.size()), c.utf8.size()) << c.what;
  }
}

}  // namespace
}  // namespace vqt
