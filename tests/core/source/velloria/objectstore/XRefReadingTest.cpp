// The byte-level readers under the cross-reference code: the scan cursor, the number reader and
// cross-reference stream entries.
#include "velloria/objectstore/ScanReader.h"
#include "velloria/objectstore/XRefNumber.h"
#include "velloria/objectstore/XRefSection.h"
#include "velloria/runtime/Error.h"

#include <gtest/gtest.h>

#include <string>

namespace velloria::pdf::store {
namespace {

// The span only views the string, so the string has to outlive any reader built on it.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// A source that hands out blocks of at most `n` bytes, so runs straddle block ends.
ScanReader Chunked(const std::string& s, size_t n, int64_t start = 0) {
  // The callback holds s by reference, so the string must outlive the reader. Near the end the
  // block shrinks to what is left: with 10 bytes and n = 3, offset 9 gives one byte.
  return ScanReader(
      [&s, n](int64_t at) {
        ScanBlock b;
        if (at >= 0 && static_cast<size_t>(at) < s.size()) {
          b.data = reinterpret_cast<const uint8_t*>(s.data()) + at;
          b.size = std::min(n, s.size() - static_cast<size_t>(at));
        }
        return b;
      },
      static_cast<int64_t>(s.size()), start);
}

TEST(ReadNumber, FollowsTheNumberRules) {
  struct Case {
    const char* text;
    XRefNumber::Type type;
    int64_t integer;
    double real;
    int64_t consumed;
  };
  // Trailing regular characters are consumed without changing the value: "12abc/x" gives 12 and
  // stops at the slash after 5 bytes. "/Name" starts with a delimiter, so it gives 0 and consumes
  // nothing; a loop over ReadNumber has to watch the position. Twenty nines stop at INT64_MAX, yet
  // all 20 digits are consumed. -2147483648 is reported as 64-bit although it would fit in 32.
  const Case cases[] = {
      {"007 ", XRefNumber::kInteger, 7, 0, 3},
      {"2147483647", XRefNumber::kInteger, 2147483647, 0, 10},
      {"2147483648", XRefNumber::kInteger64, 2147483648LL, 0, 10},
      {"-2147483648", XRefNumber::kInteger64, -2147483648LL, 0, 11},
      {"99999999999999999999", XRefNumber::kInteger64, INT64_MAX, 0, 20},
      {"12.5", XRefNumber::kReal, 12, 12.5, 4},
      {"-.5", XRefNumber::kReal, 0, -0.5, 3},
      {"12abc/x", XRefNumber::kInteger, 12, 0, 5},
      {"startxref", XRefNumber::kInteger, 0, 0, 9},
      {"/Name", XRefNumber::kInteger, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::string s = c.text;
    ScanReader r = ScanReader::OverBytes(Bytes(s));
    XRefNumber n = ReadNumber(r);
    EXPECT_EQ(n.type, c.type) << c.text;
    // For a real only the real field is compared, so the integer column of those rows is not
    // checked.
    if (c.type == XRefNumber::kReal)
      EXPECT_NEAR(n.real, c.real, 1e-6) << c.text;
    else
      EXPECT_EQ(n.integer, c.integer) << c.text;
    EXPECT_EQ(r.Position(), c.consumed) << c.text;
  }
}

TEST(ScanReader, PeeksAndMatchesAcrossBlockEnds) {
  std::string s = "abc%comment\r\n  \tstartxref\n123";
  for (size_t n : {1, 2, 3, 7, 100}) {
    ScanReader r = Chunked(s, n);
    // A failed match must leave the cursor where it was, or the "abc" match that follows would
    // miss its first bytes.
    EXPECT_FALSE(r.Match("abd"));
    EXPECT_TRUE(r.Match("abc"));
    r.SkipWhiteSpaceAndComments();
    EXPECT_TRUE(r.Match("startxref")) << n;
    r.SkipWhiteSpace();
    EXPECT_EQ(ReadNumber(r).integer, 123) << n;
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(r.PeekByte(), -1);
  }
}

TEST(ScanReader, FindsTheLastKeywordBackwardsAndTheFirstForwards) {
  // Keywords far apart, one straddling a 1024-byte window border.
  std::string s(5000, ' ');
  s.replace(10, 5, "%%EOF");
  // The keyword starts at 3974, two bytes before the last 1024-byte window, which begins at 3976.
  // A backward search whose windows do not overlap would miss it.
  s.replace(5000 - 1024 - 2, 5, "%%EOF");
  for (size_t n : {3, 4096, 10000}) {
    ScanReader r = Chunked(s, n, static_cast<int64_t>(s.size()));
    ASSERT_TRUE(r.FindLast("%%EOF")) << n;
    // FindLast leaves the cursor after the keyword, at 3979, whereas FindForward leaves it on the
    // first byte. Hence the step back of 5 before searching for the earlier one.
    EXPECT_EQ(r.Position(), 5000 - 1024 - 2 + 5);
    r.Seek(r.Position() - 5);
    ASSERT_TRUE(r.FindLast("%%EOF")) << n;
    EXPECT_EQ(r.Position(), 15);
    r.Seek(10);
    EXPECT_FALSE(r.FindLast("%%EOF"));

    // Offset 11 is inside the first keyword, so only the second can match.
    ScanReader f = Chunked(s, n, 11);
    ASSERT_TRUE(f.FindForward("%%EOF"));
    EXPECT_EQ(f.Position(), 5000 - 1024 - 2);
    f.Skip(1);
    EXPECT_FALSE(f.FindForward("%%EOF"));
    EXPECT_TRUE(f.AtEnd());
  }
}

TEST(XRefStreamEntry, DecodesFieldsWithDefaults) {
  const int32_t w121[3] = {1, 2, 1};
  const uint8_t in_use[] = {1, 0x01, 0x00, 7};
  XRefEntry e = XRefStreamSection::DecodeStreamEntry(in_use, w121, 100);
  EXPECT_EQ(e.kind, XRefEntry::kInUse);
  // Fields are big-endian, so 01 00 is 256. The last argument, 100, is added to the offset of an
  // object in use.
  EXPECT_EQ(e.location, 256 + 100);
  EXPECT_EQ(e.generation, 7);

  const uint8_t compressed[] = {2, 0x00, 0x05, 3};
  e = XRefStreamSection::DecodeStreamEntry(compressed, w121, 100);
  EXPECT_EQ(e.kind, XRefEntry::kInObjectStream);
  // The base of 100 is not added here, since the field is an object number and not a file offset.
  EXPECT_EQ(e.ObjectStreamNumber(), 5);
  EXPECT_EQ(e.ObjectStreamIndex(), 3);

  const uint8_t free_entry[] = {0, 0, 0, 0};
  EXPECT_EQ(XRefStreamSection::DecodeStreamEntry(free_entry, w121, 0).kind, XRefEntry::kFree);

  // A missing type field means type 1; a missing generation field means 0.
  const int32_t w030[3] = {0, 3, 0};
  const uint8_t offset_only[] = {0, 0x10, 0};
  e = XRefStreamSection::DecodeStreamEntry(offset_only, w030, 0);
  EXPECT_EQ(e.kind, XRefEntry::kInUse);
  EXPECT_EQ(e.location, 0x1000);
  EXPECT_EQ(e.generation, 0);

  const int32_t w113[3] = {1, 1, 3};
  // The three-byte generation field holds 0x010000 = 65536, one above the 16-bit maximum, and must
  // be refused, not cut down to 0.
  const uint8_t big_gen[] = {1, 9, 0x01, 0x00, 0x00};
  try {
    XRefStreamSection::DecodeStreamEntry(big_gen, w113, 0);
    FAIL() << "generation 65536 accepted";
  } catch (const velloria::error& err) {
    EXPECT_EQ(err.code, kVellorRuntimeCorruptDataErr);
  }
}

}  // namespace
}  // namespace velloria::pdf::store
