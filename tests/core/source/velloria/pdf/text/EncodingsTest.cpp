/*
 * Checks how simple PDF fonts turn codes into names, characters, widths and glyph indexes. The
 * table tests call the lookup functions directly, while tests on the Fonts fixture write
 * dictionary text, add it to a test store under a new object number and hand the parsed result to
 * the function under test. SimpleEncoding extends that fixture with a made-up glyph list, so the
 * expected glyph indexes can be worked out by hand. Malformed input is expected to raise
 * kVellorRuntimeCorruptDataErr, which ErrorCode turns into a comparable number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "../../objectstore/ObjectTestUtil.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/pdf/text/Encodings.h"
#include "velloria/pdf/text/SimpleWidths.h"
#include "velloria/pdf/text/StandardFonts.h"
#include "velloria/pdf/text/ToUnicodeMap.h"
#include "velloria/runtime/Error.h"
#include "testkit/EngineError.h"

namespace velloria::pdf::text {
namespace {

using mira::testkit::ErrorCode;

std::string NameAt(const char* const* table, int code) { return table[code] ? table[code] : "<none>"; }

TEST(Encodings, TablesHoldThePublishedNamesAndNotes) {
  struct Row {
    const char* const* table;
    int code;
    const char* name;
  };
  const char* const* std = GetEncodingGlyphNames("StandardEncoding");
  const char* const* win = GetEncodingGlyphNames("WinAnsiEncoding");
  const char* const* mac = GetEncodingGlyphNames("MacRomanEncoding");
  const char* const* mex = GetEncodingGlyphNames("MacExpertEncoding");
  // The rows favour codes where the tables differ: 39 is quoteright in StandardEncoding but
  // quotesingle in WinAnsiEncoding. WinAnsiEncoding also fills codes such as 129 and 141 with
  // bullet, while 31 stays empty.
  const Row rows[] = {
      {mex, 32, "space"},       {mex, 35, "centoldstyle"}, {mex, 71, "onequarter"}, {mex, 97, "Asmall"},
      {mex, 122, "Zsmall"},     {mex, 135, "Aacutesmall"}, {mex, 175, "osuperior"}, {mex, 218, "onesuperior"},
      {mex, 244, "Macronsmall"}, {mex, 251, "Ringsmall"},  {mex, 60, "<none>"},     {mex, 252, "<none>"},
      {std, 32, "space"},       {std, 39, "quoteright"},  {std, 96, "quoteleft"},   {std, 164, "fraction"},
      {std, 225, "AE"},         {std, 127, "<none>"},     {std, 31, "<none>"},      {std, 128, "<none>"},
      {win, 39, "quotesingle"}, {win, 96, "grave"},       {win, 128, "Euro"},       {win, 127, "bullet"},
      {win, 129, "bullet"},     {win, 141, "bullet"},     {win, 143, "bullet"},     {win, 144, "bullet"},
      {win, 157, "bullet"},     {win, 160, "space"},      {win, 173, "hyphen"},     {win, 159, "Ydieresis"},
      {win, 255, "ydieresis"},  {win, 31, "<none>"},      {mac, 202, "space"},      {mac, 219, "currency"},
      {mac, 173, "<none>"},     {mac, 240, "<none>"},     {mac, 128, "Adieresis"},  {mac, 222, "fi"},
      {mac, 127, "<none>"},
      {SymbolEncodingGlyphNames(), 97, "alpha"},          {SymbolEncodingGlyphNames(), 34, "universal"},
      {SymbolEncodingGlyphNames(), 240, "<none>"},        {ZapfDingbatsEncodingGlyphNames(), 32, "space"},
      {ZapfDingbatsEncodingGlyphNames(), 33, "a1"},       {ZapfDingbatsEncodingGlyphNames(), 254, "a191"},
  };
  for (const Row& r : rows) EXPECT_EQ(NameAt(r.table, r.code), r.name) << "code " << r.code;
}

TEST(Encodings, NamesAndGlyphList) {
  // This compares pointers: both names must give the very same table, not two equal ones. An
  // unknown name gives null, so a caller has to test the result before indexing it.
  EXPECT_EQ(GetEncodingGlyphNames("PDFDocEncoding"), GetEncodingGlyphNames("WinAnsiEncoding"));
  EXPECT_EQ(GetEncodingGlyphNames("Foo"), nullptr);
  EXPECT_NE(GetEncodingGlyphNames("MacExpertEncoding"), nullptr);
  for (const char* n : {"MacRomanEncoding", "MacExpertEncoding", "WinAnsiEncoding", "PDFDocEncoding"})
    EXPECT_TRUE(IsStandardEncodingName(n)) << n;
  // StandardEncoding has a table but does not count as a standard encoding name here. That agrees
  // with EncodingForms below, where a font naming it directly is handled as if it had no
  // /Encoding.
  EXPECT_FALSE(IsStandardEncodingName("StandardEncoding"));

  EXPECT_EQ(GlyphNameToUnicode("A"), 0x41u);
  EXPECT_EQ(GlyphNameToUnicode("Euro"), 0x20ACu);
  EXPECT_EQ(GlyphNameToUnicode("fi"), 0xFB01u);
  EXPECT_EQ(GlyphNameToUnicode("notaglyph"), std::nullopt);
  // The total catches a name lost from or added to a slot that none of the rows above looks at.
  int expert_names = 0;
  for (int c = 0; c < 256; ++c) expert_names += GetEncodingGlyphNames("MacExpertEncoding")[c] != nullptr;
  EXPECT_EQ(expert_names, 165);
  // Every name of the Latin tables has a Unicode value.
  for (const char* enc : {"StandardEncoding", "WinAnsiEncoding", "MacRomanEncoding"}) {
    const char* const* t = GetEncodingGlyphNames(enc);
    for (int c = 0; c < 256; ++c)
      if (t[c]) {
        EXPECT_TRUE(GlyphNameToUnicode(t[c]).has_value()) << enc << " " << t[c];
      }
  }
}

class Fonts : public ::testing::Test {
 protected:
  // The number is raised before use, so the first object is 1 and a later text never replaces an
  // earlier one. The text must parse as a dictionary, since the result goes straight through
  // AsDictionary.
  store::Dictionary Dict(std::string_view text) {
    store.Add(++next, text);
    return store.Get(next).AsDictionary();
  }
  // Starts from a copy of the StandardEncoding pointers and lets ApplyDifferences overwrite some
  // of them. The value is wrapped as /D so that a test can also pass something that is not an
  // array. The caller supplies `storage`, so strings kept there outlive this call along with the
  // returned table.
  GlyphNameTable Differences(std::string_view array, std::vector<std::string>& storage) {
    GlyphNameTable t{};
    for (int c = 0; c < 256; ++c) t[c] = GetEncodingGlyphNames("StandardEncoding")[c];
    ApplyDifferences(Dict("<</D " + std::string(array) + ">>").Get("D"), t, storage);
    return t;
  }
  store::testing::TestStore store;
  int32_t next = 0;
};

// The character text extraction reads for one code of a simple font.
uint32_t UnicodeOf(const CharCodeMap& map, uint8_t code) {
  CodeResult r;
  const uint8_t* cursor = &code;
  map.NextCode(r, cursor, &code + 1);
  // A code may map to a sequence, in which case its first character is returned. A null or empty
  // range falls back to the single value.
  return r.first && r.last > r.first ? *r.first : r.value;
}

TEST_F(Fonts, StandardZapfDingbatsReadsAsDingbats) {
  struct Case {
    const char* font;
    uint8_t code;
    uint32_t unicode;
  };
  // The same byte '8' reads as 0x2718 or as the digit, depending on whether the font names a Latin
  // encoding, so the font name alone does not decide.
  const Case cases[] = {
      {"<</Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats>>", '8', 0x2718},  // a check box's cross
      {"<</Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats>>", '4', 0x2714},  // its check mark
      {"<</Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats>>", 'l', 0x25CF},  // a radio button's dot
      {"<</Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats>>", ' ', 0x20},
      // An encoding the font names decides as for any other font.
      {"<</Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats /Encoding /WinAnsiEncoding>>", '8', '8'},
      {"<</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>", '8', '8'},
  };
  for (const Case& c : cases) {
    const auto map = CreateToUnicodeMap(Dict(c.font), {});
    ASSERT_TRUE(map) << c.font;
    EXPECT_EQ(UnicodeOf(*map, c.code), c.unicode) << c.font << " " << c.code;
  }
}

TEST_F(Fonts, DifferencesStoreOnlyCodesInRange) {
  std::vector<std::string> s;
  // A number sets the current code, and each name is stored there before the code moves on by one:
  // /B goes to 65 and /A to 66.
  GlyphNameTable t = Differences("[65 /B /A]", s);
  EXPECT_EQ(NameAt(t.data(), 65), "B");
  EXPECT_EQ(NameAt(t.data(), 66), "A");
  EXPECT_EQ(NameAt(t.data(), 67), "C");  // the others keep the base names

  // A name that falls outside the table is dropped but still counts: /A uses up code -1, so /B
  // lands on 0. At the other end /A takes 255 and /B is dropped.
  t = Differences("[-1 /A /B]", s);
  EXPECT_EQ(NameAt(t.data(), 0), "B");
  t = Differences("[255 /A /B]", s);
  EXPECT_EQ(NameAt(t.data(), 255), "A");
  // Huge and negative bases store nothing and do not overflow.
  t = Differences("[2147483647 /A /B -2147483647 /C 10 /D]", s);
  // 2147483647 is the largest int32_t, so stepping past it for /B must not wrap round to a code in
  // the table. The later 10 starts a new run, and /D is stored as usual.
  EXPECT_EQ(NameAt(t.data(), 0), "<none>");
  EXPECT_EQ(NameAt(t.data(), 10), "D");

  for (const char* bad : {"[65 (A)]", "[65 [/A]]", "/A", "65"}) {
    std::vector<std::string> s2;
    EXPECT_EQ(ErrorCode([&] { Differences(bad, s2); }), kVellorRuntimeCorruptDataErr) << bad;
  }
}

TEST_F(Fonts, MapCodesToGlyphsByName) {
  // The position in this list is the glyph index. Putting .notdef at 1 instead of 0 separates a
  // fallback to the named glyph from a fallback to glyph 0.
  std::vector<std::string_view> names = {"A", ".notdef", "", "B", "A"};
  GlyphNameTable t{};
  t[1] = "A";
  t[2] = "B";
  t[3] = "Z";
  std::array<uint32_t, 256> g{};
  MapCodesToGlyphsByName(g, names, t.data());
  EXPECT_EQ(g[1], 4u);  // the later duplicate wins
  EXPECT_EQ(g[2], 3u);
  EXPECT_EQ(g[3], 1u);  // missing name: .notdef
  EXPECT_EQ(g[0], 1u);  // no name
  names = {"x", "B"};
  // `g` still holds the earlier results, so g[3] going from 1 to 0 shows that codes without a
  // match are written again too.
  MapCodesToGlyphsByName(g, names, t.data());
  EXPECT_EQ(g[3], 0u);  // no .notdef: glyph 0
  EXPECT_EQ(g[2], 1u);
}

TEST_F(Fonts, ReadSimpleWidths) {
  SimpleWidthTable w{};
  std::string widths95 = "[";
  for (int i = 0; i < 95; ++i) widths95 += "500 ";
  widths95 += "]";
  // 95 widths starting at 32 cover codes 32 to 126, each 500 * 0.001 = 0.5. A /LastChar beyond the
  // array is accepted, and the codes left over get the default 0.25.
  ReadSimpleWidths(w, Dict("<</FirstChar 32 /LastChar 300 /Widths " + widths95 + ">>"), 0.25f, 0.001f);
  EXPECT_FLOAT_EQ(w[31], 0.25f);
  EXPECT_FLOAT_EQ(w[32], 0.5f);
  EXPECT_FLOAT_EQ(w[126], 0.5f);
  EXPECT_FLOAT_EQ(w[127], 0.25f);
  EXPECT_FLOAT_EQ(w[255], 0.25f);

  ReadSimpleWidths(w, Dict("<</FirstChar 65 /LastChar 65 /Widths [556.7]>>"), 0, 0.001f);
  // With a scale of 0.001 the width loses its fraction first: 556.7 becomes 556 and then 0.556.
  // With 0.002 the fraction is kept, giving 1.1134.
  EXPECT_FLOAT_EQ(w[65], 0.556f);
  ReadSimpleWidths(w, Dict("<</FirstChar 65 /LastChar 65 /Widths [556.7]>>"), 0, 0.002f);
  EXPECT_NEAR(w[65], 1.1134f, 1e-5);
  // A LastChar far past the table is cut to it, with no overflow.
  ReadSimpleWidths(w, Dict("<</FirstChar 0 /LastChar 2147483647 /Widths [1000 2000]>>"), 0, 0.001f);
  EXPECT_FLOAT_EQ(w[1], 2.0f);
  EXPECT_FLOAT_EQ(w[2], 0.0f);

  std::string widths300 = "[";
  for (int i = 0; i < 300; ++i) widths300 += "1 ";
  widths300 += "]";
  // The first entry fails because its widths would run past code 255, although /LastChar 300 with
  // 95 widths was accepted above. The others have an empty or missing array, a /FirstChar that is
  // absent or outside 0 to 255, a reversed range, or an entry that is no number.
  const std::string bad[] = {
      "<</FirstChar 32 /LastChar 300 /Widths " + widths300 + ">>",
      "<</FirstChar 0 /LastChar 0 /Widths []>>",
      "<</FirstChar -1 /LastChar 0 /Widths [1]>>",
      "<</FirstChar 256 /LastChar 256 /Widths [1]>>",
      "<</FirstChar 10 /LastChar 5 /Widths [1]>>",
      "<</LastChar 5 /Widths [1]>>",
      "<</FirstChar 0 /LastChar 5>>",
      "<</FirstChar 0 /LastChar 0 /Widths [/A]>>",
  };
  for (const std::string& b : bad)
    EXPECT_EQ(ErrorCode([&] { ReadSimpleWidths(w, Dict(b), 0, 0.001f); }), kVellorRuntimeCorruptDataErr) << b;

  EXPECT_FLOAT_EQ(DefaultSimpleWidth(Dict("<</MissingWidth 250.9>>")), 0.25f);
  EXPECT_FLOAT_EQ(DefaultSimpleWidth(store::Object::Null(&store)), 0.0f);
}

TEST_F(Fonts, StandardFontIndexByNameAndAlias) {
  // The standard fonts have indexes 0 to 13, so 14 means that no standard font matches. A subset
  // prefix is not removed, which is why /ABCDEF+Helvetica gives 14.
  const std::pair<const char*, int> rows[] = {
      {"/Arial,Bold", 5},         {"(Courier New)", 0},        {"/Times", 8},         {"/Helvetica-BoldMT", 14},
      {"/Helvetica-Bol", 5},      {"/ABCDEF+Helvetica", 14},   {"()", 8},             {"/Symbol", 12},
      {"/ZapfDingbats", 13},      {"/TimesNewRomanPSMT", 8},   {"/CourierNew,BoldItalic", 3},
      {"/Helvetica-Oblique", 6},  {"/Arial", 4},
  };
  for (const auto& [text, index] : rows)
    EXPECT_EQ(GetStandardFontIndex(Dict(std::string("<</B ") + text + ">>").Get("B")), index) << text;
  EXPECT_EQ(ErrorCode([&] { GetStandardFontIndex(Dict("<</B 3>>").Get("B")); }), kVellorRuntimeCorruptDataErr);
  EXPECT_EQ(GetStandardFontMetrics(8).ascent, 683);
  // An index outside the table gives Helvetica's metrics instead of an error; the width rows below
  // rely on the same fallback for index 99.
  EXPECT_EQ(GetStandardFontMetrics(99).bbox[2], 1000);  // Helvetica's
}

TEST(StandardWidths, PublishedMetrics) {
  struct Row {
    int32_t index;
    const char* glyph;
    int width;
  };
  const Row rows[] = {
      {4, "A", 667},  {6, "A", 667},  {5, "A", 722},     {8, "space", 250}, {9, "A", 722},  {0, "W", 600},
      {1, "W", 600},  {3, "m", 600},  {12, "alpha", 631}, {13, "a1", 974},  {99, "A", 667}, {4, "T", 611},
      {10, "A", 611}, {11, "A", 667}, {4, "space", 278}, {13, "a191", 918},
  };
  for (const Row& r : rows) EXPECT_EQ(GetStandardWidth(r.index, r.glyph), r.width) << r.index << " " << r.glyph;
  // A glyph the face does not have gives no value, which a caller can tell apart from a width of
  // 0.
  EXPECT_EQ(GetStandardWidth(4, "a1"), std::nullopt);

  SimpleWidthTable w{};
  // Joins the two lookups: code 'A' gives the name A, which is 667 wide in font 4 and is stored as
  // 0.667. Code 0 has no name and gets 0.
  StandardFontWidths(w, 4, GetEncodingGlyphNames("WinAnsiEncoding"));
  EXPECT_FLOAT_EQ(w['A'], 0.667f);
  EXPECT_FLOAT_EQ(w[0], 0.0f);
  EXPECT_FLOAT_EQ(w[128], 0.556f);  // Euro
}

}  // namespace
}  // namespace velloria::pdf::text

namespace velloria::pdf::text {
namespace {

// Expected numbers in these tests are positions in `names`: 1 is A, 2 is B, 3 is quoteright, 4 is
// quotesingle and 5 is bullet. The number therefore tells which name a code was given.
class SimpleEncoding : public Fonts {
 protected:
  // A program whose glyph i is named after its position in `names`.
  std::array<uint32_t, 256> Run(std::string_view font, const char* const* builtin, bool symbolic) {
    std::array<uint32_t, 256> g{};
    SetUpSimpleEncoding(g, names, Dict(font), builtin, symbolic);
    return g;
  }
  std::vector<std::string_view> names = {".notdef", "A", "B", "quoteright", "quotesingle", "bullet", "space"};
};

TEST_F(SimpleEncoding, EncodingForms) {
  // A built-in encoding that puts "B" at 'A' tells it apart from StandardEncoding.
  GlyphNameTable builtin{};
  builtin['A'] = "B";
  builtin['\''] = "quoteright";

  auto g = Run("<</Encoding <</Differences [65 /B /A]>>>>", GetEncodingGlyphNames("StandardEncoding"), false);
  EXPECT_EQ(g['A'], 2u);
  EXPECT_EQ(g['B'], 1u);
  EXPECT_EQ(g['\''], 3u);  // quoteright kept from the base

  g = Run("<</Encoding /StandardEncoding>>", builtin.data(), false);  // handled as absent: built-in
  EXPECT_EQ(g['A'], 2u);
  // As a /BaseEncoding the same name is honoured, so 'A' reaches glyph 1; as a plain /Encoding
  // just above it let the built-in B through.
  g = Run("<</Encoding <</BaseEncoding /StandardEncoding>>>>", builtin.data(), false);
  EXPECT_EQ(g['A'], 1u);
  g = Run("<</Encoding /WinAnsiEncoding>>", builtin.data(), true);
  EXPECT_EQ(g['\''], 4u);
  EXPECT_EQ(g[127], 5u);
  EXPECT_EQ(g['C'], 0u);  // missing glyph: .notdef
  // An unknown plain encoding name falls back to the built-in encoding, whereas an unknown
  // /BaseEncoding is an error in the list below.
  g = Run("<</Encoding /Foo>>", builtin.data(), false);
  EXPECT_EQ(g['A'], 2u);
  g = Run("<<>>", nullptr, false);  // no program, not symbolic: StandardEncoding
  EXPECT_EQ(g['A'], 1u);
  g = Run("<</Encoding <<>>>>", nullptr, true);  // symbolic dictionary without base: no names
  EXPECT_EQ(g['A'], 0u);

  // `<<>>` fails for a symbolic font because neither the font nor a built-in table says what the
  // codes mean. The same dictionary passed above as non-symbolic, where StandardEncoding fills in.
  const std::pair<const char*, bool> bad[] = {
      {"<</Encoding <</BaseEncoding /Foo>>>>", false},
      {"<</Encoding <</BaseEncoding (WinAnsiEncoding)>>>>", false},
      {"<</Encoding 3>>", false},
      {"<<>>", true},
      {"<</Encoding <</Differences 5>>>>", false},
  };
  for (const auto& row : bad)
    EXPECT_EQ(ErrorCode([&] { Run(row.first, nullptr, row.second); }), kVellorRuntimeCorruptDataErr) << row.first;
}

}  // namespace
}  // namespace velloria::pdf::text
