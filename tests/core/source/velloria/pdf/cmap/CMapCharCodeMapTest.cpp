/*
 * Checks that CMap programs are parsed into a map from character codes to values or lists of
 * units, and that lookups in both directions follow the rules. A program is parsed in the
 * constructor, which throws on malformed input; after that NextCode takes a code off a byte
 * string, FindCode goes from a value back to a code, and FillCodeMap lists the definitions as
 * spans. The unit width given at construction decides how bf destinations are split. Further cases
 * cover which of several definitions wins, nested CMaps through a loader, and what the parser
 * skips, refuses or stops at.
 */
#include "velloria/pdf/cmap/CMapCharCodeMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velloria/runtime/Error.h"

namespace velloria::pdf::cmap {
namespace {

std::span<const uint8_t> Span(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The engine error code a parse throws, or -1 when it succeeds.
int ParseError(const std::string& program, const CMapLoader& loader = nullptr) {
  try {
    // Parsing happens in the constructor, so the map itself can be dropped; only engine errors are
    // turned into a code.
    CMapCharCodeMap map(Span(program), 2, loader);
  } catch (const velloria::error& e) {
    return e.code;
  }
  return -1;
}

// A single destination is held in value. A list is held in units, and value is then 0, as the
// BfList case shows.
struct Decoded {
  uint32_t value;
  size_t consumed;
  std::vector<uint32_t> units;
  bool space;
};

Decoded Decode(const CMapCharCodeMap& map, const std::string& bytes) {
  CodeResult r;
  const auto* start = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t* cursor = start;
  bool space = false;
  map.NextCode(r, cursor, start + bytes.size(), &space);
  // The units are copied out because callers often pass a temporary map, which is gone by the time
  // the result is compared. A null first means that the code has no list.
  return {r.value, static_cast<size_t>(cursor - start),
          r.first ? std::vector<uint32_t>(r.first, r.last) : std::vector<uint32_t>{}, space};
}

struct LookupCase {
  const char* name;
  std::string program;
  int32_t unitWidth;
  std::string code;
  uint32_t value;
  size_t consumed;
  std::vector<uint32_t> units;
};

class CMapLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(CMapLookup, DecodesCode) {
  const LookupCase& c = GetParam();
  CMapCharCodeMap map(Span(c.program), c.unitWidth);
  const Decoded d = Decode(map, c.code);
  EXPECT_EQ(d.value, c.value);
  EXPECT_EQ(d.consumed, c.consumed);
  EXPECT_EQ(d.units, c.units);
}

// One-byte codes run from 00 to 80 and two-byte codes start with 81 to 9F. The range ends at
// <817E>, which gives 633 + 0x3E = 695. A lone 81 and the byte A0 fit no full code, so each
// consumes one byte and gives 0; consuming nothing would leave a decoding loop stuck.
const std::string kMixed =
    "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange "
    "1 begincidrange <8140> <817E> 633 endcidrange 1 begincidchar <41> 7 endcidchar";
// Each byte of the code runs between its own bounds, so <8140> to <8241> is two rows of two codes,
// not 258 codes in a line. <8240> therefore gives 100 + 1 * 2 + 0 = 102.
const std::string kRect = "1 begincodespacerange <0000> <FFFF> endcodespacerange "
                          "1 begincidrange <8140> <8241> 100 endcidrange";
// The second range covers three codes but lists two destinations, so <0043> keeps 0x63 from the
// first range. A destination of three bytes is one unit, 0x010203, and an empty destination is
// accepted.
const std::string kBf = "1 begincodespacerange <0000> <FFFF> endcodespacerange "
                        "1 beginbfrange <0041> <0043> <0061> endbfrange "
                        "1 beginbfrange <0041> <0043> [<0078> <0079>] endbfrange "
                        "3 beginbfchar <0001> <00660069> <0002> <010203> <0003> <> endbfchar";
// The range spans all 2^32 codes, so it has to be kept as bounds and not expanded. A 32-bit
// counter that runs up to the last code would also wrap around before its loop ended.
const std::string kHuge = "1 begincodespacerange <00000000> <FFFFFFFF> endcodespacerange "
                          "1 begincidrange <00000000> <FFFFFFFF> 0 endcidrange";

// Codes that contain a zero byte are built with an explicit length, because a plain literal would
// stop at the zero. The names become part of the test names, so they must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, CMapLookup,
    testing::Values(
        LookupCase{"OneByte", kMixed, 0, "\x41", 7, 1, {}},
        LookupCase{"TwoByteRangeStart", kMixed, 0, "\x81\x40", 633, 2, {}},
        LookupCase{"TwoByteRangeEnd", kMixed, 0, "\x81\x7E", 695, 2, {}},
        LookupCase{"TruncatedPrefix", kMixed, 0, "\x81", 0, 1, {}},
        LookupCase{"OutsideCodespace", kMixed, 0, "\xA0\x41", 0, 1, {}},
        LookupCase{"UnmappedInSpace", kMixed, 0, "\x42", 0, 1, {}},
        LookupCase{"RectFirst", kRect, 0, std::string("\x81\x40", 2), 100, 2, {}},
        LookupCase{"RectSecondRowFirst", kRect, 0, std::string("\x82\x40", 2), 102, 2, {}},
        LookupCase{"RectLast", kRect, 0, std::string("\x82\x41", 2), 103, 2, {}},
        LookupCase{"BfArrayFirst", kBf, 2, std::string("\x00\x41", 2), 0x78, 2, {}},
        LookupCase{"BfArraySecond", kBf, 2, std::string("\x00\x42", 2), 0x79, 2, {}},
        LookupCase{"BfArrayKeepsOlder", kBf, 2, std::string("\x00\x43", 2), 0x63, 2, {}},
        LookupCase{"BfList", kBf, 2, std::string("\x00\x01", 2), 0, 2, {0x66, 0x69}},
        LookupCase{"BfThreeBytesOneUnit", kBf, 2, std::string("\x00\x02", 2), 0x010203, 2, {}},
        LookupCase{"HugeRangeLast", kHuge, 0, "\xFF\xFF\xFF\xFF", 0xFFFFFFFF, 4, {}},
        LookupCase{"HugeRangeMiddle", kHuge, 0, std::string("\x00\x01\x00\x00", 4), 0x10000, 4, {}}),
    [](const testing::TestParamInfo<LookupCase>& i) { return std::string(i.param.name); });

TEST(CMapCharCodeMap, BfListsFollowUnitWidth) {
  const std::string prog = "1 beginbfchar <01> <41424344> endbfchar";
  // Width 2 reads the four bytes as two big-endian units, while width 0 makes each byte its own
  // unit.
  EXPECT_EQ(Decode(CMapCharCodeMap(Span(prog), 2), "\x01").units, (std::vector<uint32_t>{0x4142, 0x4344}));
  EXPECT_EQ(Decode(CMapCharCodeMap(Span(prog), 0), "\x01").units, (std::vector<uint32_t>{0x41, 0x42, 0x43, 0x44}));
  // A bfrange with a list destination advances the last unit.
  const std::string range = "1 beginbfrange <01> <03> <00410042> endbfrange";
  EXPECT_EQ(Decode(CMapCharCodeMap(Span(range), 2), "\x03").units, (std::vector<uint32_t>{0x41, 0x44}));
}

// The flag depends on the length of the code as well as its value: PDF word spacing applies to the
// single-byte code 32 and not to a two-byte <0020>. Neither program declares a codespace range,
// yet the mapped codes are still decoded.
TEST(CMapCharCodeMap, SpaceFlagOnlyForOneByteSpace) {
  const std::string one = "1 begincidchar <20> 3 endcidchar";
  EXPECT_TRUE(Decode(CMapCharCodeMap(Span(one), 0), " ").space);
  const std::string two = "1 begincidchar <0020> 3 endcidchar";
  const Decoded d = Decode(CMapCharCodeMap(Span(two), 0), std::string("\x00\x20", 2));
  EXPECT_EQ(d.value, 3u);
  EXPECT_FALSE(d.space);
}

TEST(CMapCharCodeMap, DuplicateEntriesPrecedence) {
  const std::string chars = "2 begincidchar <20> 1 <20> 5 endcidchar";
  // Two entries for one code in this cidchar block keep the first value, while duplicate ranges
  // below keep the last, as do the repeated bfchar entries further down. A change to how entries
  // are sorted or merged has to keep both results.
  EXPECT_EQ(Decode(CMapCharCodeMap(Span(chars), 0), " ").value, 1u);
  const std::string ranges = "2 begincidrange <20> <20> 1 <20> <20> 5 endcidrange";
  EXPECT_EQ(Decode(CMapCharCodeMap(Span(ranges), 0), " ").value, 5u);
  // A later single mapping overrides an earlier range, and a later range an earlier single.
  const std::string mixed = "1 begincidrange <00> <FF> 10 endcidrange 1 begincidchar <05> 99 endcidchar "
                            "1 begincidrange <04> <06> 200 endcidrange";
  CMapCharCodeMap m(Span(mixed), 0);
  // Code 05 is the second code of the last range, so it gives 200 + 1. Code 07 lies outside that
  // range and falls back to the first one: 10 + 7.
  EXPECT_EQ(Decode(m, "\x05").value, 201u);
  EXPECT_EQ(Decode(m, "\x07").value, 17u);
  // Single codes out of code order, one of them defined again later: the later definition stands.
  const std::string unordered = "3 beginbfchar <30> <0001> <10> <0002> <30> <0003> endbfchar "
                                "2 beginbfchar <10> <0004> <20> <0005> endbfchar";
  CMapCharCodeMap u(Span(unordered), 2);
  EXPECT_EQ(Decode(u, "\x30").value, 3u);
  EXPECT_EQ(Decode(u, "\x10").value, 4u);
  EXPECT_EQ(Decode(u, "\x20").value, 5u);
  EXPECT_EQ(Decode(u, "\x15").value, 0u);
  CMapCharCodeMap::Code c;
  ASSERT_TRUE(u.FindCode(4, c));
  EXPECT_EQ(c.bytes[0], 0x10);
  // Value 2 belonged to the first definition of <10>, so the reverse lookup must not return a
  // mapping that decoding no longer uses.
  EXPECT_FALSE(u.FindCode(2, c));  // replaced
}

TEST(CMapCharCodeMap, WritingMode) {
  EXPECT_EQ(CMapCharCodeMap(Span(std::string("/WMode 1 def")), 0).GetWritingMode(), 1);
  // A number other than 1 falls back to 0 without an error, whereas a string operand is refused as
  // corrupt.
  EXPECT_EQ(CMapCharCodeMap(Span(std::string("/WMode 2 def")), 0).GetWritingMode(), 0);
}

TEST(CMapCharCodeMap, FramingLeavesMapUnchangedAndUnknownWordsAreSkipped) {
  const std::string prog =
      "%!PS-Adobe-3.0 Resource-CMap\n/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (UCS) def /Supplement 0 def end def\n"
      "/CMapName /Test def\n/CMapType 2 def\n1 begincodespacerange <00> <FF> endcodespacerange\n"
      "1 beginbfchar <41> <0042> endbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n"
      "frobnicate 1 beginbfchar <41> <0043> endbfchar";
  CMapCharCodeMap map(Span(prog), 2);
  // The last mapping comes after endcmap and an unknown word but still replaces 0x42, so neither
  // of them ends the parse.
  EXPECT_EQ(Decode(map, "A").value, 0x43u);
  // A name written with spaces leaves words behind; the mappings after them still count.
  const std::string spaced = "/CMapName /Some Font - Name,000-UTF16 def 1 begincodespacerange <00> <FF> "
                             "endcodespacerange 1 beginbfchar <41> <0044> endbfchar";
  EXPECT_EQ(Decode(CMapCharCodeMap(Span(spaced), 2), "A").value, 0x44u);
  // Binary bytes end the parse quietly.
  const std::string binary = "1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <41> <0045> "
                             "endbfchar \x9C\x01<zz> 1 beginbfchar <41> <0046> endbfchar";
  // Parsing stops at the binary byte without throwing, so the mapping before it stays and the one
  // to 0x46 is never applied.
  EXPECT_EQ(Decode(CMapCharCodeMap(Span(binary), 2), "A").value, 0x45u);
  EXPECT_EQ(map.GetWritingMode(), 0);
}

TEST(CMapCharCodeMap, MalformedProgramsAreCorrupt) {
  // Unknown words are skipped, but a known operator with missing or wrong operands is an error.
  // With width 2, destinations of one and five bytes are refused, although the three-byte one in
  // kBf is accepted.
  const char* bad[] = {
      "begincidchar",                                               // no count
      "(x) begincidchar",                                           // count not an integer
      "1 begincodespacerange <00> endcodespacerange",               // odd count
      "1 begincodespacerange <80> <00> endcodespacerange",          // high below low
      "1 beginbfchar <0102030405> <0041> endbfchar",                // code over 4 bytes
      "1 beginbfchar <> <0041> endbfchar",                          // empty code
      "1 beginbfchar <01> <41> endbfchar",                          // one byte, width 2
      "1 beginbfchar <01> <4142434445> endbfchar",                  // five bytes, width 2
      "1 begincidchar <01> endcidchar",                             // too few operands
      "/WMode (x) def",                                             // string writing mode
      "dup",                                                        // empty stack
      "/A findresource",                                            // one operand
      "/Missing usecmap",                                           // unknown CMap
      "1 usecmap",                                                  // not a name
  };
  for (const char* p : bad) {
    SCOPED_TRACE(p);
    EXPECT_EQ(ParseError(p), kVellorRuntimeCorruptDataErr);
  }
}

TEST(CMapCharCodeMap, UseCMapMergesAndNestingIsBounded) {
  // The loader returns true after filling out with the program text, and false for a name it does
  // not know.
  CMapLoader loader = [](std::string_view name, std::string& out) {
    if (name == "Base") {
      out = "1 begincodespacerange <00> <FF> endcodespacerange 1 begincidrange <00> <FF> 1000 endcidrange "
            "/WMode 1 def";
      return true;
    }
    if (name == "Loop") {
      // This program loads itself, so only a limit on nesting ends the recursion. It is reported
      // as a stack limit error and not as corrupt data.
      out = "/Loop usecmap";
      return true;
    }
    return false;
  };
  const std::string prog = "/Base usecmap 1 begincidchar <41> 5 endcidchar";
  CMapCharCodeMap map(Span(prog), 0, loader);
  // The mapping made after usecmap replaces the inherited one for "A", while "B" still comes from
  // Base: 1000 + 0x42. The writing mode is inherited too.
  EXPECT_EQ(Decode(map, "A").value, 5u);
  EXPECT_EQ(Decode(map, "B").value, 1000u + 0x42);
  EXPECT_EQ(map.GetWritingMode(), 1);
  EXPECT_EQ(ParseError("/Loop usecmap", loader), kVellorRuntimeStackLimitErr);
}

TEST(CMapCharCodeMap, FindCodeReturnsGreatestCode) {
  const std::string prog = "2 begincidchar <10> 7 <30> 7 endcidchar 1 begincidrange <20> <25> 5 endcidrange "
                           "1 begincidrange <0000> <FFFF> 100000 endcidrange";
  CMapCharCodeMap map(Span(prog), 0);
  CMapCharCodeMap::Code c;
  ASSERT_TRUE(map.FindCode(7, c));
  EXPECT_EQ(c.n, 1);
  // Value 7 comes from <10>, from <30> and from <22>, the third code of the range that starts at
  // 5. The greatest code is returned.
  EXPECT_EQ(c.bytes[0], 0x30);
  ASSERT_TRUE(map.FindCode(100000 + 0x1234, c));
  // n is the length of the code in bytes, and bytes holds it with the high byte first: 0x1234
  // above the start of the range gives 12 34.
  EXPECT_EQ(c.n, 2);
  EXPECT_EQ(c.bytes[0], 0x12);
  EXPECT_EQ(c.bytes[1], 0x34);
  EXPECT_FALSE(map.FindCode(4, c));
}

}  // namespace
}  // namespace velloria::pdf::cmap

