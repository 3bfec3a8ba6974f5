/*
 * Checks that text string bytes decode into UTF-16 units and that such units encode to UTF-8. One
 * table drives the reader alone and another the encoder alone. The closing checks run bytes
 * through TextStringToUTF8, so a fault in one half can be told from a fault in the join.
 */
#include "velloria/objectstore/TextString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velloria::pdf::store {
namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> list) { return std::vector<uint8_t>(list.begin(), list.end()); }

std::vector<uint16_t> ReadAll(const std::vector<uint8_t>& bytes) {
  std::vector<uint16_t> out;
  // The end test comes before current(), so empty input, or a lone mark, gives an empty list
  // without a read.
  for (vellodoc::PDFTextStringReader r(bytes); !r.atEnd(); r.next()) out.push_back(r.current());
  return out;
}

TEST(TextString, ReaderTable) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> units;
  };
  const Case cases[] = {
      {Bytes({0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42}), {0x41, 0x42}},
      {Bytes({0x41, 0x42}), {0x41, 0x42}},
      {Bytes({0xA0}), {0x20AC}},
      {Bytes({0x18}), {0x02D8}},
      {Bytes({0x1E}), {0x00B0}},
      {Bytes({0x7F, 0x9F, 0xAD}), {0xFFFD, 0xFFFD, 0xFFFD}},
      {Bytes({0x05, 0x93, 0xE9}), {0x05, 0xFB01, 0xE9}},
      {Bytes({0xFE, 0xFF, 0x00, 0x41, 0x00, 0x1B, 0x00, 0x65, 0x00, 0x6E, 0x00, 0x1B, 0x00, 0x42}), {0x41, 0x42}},
      {Bytes({0xFE, 0xFF, 0x00, 0x41, 0x00}), {0x41, '?'}},
      {Bytes({0xFE, 0xFF}), {}},
      {Bytes({}), {}},
      // An escape that never closes: the fifth unit looked at is the character.
      {Bytes({0xFE, 0xFF, 0x00, 0x1B, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6}), {5, 6}},
      // The data ends inside the escape.
      {Bytes({0xFE, 0xFF, 0x00, 0x1B, 0, 1, 0}), {}},
      // FF FE is not a byte-order mark here.
      {Bytes({0xFF, 0xFE, 0x41}), {0xFF, 0xFE, 0x41}},
      // UTF-8 with its mark, including a supplementary character and a malformed byte.
      {Bytes({0xEF, 0xBB, 0xBF, 0x41, 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80, 0x80, 0xE2, 0x82}),
       {0x41, 0xE9, 0xD83D, 0xDE00, 0xFFFD, 0xFFFD, 0xFFFD}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(ReadAll(c.bytes), c.units);
  }
}

TEST(TextString, UTF8EncodingTable) {
  struct Case {
    std::vector<uint16_t> units;
    std::string utf8;
  };
  // A surrogate pair joins into one character: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
  // U+1F600, four bytes. An unpaired surrogate becomes "?" and consumes only itself, so the unit
  // after it can still start a pair. The 7F to FFFF row sits on the borders between one, two and
  // three bytes.
  const Case cases[] = {
      {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {{0xD840, 0xDC00}, "\xF0\xA0\x80\x80"},
      {{0xDC00}, "?"},
      {{0x41, 0xD800}, "A?"},
      {{0xD800, 0x41}, "?A"},
      {{0xD800, 0xD83D, 0xDE00}, "?\xF0\x9F\x98\x80"},
      {{0x00E9}, "\xC3\xA9"},
      {{0x20AC}, "\xE2\x82\xAC"},
      {{0x7F, 0x80, 0x7FF, 0x800, 0xFFFF}, "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.units));
    EXPECT_EQ(UTF16ToUTF8(c.units), c.utf8);
  }
  EXPECT_EQ(TextStringToUTF8(Bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00, 0x00, 0xE9})), "\xF0\x9F\x98\x80\xC3\xA9");
  // The literal is split because a hex escape takes in as many hex digits as follow, so "\x81A"
  // would be read as one escape.
  EXPECT_EQ(TextStringToUTF8(Bytes({0x93, 0x41, 0xA0})), "\xEF\xAC\x81" "A\xE2\x82\xAC");
  EXPECT_EQ(TextStringToUTF8(Bytes({0xEF, 0xBB, 0xBF, 0xF0, 0x9F, 0x98, 0x80})), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace velloria::pdf::store
