// Composite fonts from small documents: CID metrics, code-to-CID decoding through Identity,
// built-in and embedded encodings, substitute CIDs, /CIDToGIDMap, system fonts for non-embedded
// CJK fonts, and the Unicode maps of simple and composite fonts.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "FontTestDoc.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Store.h"
#include "platform/fonts/CJKFonts.h"
#include "platform/fonts/SystemFonts.h"
#include "velloria/pdf/text/CIDMetrics.h"
#include "velloria/pdf/text/PDFFontCache.h"
#include "velloria/pdf/text/SimpleToUnicodeCharCodeMap.h"
#include "velloria/pdf/text/SystemCIDFont.h"
#include "velloria/pdf/text/ToUnicodeMap.h"
#include "velloria/pdf/text/Type0PDFFont.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/MemoryContext.h"

namespace velloria::pdf::text {
namespace {

// Default embedded program for FontFields, and the face that CollectionFaceBecomesStandaloneSfnt
// wraps. The path is absolute, so the tests that read it depend on the font being installed at
// exactly this place.
const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

using fonttest::Doc;
using fonttest::ErrorCode;
using fonttest::ReadFile;

// A Type 0 font (object 3) over a CIDFont (4) and descriptor (5); object 6 is the optional
// program or any extra object.
struct FontFields {
  // Under Identity-H a code is two bytes, high byte first, and is itself the CID, so a test string
  // such as 00 24 can be read straight off as CID 0x24.
  std::string encoding = "/Identity-H";
  std::string type0Extra;       // more Type 0 font entries (/ToUnicode ...)
  std::string registry = "Adobe";
  std::string ordering = "Japan1";
  std::string subtype = "CIDFontType2";
  std::string cidExtra;         // more CIDFont entries (/W, /CIDToGIDMap ...)
  // When false, the descriptor gets no program key, and program, programBytes and programDict have
  // no effect.
  bool embed = true;            // DejaVu Sans as /FontFile2
  std::string program = kDejaVu;             // the embedded program's file
  std::string fontFile = "FontFile2";        // and its descriptor key
  std::string programDict;                   // and stream dictionary entries
  std::string programBytes;                  // when set, the program's bytes instead of the file
  std::string fontFlags = "32";
  // Each pair is dictionary text and stream bytes. The first pair is object 7, which is why tests
  // write "7 0 R" for a map or CMap they add here.
  std::vector<std::pair<std::string, std::string>> more;  // objects 7 on
};

// Objects are numbered by their place in the vector, starting at 3, so the order of the entries
// must match the references written into the text: 3 points to 4, 4 to 5, and 5 to 6 when a
// program is embedded. The field strings are pasted in unescaped, so they must already be valid
// PDF syntax.
Doc MakeDoc(const FontFields& s) {
  std::vector<std::pair<std::string, std::string>> objects = {
      {"<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding " + s.encoding + " /DescendantFonts [4 0 R] " + s.type0Extra + " >>", ""},
      {"<< /Type /Font /Subtype /" + s.subtype + " /BaseFont /X /CIDSystemInfo << /Registry (" + s.registry +
           ") /Ordering (" + s.ordering + ") /Supplement 2 >> /FontDescriptor 5 0 R " + s.cidExtra + " >>",
       ""},
      {"<< /Type /FontDescriptor /FontName /X /Flags " + s.fontFlags +
           " /FontBBox [0 -200 1000 900] /Ascent 700 /Descent -900 /ItalicAngle 0 /StemV 80" +
           (s.embed ? " /" + s.fontFile + " 6 0 R" : "") + " >>",
       ""},
  };
  // Object 6 is written in both branches. Without the empty placeholder, the objects in `more`
  // would start at 6 and every "7 0 R" in the tests would miss its target.
  if (s.embed) objects.push_back({s.programDict, s.programBytes.empty() ? ReadFile(s.program.c_str()) : s.programBytes});
  else objects.push_back({"<< >>", ""});
  for (const auto& o : s.more) objects.push_back(o);
  return Doc(objects);
}

// The Type 0 font (object 3) of the document `fields` describe, with its document and font cache.
struct Type0Doc {
  // The initialiser of font uses both doc and cache, so those two must stay declared before it.
  // Members are destroyed in reverse order, so the font reference is released before the cache and
  // the document.
  explicit Type0Doc(const FontFields& fields) : doc(MakeDoc(fields)), font(GetCachedPDFFont(cache, doc.Dict(3))) {}
  Doc doc;
  PDFFontCache cache;
  std::shared_ptr<PDFFont> font;
};

// Parallel lists: entry i of both belongs to the i-th decoded code.
struct Decoded {
  std::vector<uint32_t> glyphs;
  std::vector<float> advances;
};

// NextGlyph moves p past the bytes it consumed, and nothing else advances it, so the loop ends
// because every call takes at least one byte. A truncated last code still gives one record: 00 24
// 41 decodes to two glyphs.
Decoded DecodeAll(const PDFFont& font, const std::string& bytes) {
  Decoded d;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t* end = p + bytes.size();
  while (p < end) {
    GlyphRecord r;
    font.glyph_info()->NextGlyph(p, end, r);
    d.glyphs.push_back(r.glyph);
    d.advances.push_back(r.advance);
  }
  return d;
}

// Widths are given in thousandths and read back as fractions of the em. A CID that no entry covers
// takes /DW, or 1.0 when /DW is absent.
TEST(CIDMetrics, WidthsFromArrays) {
  struct Case {
    const char* entries;
    std::vector<std::pair<uint32_t, float>> widths;
  };
  // In the first row, "1 [500 600]" sets CIDs 1 and 2 one by one, and "10 12 1000" sets a whole
  // range. 499.7 gives 0.499 because the fraction is dropped before scaling. In the row starting
  // with 15 [400], the later range 10 to 20 fills in around CID 15, leaving it at 0.4. 2147483647
  // is the largest CID an entry can name here; one above it falls back to the default.
  const Case cases[] = {
      {"/W [1 [500 600] 10 12 1000]", {{1, 0.5f}, {2, 0.6f}, {3, 1.0f}, {10, 1.0f}, {12, 1.0f}, {13, 1.0f}}},
      {"/DW 250 /W [1 [500 600] 10 12 700]", {{0, 0.25f}, {3, 0.25f}, {11, 0.7f}, {13, 0.25f}}},
      {"/W [5 [499.7]]", {{5, 0.499f}}},
      // Overlapping entries: the first one holds.
      {"/W [10 20 300 15 [400] 12 13 500]", {{10, 0.3f}, {12, 0.3f}, {13, 0.3f}, {15, 0.3f}, {20, 0.3f}, {21, 1.0f}}},
      {"/W [15 [400] 10 20 300 12 13 500]", {{10, 0.3f}, {12, 0.3f}, {14, 0.3f}, {15, 0.4f}, {16, 0.3f}}},
      {"/W [20 10 300]", {{15, 1.0f}}},  // an empty range
      {"/W [7 [250] 0 2147483647 500]", {{0, 0.5f}, {7, 0.25f}, {8, 0.5f}, {2147483647u, 0.5f}, {2147483648u, 1.0f}}},
      {"/W [0 2147483647 500 7 [250]]", {{0, 0.5f}, {7, 0.5f}, {2147483648u, 1.0f}}},
  };
  for (const Case& c : cases) {
    Doc doc({{std::string("<< ") + c.entries + " >>", ""}});
    const CIDMetrics m(doc.Dict(3));
    for (auto [cid, w] : c.widths) EXPECT_FLOAT_EQ(m.Width(cid), w) << c.entries << " CID " << cid;
    // The rows that cover 0 to 2147483647 would exhaust memory if widths were stored per CID, so
    // the bound guards the storage form as well as the values.
    EXPECT_LE(m.widthRangeCount(), 8u) << c.entries;  // ranges, not one entry per CID
  }
}

TEST(CIDMetrics, LongArraysAcrossManyElementChunks) {
  // /W with per-CID lists and ranges alternating, and a /W2 list, each hundreds of elements long.
  std::string w = "/W [";
  for (int g = 0; g < 40; ++g) {
    // Group 3, for example, writes "300 [130 131 132 133 134 135 136] 350 359 303". CID 302 is
    // then 0.132, CID 307 is past the list and takes 1.0, CID 355 is 0.303, and CID 360 is past
    // the range and takes 1.0 again.
    const int base = g * 100;
    w += std::to_string(base) + " [";
    for (int k = 0; k < 7; ++k) w += std::to_string(100 + base / 10 + k) + " ";
    w += "] " + std::to_string(base + 50) + " " + std::to_string(base + 59) + " " + std::to_string(300 + g) + " ";
  }
  w += "] /W2 [0 [";
  // One list starting at CID 0 with three numbers per CID: vertical advance, then the x and y of
  // the origin. The x value equals the CID, so an entry read one place off shows up as a wrong vx.
  for (int k = 0; k < 120; ++k) w += "-1000 " + std::to_string(k) + " 880 ";
  w += "]]";
  Doc doc({{"<< " + w + " >>", ""}});
  const CIDMetrics m(doc.Dict(3));
  for (int g = 0; g < 40; ++g) {
    const uint32_t base = static_cast<uint32_t>(g * 100);
    for (uint32_t k = 0; k < 7; ++k) EXPECT_FLOAT_EQ(m.Width(base + k), (100 + base / 10 + k) * 0.001f) << base + k;
    EXPECT_FLOAT_EQ(m.Width(base + 7), 1.0f);
    EXPECT_FLOAT_EQ(m.Width(base + 55), (300 + g) * 0.001f);
    EXPECT_FLOAT_EQ(m.Width(base + 60), 1.0f);
  }
  EXPECT_FLOAT_EQ(m.Vertical(119).vx, 0.119f);
  // CID 120 is the first one past the list, so its origin x falls back to half its horizontal
  // width. No /W entry covers it either, which makes that 1.0 / 2 = 0.5.
  EXPECT_FLOAT_EQ(m.Vertical(120).vx, m.Width(120) / 2);
}

TEST(CIDMetrics, VerticalMetrics) {
  Doc doc({{"<< /W [1 [600]] >>", ""},
           {"<< /DW2 [800 -900] /W2 [1 [-500 250 770] 5 6 -1000 500 880] >>", ""}});
  // Without /DW2 and /W2 the advance is -1.0 and the origin y is 0.88. The origin x is derived
  // from the width: 600 gives 0.6, and half of that is 0.3.
  const CIDMetrics plain(doc.Dict(3));
  VerticalMetrics v = plain.Vertical(1);
  EXPECT_FLOAT_EQ(v.w1y, -1.0f);
  EXPECT_FLOAT_EQ(v.vy, 0.88f);
  EXPECT_FLOAT_EQ(v.vx, 0.3f);
  // The two arrays order their numbers differently. /DW2 [800 -900] is origin y, then advance,
  // while a /W2 entry is advance, origin x, origin y, so "-500 250 770" reads as w1y -0.5, vx
  // 0.25, vy 0.77.
  const CIDMetrics given(doc.Dict(4));
  v = given.Vertical(1);
  EXPECT_FLOAT_EQ(v.w1y, -0.5f);
  EXPECT_FLOAT_EQ(v.vx, 0.25f);
  EXPECT_FLOAT_EQ(v.vy, 0.77f);
  v = given.Vertical(6);
  EXPECT_FLOAT_EQ(v.w1y, -1.0f);
  EXPECT_FLOAT_EQ(v.vy, 0.88f);
  // CID 2 lies between the list at 1 and the range 5 to 6, so it shows the /DW2 values.
  v = given.Vertical(2);
  EXPECT_FLOAT_EQ(v.w1y, -0.9f);
  EXPECT_FLOAT_EQ(v.vy, 0.8f);
}

TEST(CIDMetrics, NeighboursOfOneValueAreOneRange) {
  // Per-CID lists of equal values and ranges that go on where the last one ends make one range; a
  // different value or a gap starts a new one. Where /W2 entries overlap, the later one holds.
  struct Case {
    const char* entries;
    size_t widthRanges, verticalRanges;
    std::vector<std::pair<uint32_t, float>> widths;  // CID, width
    std::vector<std::pair<uint32_t, float>> w1y;     // CID, vertical advance
  };
  // First row: the list covers 1 to 3, the range 4 to 9 and the last list 10, all at 500, so they
  // join into one range 1 to 10. Second row: 1 to 2, 3 to 9 and 11 stay three, because CID 10 is a
  // gap even though both sides are 600. Last row: replacing CID 3 inside 1 to 5 cuts the range
  // into 1 to 2, 3, and 4 to 5.
  const Case cases[] = {
      {"/W [1 [500 500 500] 4 9 500 10 [500]]", 1, 0, {{0, 1.0f}, {1, 0.5f}, {7, 0.5f}, {10, 0.5f}, {11, 1.0f}}, {}},
      {"/W [1 [500 500 600] 4 9 600 11 [600]]", 3, 0, {{2, 0.5f}, {3, 0.6f}, {9, 0.6f}, {10, 1.0f}, {11, 0.6f}}, {}},
      {"/W [10 20 300 15 [300 300]]", 1, 0, {{9, 1.0f}, {16, 0.3f}, {21, 1.0f}}, {}},
      {"/W2 [1 [-1000 500 880 -1000 500 880] 3 5 -1000 500 880]", 0, 1, {}, {{0, -1.0f}, {1, -1.0f}, {5, -1.0f}}},
      {"/W2 [1 5 -1000 500 880 3 [-900 500 880]]", 0, 3, {}, {{2, -1.0f}, {3, -0.9f}, {4, -1.0f}, {5, -1.0f}}},
  };
  for (const Case& c : cases) {
    // The /DW2 given here equals the advance used when it is absent, so CIDs outside the /W2
    // entries read -1.0.
    Doc doc({{std::string("<< /DW2 [880 -1000] ") + c.entries + " >>", ""}});
    const CIDMetrics m(doc.Dict(3));
    EXPECT_EQ(m.widthRangeCount(), c.widthRanges) << c.entries;
    EXPECT_EQ(m.verticalRangeCount(), c.verticalRanges) << c.entries;
    for (auto [cid, w] : c.widths) EXPECT_FLOAT_EQ(m.Width(cid), w) << c.entries << " CID " << cid;
    for (auto [cid, w] : c.w1y) EXPECT_FLOAT_EQ(m.Vertical(cid).w1y, w) << c.entries << " CID " << cid;
  }
}

TEST(CIDMetrics, MalformedArraysAreCorrupt) {
  // The rows cover values that are not arrays, entries that stop halfway, names or strings where
  // numbers belong, a negative CID and a fractional /DW. "/W [1 2 3 4]" is one complete range
  // followed by a lone 4, and "/W2 [1 2 3 4 5 6]" is a complete five-number entry followed by a
  // lone 6, so leftovers at the end are refused too.
  for (const char* entries : {"/W 5", "/W [1]", "/W [1 2]", "/W [(a) [500]]", "/W [1 /N 5]", "/DW 2.5",
                              "/W2 [1 2 3 4]", "/DW2 5", "/W [-1 [500]]", "/W [1 [500 /N]]",
                              "/W [1 2 3 4]", "/W2 [1 [1 2 /N]]", "/W2 [1 2 3 4 5 6]"}) {
    Doc doc({{std::string("<< ") + entries + " >>", ""}});
    // The error comes out of the constructor, so no metrics object exists after bad input.
    EXPECT_EQ(ErrorCode([&] { CIDMetrics m(doc.Dict(3)); }), kVellorRuntimeCorruptDataErr) << entries;
  }
}

// The glyph of a code is its CID, the glyph index that /CIDToGIDMap gives for it, or a substitute
// when the code has no CID of its own.
TEST(Type0Font, IdentityDecodingSubstituteAndCidToGid) {
  struct Case {
    const char* name;
    FontFields fields;
    std::string bytes;
    std::vector<uint32_t> glyphs;
  };
  FontFields japan;
  FontFields other;
  other.registry = "Other";
  FontFields mapped;
  mapped.cidExtra = "/CIDToGIDMap 7 0 R";
  // The map holds one big-endian 16-bit glyph index per CID: CID 0 gives 0, CID 1 gives 5, CID 2
  // gives 7. It ends there, so CID 3 gives glyph 0. The length is passed explicitly because the
  // bytes contain zeros, which would end a plain literal.
  mapped.more = {{"", std::string("\x00\x00\x00\x05\x00\x07", 6)}};
  // A name-keyed CFF (in an OpenType wrapper) selects glyphs by index: /CIDToGIDMap applies to
  // it as to TrueType programs.
  FontFields nameKeyed;
  nameKeyed.subtype = "CIDFontType0";
  nameKeyed.program = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
  // These two belong together: an OpenType wrapper is embedded under FontFile3, and the stream
  // names its kind with /Subtype /OpenType.
  nameKeyed.fontFile = "FontFile3";
  nameKeyed.programDict = "/Subtype /OpenType";
  nameKeyed.registry = "Other";
  FontFields nameKeyedMapped = nameKeyed;
  nameKeyedMapped.cidExtra = mapped.cidExtra;
  nameKeyedMapped.more = mapped.more;
  FontFields nameKeyedNamedMap = nameKeyed;
  nameKeyedNamedMap.cidExtra = "/CIDToGIDMap /Identity";
  // In the odd-length row, 00 24 is CID 0x24 and the lone 41 cannot form a two-byte code, so it
  // becomes CID 0. For Adobe Japan1, CID 0 is replaced by 633, whereas the registry "Other" has no
  // known substitute and keeps 0.
  const std::vector<Case> cases = {
      {"TwoByteCIDs", japan, std::string("\x00\x24\x01\x02", 4), {0x24, 0x102}},
      {"OddByteIsCIDZeroThenSubstitute", japan, std::string("\x00\x24\x41", 3), {0x24, 633}},
      {"OtherRegistryKeepsCIDZero", other, std::string("\x00\x00", 2), {0}},
      {"CidToGidMapAndShortMap", mapped, std::string("\x00\x01\x00\x02\x00\x03", 6), {5, 7, 0}},
      {"NameKeyedCFFWithoutMap", nameKeyed, std::string("\x00\x01\x00\x02", 4), {1, 2}},
      {"NameKeyedCFFThroughMap", nameKeyedMapped, std::string("\x00\x01\x00\x02\x00\x03", 6), {5, 7, 0}},
      {"NameKeyedCFFNamedMap", nameKeyedNamedMap, std::string("\x00\x01\x00\x02", 4), {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Type0Doc loaded(c.fields);
    const std::shared_ptr<PDFFont>& font = loaded.font;
    ASSERT_TRUE(font->valid());
    EXPECT_EQ(DecodeAll(*font, c.bytes).glyphs, c.glyphs);
  }
}

TEST(Type0Font, EncodingsAndValidity) {
  struct Case {
    const char* name;
    std::string encoding;
    std::string registry;
    std::string ordering;
    bool valid;
    bool vertical;
    std::string bytes;
    std::vector<uint32_t> glyphs;
  };
  // Glyphs equal CIDs here because the embedded TrueType program has no /CIDToGIDMap. The registry
  // decides where a CMap name is looked up: Adobe GB1 does not find a Japanese CMap, while an
  // unknown registry searches all collections and does. "A" is a separate literal because it would
  // otherwise be read as a further hex digit of the escape before it.
  const Case cases[] = {
      {"BuiltIn", "/90ms-RKSJ-H", "Adobe", "Japan1", true, false, "\x81\x40" "A", {633, 264}},
      {"BuiltInVertical", "/90ms-RKSJ-V", "Adobe", "Japan1", true, true, "\x81\x40", {633}},
      {"IdentityV", "/Identity-V", "Adobe", "Japan1", true, true, std::string("\x00\x22", 2), {34}},
      {"OtherCollectionsCMapNotSearched", "/UniJIS-UCS2-H", "Adobe", "GB1", false, false, "", {}},
      {"UnknownRegistrySearchesAll", "/UniJIS-UCS2-H", "Someone", "GB1", true, false, std::string("\x00\x41", 2), {34}},
      {"UnknownName", "/No-Such-H", "Adobe", "Japan1", false, false, "", {}},
      {"Embedded", "7 0 R", "Adobe", "Japan1", true, true, std::string("\x20\x21\x22", 3), {100, 101, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FontFields s;
    s.encoding = c.encoding;
    s.registry = c.registry;
    s.ordering = c.ordering;
    // Object 7 is present for each row, but the row with encoding "7 0 R" is the one that uses it.
    // Its codes are one byte: 20 and 21 give 100 and 101 from the range, and 22 gives 5. /WMode 1
    // makes the font vertical.
    s.more = {{"", "/WMode 1 def 1 begincodespacerange <00> <FF> endcodespacerange "
                        "1 begincidrange <20> <21> 100 endcidrange 1 begincidchar <22> 5 endcidchar"}};
    Type0Doc loaded(s);
    const std::shared_ptr<PDFFont>& font = loaded.font;
    EXPECT_EQ(font->valid(), c.valid);
    // A font that is not valid is still a returned object, but the rows expecting it have nothing
    // to decode, so glyph_info is not asked for.
    if (!font->valid()) continue;
    EXPECT_EQ(font->glyph_info()->IsVertical(), c.vertical);
    EXPECT_EQ(DecodeAll(*font, c.bytes).glyphs, c.glyphs);
  }
}

TEST(Type0Font, MetricsAndRequiredEntries) {
  FontFields s;
  s.cidExtra = "/DW 500 /W [34 [600]]";
  Type0Doc loaded(s);
  const std::shared_ptr<PDFFont>& font = loaded.font;
  // 00 22 is CID 34, which /W sets to 600; 00 23 is CID 35, which falls to /DW 500.
  const Decoded d = DecodeAll(*font, std::string("\x00\x22\x00\x23", 4));
  EXPECT_EQ(d.advances, (std::vector<float>{0.6f, 0.5f}));
  // Ascent, descent and box come back in the descriptor's own units, unlike the advances, which
  // are scaled to fractions of the em.
  EXPECT_EQ(font->GetAscentDescent(), (std::pair<float, float>{700, -900}));
  EXPECT_EQ(font->GetFontBBox(), (std::array<float, 4>{0, -200, 1000, 900}));

  // A missing descendant, a missing encoding and an encoding of the wrong type raise an error. A
  // well-formed but unknown encoding name does not: it gives a font that is not valid, as
  // EncodingsAndValidity shows.
  for (const char* broken : {"<< /Type /Font /Subtype /Type0 /Encoding /Identity-H >>",
                             "<< /Type /Font /Subtype /Type0 /DescendantFonts [4 0 R] >>",
                             "<< /Type /Font /Subtype /Type0 /Encoding 5 /DescendantFonts [4 0 R] >>"}) {
    // Object 4 is a complete descendant, so a failure can be blamed on object 3.
    Doc bad({{broken, ""}, {"<< /Subtype /CIDFontType2 /FontDescriptor << >> /CIDSystemInfo << /Registry (Adobe) "
                            "/Ordering (Japan1) /Supplement 0 >> >>", ""}});
    PDFFontCache c2;
    EXPECT_EQ(ErrorCode([&] { GetCachedPDFFont(c2, bad.Dict(3)); }), kVellorRuntimeCorruptDataErr) << broken;
  }
}

// A non-embedded font of the Identity collection shown through Identity-H is drawn by a Latin
// system typeface when /ToUnicode tells its characters (a map, or Identity-H for codes that are
// Unicode values); without that nothing can be drawn. An embedded program that is refused is
// replaced the same way rather than dropping the text.
TEST(Type0Font, NonEmbeddedIdentityFontUsesLatinTypefaceThroughToUnicode) {
  const auto file = mira::platform::fonts::FindFontFile("Liberation Sans", "Regular");
  if (!file) GTEST_SKIP() << "no Liberation Sans installed";
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(lib, file->path.c_str(), file->index, &face), 0);
  // The expected glyphs are looked up through FreeType in the installed file, so the test holds
  // for whatever version of the typeface is present.
  const std::vector<uint32_t> expected = {FT_Get_Char_Index(face, 'A'), FT_Get_Char_Index(face, 0xE9)};
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  // Glyph 0 is the missing glyph. If 'A' were missing from the face, a font that maps nothing
  // could match the expected list.
  ASSERT_NE(expected[0], 0u);
  struct Case {
    const char* name;
    std::string toUnicode;
    std::string bytes;
    bool valid;
    bool refusedProgram = false;
  };
  // With the map, codes 0024 and 0025 become U+0041 and U+00E9. With the name Identity-H, the
  // codes 0041 and 00E9 already are those characters. Both must end at the same two glyphs, and
  // any other name counts as no map at all.
  const Case cases[] = {
      {"Map", "/ToUnicode 7 0 R", std::string("\x00\x24\x00\x25", 4), true},
      {"IdentityName", "/ToUnicode /Identity-H", std::string("\x00\x41\x00\xE9", 4), true},
      {"NoToUnicode", "", "", false},
      {"OtherName", "/ToUnicode /WinAnsiEncoding", "", false},
      {"RefusedProgramMap", "/ToUnicode 7 0 R", std::string("\x00\x24\x00\x25", 4), true, true},
      {"RefusedProgramNoToUnicode", "", "", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FontFields s;
    s.embed = c.refusedProgram;
    // Set for all rows, but MakeDoc uses it just for those with embed true, where FreeType cannot
    // open the text as a font.
    s.programBytes = "this is not a font program";
    s.ordering = "Identity";
    s.type0Extra = c.toUnicode;
    s.more = {{"", "1 begincodespacerange <0000> <FFFF> endcodespacerange "
                   "2 beginbfchar <0024> <0041> <0025> <00E9> endbfchar"}};
    Type0Doc loaded(s);
    const std::shared_ptr<PDFFont>& font = loaded.font;
    EXPECT_EQ(font->valid(), c.valid);
    if (!font->valid()) continue;
    EXPECT_EQ(DecodeAll(*font, c.bytes).glyphs, expected);
  }
}

TEST(Type0Font, NonEmbeddedCJKFontUsesSystemTypeface) {
  // The first argument selects the collection: 1 goes with Japan1 here, and 2, 3 and 4 go with
  // GB1, CNS1 and Korea1 below.
  if (!SystemCIDFont::Find(1, true)) GTEST_SKIP() << "no CJK typeface installed";
  FontFields s;
  s.embed = false;
  Type0Doc loaded(s);
  const std::shared_ptr<PDFFont>& font = loaded.font;
  ASSERT_TRUE(font->valid());
  ASSERT_TRUE(font->GetFontProgram());
  // CIDs 34 ('A') and 843 (U+3042) reach the typeface's glyphs of those characters.
  const Decoded d = DecodeAll(*font, std::string("\x00\x22\x03\x4B", 4));
  // The lookup uses the same arguments as the Find call above, because glyph indexes can be
  // compared only within one and the same face.
  const auto file = mira::platform::fonts::FindCJKFontFile(1, true);
  ASSERT_TRUE(file);
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(lib, file->path.c_str(), file->index, &face), 0);
  EXPECT_EQ(d.glyphs, (std::vector<uint32_t>{FT_Get_Char_Index(face, 'A'), FT_Get_Char_Index(face, 0x3042)}));
  // Without this, a face lacking U+3042 would pass with the missing glyph on both sides.
  EXPECT_NE(d.glyphs[1], 0u);
  FT_Done_Face(face);

  // Each collection's system typeface: a CID reaches the face's glyph of its character.
  struct Collection {
    const char* ordering;
    int kind;
    uint16_t cid;
    uint32_t unicode;
  };
  for (const Collection& c : {Collection{"GB1", 2, 4559, 0x4E2D}, Collection{"CNS1", 3, 661, 0x4E2D},
                              Collection{"Korea1", 4, 1086, 0xAC00}}) {
    const auto sys = mira::platform::fonts::FindCJKFontFile(c.kind, true);
    // Typefaces are checked one collection at a time, so a machine with a Japanese face alone
    // still runs the rest of the test.
    if (!sys) continue;
    FontFields other = s;
    other.ordering = c.ordering;
    Doc d = MakeDoc(other);
    PDFFontCache cc;
    auto f = GetCachedPDFFont(cc, d.Dict(3));
    ASSERT_TRUE(f->valid()) << c.ordering;
    FT_Face cface;
    ASSERT_EQ(FT_New_Face(lib, sys->path.c_str(), sys->index, &cface), 0);
    // Identity-H wants the high byte first: CID 4559 is 0x11CF and becomes the bytes 11 CF.
    const std::string code{static_cast<char>(c.cid >> 8), static_cast<char>(c.cid & 0xFF)};
    EXPECT_EQ(DecodeAll(*f, code).glyphs, (std::vector<uint32_t>{FT_Get_Char_Index(cface, c.unicode)})) << c.ordering;
    FT_Done_Face(cface);
  }
  FT_Done_FreeType(lib);

  // A descriptor the file leaves out reads as an empty one.
  Doc bare({{"<< /Subtype /Type0 /BaseFont /X /Encoding /90ms-RKSJ-H /DescendantFonts [4 0 R] >>", ""},
            {"<< /Subtype /CIDFontType2 /BaseFont /X /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) "
             "/Supplement 2 >> >>", ""}});
  PDFFontCache bareCache;
  auto bareFont = GetCachedPDFFont(bareCache, bare.Dict(3));
  EXPECT_TRUE(bareFont->valid());
  EXPECT_EQ(bareFont->GetFontBBox(), (std::array<float, 4>{0, -300, 1000, 850}));

  FontFields unknown = s;
  // The ordering is still Japan1, but without the Adobe registry the collection is unknown, so no
  // system typeface can stand in and the font is not valid. With an embedded program, the same
  // registry is accepted.
  unknown.registry = "Other";
  Doc doc2 = MakeDoc(unknown);
  PDFFontCache cache2;
  EXPECT_FALSE(GetCachedPDFFont(cache2, doc2.Dict(3))->valid());
}

TEST(SystemCIDFont, VerticalFormsFromGsub) {
  // A GSUB table with a "liga" feature (lookup 0) and a "vert" feature (lookups 1 and 2): a format 2
  // single substitution over a coverage range and an extension lookup wrapping a format 1 one.
  const std::vector<uint16_t> words = {
      0x0001, 0x0000, 0, 10, 38,                        // header: feature list at 10, lookups at 38
      2, 0x6C69, 0x6761, 14, 0x7665, 0x7274, 20,        // features "liga", "vert"
      0, 1, 0,                                          // liga: lookup 0
      0, 2, 1, 2,                                       // vert: lookups 1, 2
      3, 8, 28, 58,                                     // lookup list
      1, 0, 1, 8, 1, 6, 100, 1, 1, 5,                   // lookup 0: 5 -> 105 (not vertical)
      1, 0, 1, 8, 2, 12, 3, 20, 21, 22, 2, 1, 10, 12, 0,  // lookup 1: 10..12 -> 20, 21, 22
      7, 0, 1, 8, 1, 1, 0, 8, 1, 6, 5, 1, 1, 30,        // lookup 2: extension of 30 -> 35
  };
  // GSUB is big-endian, so each word is written high byte first. The offsets in the words count
  // bytes from the start of their own table; adding or removing a word means recomputing those
  // that reach across it.
  std::vector<uint8_t> gsub;
  for (uint16_t w : words) {
    gsub.push_back(static_cast<uint8_t>(w >> 8));
    gsub.push_back(static_cast<uint8_t>(w));
  }
  // The coverage range 10 to 12 numbers its glyphs 0, 1, 2, which index the list 20, 21, 22. The
  // extension leads to a format 1 substitution with delta 5, so 30 becomes 35. The pair 5 to 105
  // must be absent, since it belongs to "liga".
  const std::map<uint16_t, uint16_t> full = ReadVerticalSubstitutions(gsub);
  EXPECT_EQ(full, (std::map<uint16_t, uint16_t>{{10, 20}, {11, 21}, {12, 22}, {30, 35}}));
  // Cut tables give part of the answer, never more.
  for (size_t n = 0; n < gsub.size(); ++n) {
    for (const auto& [from, to] : ReadVerticalSubstitutions(std::span(gsub.data(), n)))
      EXPECT_TRUE(full.count(from)) << n << " " << from << " " << to;
  }
  // The installed typeface's vertical forms: the ideographic comma turns.
  if (auto font = SystemCIDFont::Find(1, true)) {
    const uint32_t comma = font->GlyphForUnicode(0x3001);
    EXPECT_NE(font->VerticalGlyph(comma), comma);
    // A Latin letter has no vertical form, and the lookup then returns the glyph it was given.
    const uint32_t a = font->GlyphForUnicode('A');
    EXPECT_EQ(font->VerticalGlyph(a), a);
    // Vertical writing takes a presentation form the typeface has before its substitution, and
    // the substitution only when it agrees with those forms; a character without either is itself.
    for (const auto& [u, form] : {std::pair<uint32_t, uint32_t>{0x300C, 0xFE41}, {0x3001, 0xFE11}, {0x3010, 0xFE3B}})
      if (const uint32_t g = font->GlyphForUnicode(form)) {
        EXPECT_EQ(font->VerticalGlyphForUnicode(u), g) << u;
      }
    // U+30FC has no presentation form, as the check further down confirms, so its vertical glyph
    // hangs on whether the typeface's own substitution is trusted. If not, the upright glyph
    // stays.
    const uint32_t bar = font->GlyphForUnicode(0x30FC);
    EXPECT_EQ(font->VerticalGlyphForUnicode(0x30FC), font->TrustsVerticalSubstitution() ? font->VerticalGlyph(bar) : bar);
    EXPECT_EQ(font->VerticalGlyphForUnicode('A'), a);
  }
  // The result 0 means the character has no vertical presentation form. That includes U+1F600,
  // which does not fit in 16 bits and must not be cut down to some other character.
  EXPECT_EQ(VerticalPresentationForm(0x300D), 0xFE42u);
  EXPECT_EQ(VerticalPresentationForm(0xFF5D), 0xFE38u);
  EXPECT_EQ(VerticalPresentationForm(0x30FC), 0u);
  EXPECT_EQ(VerticalPresentationForm(0x1F600), 0u);
}

// System typefaces are cached in the application context's font caches: read once and shared
// while held; a purge evicts them when nobody holds them, and the next request reads them again.
TEST(SystemCIDFont, SharedWhileHeldAndReadAgainAfterEviction) {
  auto held = SystemCIDFont::FindLatin(true, false);
  if (!held) GTEST_SKIP() << "no Latin typeface installed";
  // Comparing the pointers shows that the second request got the same object, not an equal copy.
  EXPECT_EQ(SystemCIDFont::FindLatin(true, false), held);
  const uint32_t glyph = held->GlyphForUnicode('A');
  kz4::PurgeCachesForMemoryWarning(0);
  EXPECT_EQ(SystemCIDFont::FindLatin(true, false), held);
  // Dropping this reference is what lets the next purge evict the typeface; the purge before it
  // had to leave the held one alone.
  held.reset();
  kz4::PurgeCachesForMemoryWarning(0);
  auto again = SystemCIDFont::FindLatin(true, false);
  ASSERT_TRUE(again);
  // The glyph is compared rather than the pointer, because the old object may be gone and a new
  // one could sit at any address, even the same one.
  EXPECT_EQ(again->GlyphForUnicode('A'), glyph);
}

TEST(SystemCIDFont, CollectionFaceBecomesStandaloneSfnt) {
  const std::string ttf = ReadFile(kDejaVu);
  ASSERT_GT(ttf.size(), 12u);
  const std::vector<uint8_t> face(ttf.begin(), ttf.end());
  // A collection of one face: header, offset table, then the face with its table offsets moved.
  const uint32_t shift = 16;
  std::vector<uint8_t> ttc = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, shift};
  ttc.insert(ttc.end(), face.begin(), face.end());
  // The table count is the big-endian 16-bit number at byte 4 of the face.
  const uint32_t tables = (uint32_t{face[4]} << 8) | face[5];
  for (uint32_t i = 0; i < tables; ++i) {
    // Table records are 16 bytes long and start 12 bytes into the face, with the table's offset at
    // byte 8 of the record. In a collection these offsets count from the start of the whole file,
    // so each one grows by the 16 bytes put in front.
    uint8_t* off = &ttc[shift + 12 + 16 * i + 8];
    uint32_t v = (uint32_t{off[0]} << 24 | uint32_t{off[1]} << 16 | uint32_t{off[2]} << 8 | off[3]) + shift;
    for (int b = 0; b < 4; ++b) off[b] = static_cast<uint8_t>(v >> (24 - 8 * b));
  }
  const std::vector<uint8_t> extracted = ExtractSfntFace(ttc, 0);
  ASSERT_FALSE(extracted.empty());
  for (const char* tag : {"cmap", "glyf", "head", "hmtx"}) {
    // The casts to uint8_t keep a signed char from spreading its sign bit over the higher bytes.
    // "cmap" becomes 0x636D6170.
    const uint32_t t = uint32_t(uint8_t(tag[0])) << 24 | uint32_t(uint8_t(tag[1])) << 16 |
                       uint32_t(uint8_t(tag[2])) << 8 | uint8_t(tag[3]);
    // Tables are compared by tag and content, so the extracted face may place them at other
    // offsets than the source did.
    const auto a = FindSfntTable(face, t), b = FindSfntTable(extracted, t);
    // Two missing tables would compare as equal, so the source must be shown to have this one
    // first.
    ASSERT_FALSE(a.empty()) << tag;
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << tag;
  }
  EXPECT_TRUE(ExtractSfntFace(ttc, 1).empty());                                      // no such face
  // Half of the data leaves tables reaching past the end, and the result must then be empty, not a
  // partial font.
  EXPECT_TRUE(ExtractSfntFace(std::span(ttc.data(), ttc.size() / 2), 0).empty());  // cut short
  EXPECT_EQ(ExtractSfntFace(face, 0), face);  // a plain sfnt stands as it is
}

// One code can stand for several characters. NextCode then sets first and last around them, with
// last one past the end; otherwise first is null and value holds the single character. So 00 E6 in
// the Type0Identity row adds two entries, 0x30 and 0xFE00.
std::vector<uint32_t> Unicode(const CharCodeMap& map, const std::string& bytes) {
  std::vector<uint32_t> out;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t* end = p + bytes.size();
  while (p < end) {
    CodeResult r;
    map.NextCode(r, p, end);
    if (r.first) out.insert(out.end(), r.first, r.last);
    else out.push_back(r.value);
  }
  return out;
}

// An unembedded TrueType font whose name is GBK text has its codes read as GBK, so C4 BF gives
// U+76EE. The neighbouring rows each change one condition, such as an embedded program, a Type1
// subtype, a name with a single accented letter or a /Differences array, and the ordinary
// single-byte encoding is used again.
TEST(UnicodeMaps, ChosenFromFontDictionary) {
  struct Case {
    const char* name;
    std::string font;
    std::string stream;  // object 4 when not empty
    std::string bytes;
    std::vector<uint32_t> unicode;
    // The value HasMappedValues must report. It is false for the unknown collection, where the
    // code 41 merely comes back as itself.
    bool mapped;
  };
  const std::string type0 = "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /CIDSystemInfo "
                            "<< /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> >>] >>";
  // In the Differences row, 128 and 129 take the two names, while 0x92 is not listed and still
  // gets U+2019. A list starting at -1 places neither of its names, so code 0 stays 0. Glyph names
  // of the uniXXXX kind give their hex value, but a surrogate such as D800 or digits that are not
  // hex give 0.
  const Case cases[] = {
      {"WinAnsi", "<< /Subtype /Type1 /Encoding /WinAnsiEncoding >>", "", "\x80\xA0" "A", {0x20AC, 0x20, 0x41}, true},
      {"MacRoman", "<< /Subtype /Type1 /Encoding /MacRomanEncoding >>", "", "\xCA\xA5", {0, 0x2022}, true},
      {"Differences", "<< /Subtype /Type1 /Encoding << /Differences [128 /Euro /bullet] >> >>", "",
       "\x80\x81\x92", {0x20AC, 0x2022, 0x2019}, true},
      {"DifferencesOutsideCodes", "<< /Subtype /Type1 /Encoding << /BaseEncoding /WinAnsiEncoding "
                                  "/Differences [-1 /A /B] >> >>", "", std::string("\x00" "A", 2), {0, 0x41}, true},
      {"NamesSpellingCharacters", "<< /Subtype /Type1 /Encoding << /Differences [65 /uni0416 /u0417 /uniD800 /uniXYZW] >> >>",
       "", "ABCD", {0x416, 0x417, 0, 0}, true},
      {"ToUnicodeFirst", "<< /Subtype /Type1 /Encoding /WinAnsiEncoding /ToUnicode 4 0 R >>",
       "1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <41> <0042> endbfchar", "A", {0x42}, true},
      {"Type0Identity", type0, "", std::string("\x03\x5C\x00\xE6", 4), {0x3053, 0x30, 0xFE00}, true},
      {"Type0UnknownCollection", "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /CIDSystemInfo "
                                 "<< /Registry (X) /Ordering (Y) /Supplement 0 >> >>] >>",
       "", "A", {0x41}, false},
      {"Type0BuiltInEncoding", "<< /Subtype /Type0 /Encoding /90ms-RKSJ-H /DescendantFonts [<< /CIDSystemInfo "
                               "<< /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> >>] >>",
       "", "\x82\xA0" "A", {0x3042, 0x41}, true},
      // A TrueType font named in GBK, not embedded, with a Latin encoding: its codes are GBK.
      {"GbkNamedTrueType", "<< /Subtype /TrueType /BaseFont /#CB#CE#CC#E5 /Encoding /WinAnsiEncoding >>", "",
       "\xC4\xBF\xA1\xA1" "A", {0x76EE, 0x3000, 0x41}, true},
      {"GbkNamedWithSuffixAndStyle", "<< /Subtype /TrueType /BaseFont /#B7#C2#CB#CE_GB2312,Bold >>", "", "\xB9\xD8",
       {0x5173}, true},
      {"GbkNamedButEmbedded", "<< /Subtype /TrueType /BaseFont /#CB#CE#CC#E5 /Encoding /WinAnsiEncoding "
                              "/FontDescriptor << /FontFile2 4 0 R >> >>", "x", "\xC4\xBF", {0xC4, 0xBF}, true},
      {"GbkNamedType1", "<< /Subtype /Type1 /BaseFont /#CB#CE#CC#E5 /Encoding /WinAnsiEncoding >>", "", "\xC4\xBF",
       {0xC4, 0xBF}, true},
      {"LatinNameWithAccent", "<< /Subtype /TrueType /BaseFont /M#E9nil /Encoding /WinAnsiEncoding >>", "", "\xC4\xBF",
       {0xC4, 0xBF}, true},
      {"GbkNamedWithDifferences", "<< /Subtype /TrueType /BaseFont /#CB#CE#CC#E5 /Encoding << /Differences [196 /A] >> >>",
       "", "\xC4", {0x41}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::string>> objects = {{c.font, ""}};
    // The stream becomes object 4, used as the /ToUnicode map in one row and as the font program
    // in another. For the latter, "x" is enough, since its presence is what makes the font count
    // as embedded.
    if (!c.stream.empty()) objects.push_back({"", c.stream});
    Doc doc(objects);
    const auto map = CreateToUnicodeMap(doc.Dict(3), nullptr);
    ASSERT_TRUE(map);
    EXPECT_EQ(Unicode(*map, c.bytes), c.unicode);
    EXPECT_EQ(map->HasMappedValues(), c.mapped);
  }
}

TEST(UnicodeMaps, SimpleFindCodeAndSpace) {
  std::array<uint16_t, 256> t{};
  // Two codes share one character, so the reverse lookup has to choose: FindCode returns the
  // higher one, 97.
  t[65] = t[97] = 0x41;
  t[32] = 0x20;
  const SimpleToUnicodeCharCodeMap map(t);
  CharCode code;
  ASSERT_TRUE(map.FindCode(0x41, code));
  EXPECT_EQ(code.bytes[0], 97);
  // A character that no code maps to raises an error instead of returning false.
  EXPECT_EQ(ErrorCode([&] { map.FindCode(0x999, code); }), kVellorRuntimeCorruptDataErr);
  const uint8_t s[] = {32};
  const uint8_t* p = s;
  CodeResult r;
  // Starts false so that the check proves NextCode set it for code 32, which maps to U+0020.
  bool space = false;
  map.NextCode(r, p, s + 1, &space);
  EXPECT_TRUE(space);
}

}  // namespace
}  // namespace velloria::pdf::text