namespace velloria::pdf::cmap {
namespace {

TEST(CMapCharCodeMap, FillCodeMapListsDefinitionsAsSpans) {
  const std::string prog =
      "1 begincodespacerange <00000000> <FFFFFFFF> endcodespacerange "
      "2 begincidrange <00000000> <FFFFFFFF> 5 <00000010> <00000020> 7 endcidrange "
      "1 begincidchar <00000010> 9 endcidchar 1 beginnotdefrange <00000030> <00000031> 1 endnotdefrange";
  CMapCharCodeMap map(Span(prog), 0);
  std::map<uint64_t, CodeSpanMapping> out;
  FillCodeMap(map, out);
  ASSERT_EQ(out.size(), 3u);  // the huge range is one entry; the later char replaces the range at 0x10
  // The key holds the code length in its upper 32 bits and the low code in the lower 32, so <10>
  // and <00000010> would not collide.
  const CodeSpanMapping& whole = out.at((uint64_t{4} << 32) | 0);
  EXPECT_EQ(whole.high.bytes, (std::array<uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(whole.value, 5u);
  EXPECT_TRUE(whole.increments);
  const CodeSpanMapping& at10 = out.at((uint64_t{4} << 32) | 0x10);
  EXPECT_EQ(at10.value, 9u);
  EXPECT_EQ(at10.high.bytes[3], 0x10);
  const CodeSpanMapping& notdef = out.at((uint64_t{4} << 32) | 0x30);
  EXPECT_EQ(notdef.value, 1u);
  // Each code in a notdef range maps to the same value, whereas in a cid range the value grows
  // with the code.
  EXPECT_FALSE(notdef.increments);
}

}  // namespace
}  // namespace velloria::pdf::cmap
