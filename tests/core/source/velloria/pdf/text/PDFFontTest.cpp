/*
 * Checks simple fonts from dictionary to glyph: each test writes a small document in memory,
 * creates font objects from it and compares names, advances, metrics and Unicode values with
 * published numbers, FreeType or fontconfig. Embedded programs come from installed font files,
 * some of them patched in memory to change their cmap or drop their glyph names. Further tests
 * cover programs that are read on demand, substitutes for fonts without a program, and the caches
 * for fonts and Unicode maps. Threads are lined up at a counter first, so that their requests
 * really overlap.
 */
#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FontTestDoc.h"
#include "platform/fonts/SystemFonts.h"
#include "velloria/pdf/cmap/CharCodeMap.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/text/FauxFont.h"
#include "velloria/pdf/text/HelveticaPDFFont.h"
#include "velloria/pdf/text/PDFFontCache.h"
#include "velloria/pdf/text/SimpleToUnicodeCharCodeMap.h"
#include "velloria/pdf/text/StandardFontPrograms.h"
#include "velloria/pdf/text/StandardFonts.h"
#include "velloria/pdf/text/ToUnicodeMapCache.h"
#include "velloria/pdf/text/TrueTypeOrType1PDFFont.h"
#include "velloria/runtime/CacheMap.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/MemoryContext.h"

namespace velloria::pdf::text {
namespace {

// The file fontconfig lists for a face: its OpenType copy first, then the least path.
std::string FontconfigFile(const char* family, const char* style) {
  std::string best;
  FcConfig* config = mira::platform::fonts::SharedFontConfig();
  // No configuration gives the same empty string as no matching file, so the caller sees both as
  // "not listed".
  if (!config) return best;
  // The pattern, the object set and the font set are created in this function and destroyed in it.
  // The configuration is shared and must not be destroyed here.
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8*>(style));
  if (FcFontSet* set = FcFontList(config, pattern, objects)) {
    auto rank = [](const std::string& f) {
      // Pairs compare by their first member and then by path, so /b/X.otf comes before /a/X.t1.
      // The length test keeps size() - 4 from wrapping round on a very short path.
      return std::make_pair(f.size() > 4 && f.compare(f.size() - 4, 4, ".otf") == 0 ? 0 : 1, f);
    };
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* file = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
      // The characters belong to the font set, so they are copied before FcFontSetDestroy releases
      // them.
      const std::string f = reinterpret_cast<const char*>(file);
      if (best.empty() || rank(f) < rank(best)) best = f;
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return best;
}

TEST(StandardFontFiles, TheFilesFontconfigListsForTheStandardFaces) {
  // The standard faces are found without loading fontconfig where their package is installed: the
  // files must be the ones fontconfig would have given.
  for (int32_t i = 0; i < 14; ++i) {
    const StandardFontFace& face = GetStandardFontFace(i);
    const auto found = mira::platform::fonts::FindFontFile(face.family, face.style);
    const std::string listed = FontconfigFile(face.family, face.style);
    SCOPED_TRACE(std::string(face.family) + " " + face.style);
    // A face that is not installed must be absent from both lookups, so the test still holds on a
    // machine without the package.
    ASSERT_EQ(found.has_value(), !listed.empty());
    if (found) {
      EXPECT_EQ(found->path, listed);
      EXPECT_EQ(found->index, 0);
    }
  }
}

// ReadFile gives an empty string when a file cannot be opened. A test using these paths therefore
// has to check its data, as EmbeddedPrograms does, or it would build a document without a real
// program.
const char* kSansT1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
const char* kSansOtf = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

using fonttest::Doc;
using fonttest::ErrorCode;
using fonttest::ReadFile;

// Glyph name of the glyph a code reaches.
std::string NameOf(const PDFFont& font, uint8_t code) {
  GlyphRecord r;
  // NextGlyph moves the pointer it is given, so it works on a local one. The end, p + 1, is
  // computed before the call and limits the text to this single byte.
  const uint8_t* p = &code;
  font.glyph_info()->NextGlyph(p, p + 1, r);
  const auto names = font.GetFontProgram()->GetGlyphNames();
  // An index past the name list is turned into text as well, so a failed comparison shows which
  // glyph was reached.
  if (r.glyph < names.size()) return names[r.glyph];
  return "glyph " + std::to_string(r.glyph);
}

// Advances are in units of the em, so a standard width of 667 thousandths is expected as 0.667.
float AdvanceOf(const PDFFont& font, uint8_t code) {
  GlyphRecord r;
  const uint8_t* p = &code;
  font.glyph_info()->NextGlyph(p, p + 1, r);
  return r.advance;
}

TEST(SimpleFont, StandardFontsWithoutProgramUseInstalledFacesAndStandardMetrics) {
  struct Row {
    const char* dict;
    uint8_t code;
    const char* glyph;
    float advance;
  };
  // None of these fonts has /Widths or a descriptor, so the advance must come from the standard
  // metrics of the glyph chosen. With /Differences, code 65 draws B and takes B's 0.667, while 'C'
  // keeps its own 0.722.
  const Row rows[] = {
      {"/BaseFont /Helvetica /Encoding /WinAnsiEncoding", 'A', "A", 0.667f},
      {"/BaseFont /Arial,Bold /Encoding /WinAnsiEncoding", 128, "Euro", 0.556f},
      {"/BaseFont /Times-Roman", 'f', "f", 0.333f},
      {"/BaseFont /Courier-Oblique", 'x', "x", 0.6f},
      {"/BaseFont /Helvetica /Encoding << /Differences [65 /B /A] >>", 65, "B", 0.667f},
      {"/BaseFont /Helvetica /Encoding << /Differences [65 /B /A] >>", 'C', "C", 0.722f},
      {"/BaseFont /Symbol", 'a', "alpha", 0.631f},
      {"/BaseFont /ZapfDingbats", '!', "a1", 0.974f},
      {"/BaseFont /ZapfDingbats", 254, "a191", 0.918f},
      {"/BaseFont /ZapfDingbats", 175, "a123", 0.788f},  // beyond the Latin substitute's glyph range
  };
  for (const Row& row : rows) {
    Doc doc({{std::string("<< /Type /Font /Subtype /Type1 ") + row.dict + " >>", ""}});
    const TrueTypeOrType1PDFFont font(doc.Dict(3));
    ASSERT_TRUE(font.valid()) << row.dict;
    ASSERT_TRUE(font.GetFontProgram()) << row.dict;
    EXPECT_FALSE(font.embedded());
    EXPECT_EQ(NameOf(font, row.code), row.glyph) << row.dict;
    EXPECT_NEAR(AdvanceOf(font, row.code), row.advance, 1e-5) << row.dict;
  }
}

TEST(SimpleFont, MetricsFromDescriptorOrStandardFont) {
  struct Row {
    const char* dict;
    float ascent, descent;
  };
  // Values from a descriptor come back limited: an ascent of 700 is raised to 850 and 1900 is cut
  // to 1500, while a descent of -800 becomes -600 and -100 becomes -300. The standard fonts' own
  // values are not limited, as Courier's 629 shows.
  const Row rows[] = {
      {"/BaseFont /Foo /FontDescriptor << /Flags 32 /Ascent 700 /Descent -800 /FontBBox [0 0 1 1] >> "
       "/FirstChar 32 /LastChar 32 /Widths [250]", 850, -600},
      {"/BaseFont /Foo /FontDescriptor << /Flags 32 /Ascent 1900 /Descent -100 /FontBBox [0 0 1 1] >> "
       "/FirstChar 32 /LastChar 32 /Widths [250]", 1500, -300},
      {"/BaseFont /Courier", 629, -157},
      {"/BaseFont /Helvetica", 718, -207},
      {"/BaseFont /Times-Roman", 683, -217},
  };
  for (const Row& row : rows) {
    Doc doc({{std::string("<< /Type /Font /Subtype /Type1 ") + row.dict + " >>", ""}});
    const TrueTypeOrType1PDFFont font(doc.Dict(3));
    EXPECT_EQ(font.GetAscentDescent(), std::make_pair(row.ascent, row.descent)) << row.dict;
    const float identity[4] = {1, 0, 0, 1};
    float a[2], d[2];
    // The vectors do not follow the pair checked above: each row expects 0.85 and -0.3, whether
    // the font reports an ascent of 629 or of 1500.
    font.GetAscentDescentVectors(identity, a, d);
    EXPECT_FLOAT_EQ(a[1], 0.85f);
    EXPECT_FLOAT_EQ(d[1], -0.3f);
  }
  Doc doc({{"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>", ""}});
  EXPECT_EQ(TrueTypeOrType1PDFFont(doc.Dict(3)).GetFontBBox(), (std::array<float, 4>{-170, -228, 1003, 962}));
}

TEST(SimpleFont, SpaceFlagOnlyForTheByte32) {
  Doc doc({{"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>", ""}});
  const TrueTypeOrType1PDFFont font(doc.Dict(3));
  // In WinAnsiEncoding both 32 and 160 draw the space glyph, but NextGlyph returns true for 32
  // alone. PDF word spacing goes by the code and not by the glyph, so 160 must not get it.
  const uint8_t text[] = {32, 160, 'A'};
  const uint8_t* p = text;
  GlyphRecord r;
  EXPECT_TRUE(font.glyph_info()->NextGlyph(p, text + 3, r));
  EXPECT_FALSE(font.glyph_info()->NextGlyph(p, text + 3, r));
  EXPECT_EQ(NameOf(font, 160), "space");
  EXPECT_FALSE(font.glyph_info()->NextGlyph(p, text + 3, r));
  // Each call consumed one byte, so three calls leave the pointer exactly at the end.
  EXPECT_EQ(p, text + 3);
  // The font's Unicode map follows its encoding.
  ToUnicodeMapCache maps;
  const auto map = font.GetToUnicodeMap(maps);
  ASSERT_TRUE(map);
  for (const auto& [code, unicode] : std::vector<std::pair<uint8_t, uint32_t>>{{'A', 'A'}, {0x80, 0x20AC}, {0x93, 0x201C}}) {
    CodeResult result;
    const uint8_t* c = &code;
    map->NextCode(result, c, c + 1);
    EXPECT_EQ(result.value, unicode) << int(code);
  }
}

// The document's ToUnicode cache holds one map per font dictionary, shared by every font object of
// it; a purge leaves held maps alone and drops the others, which the next request builds again. A
// dictionary that gives no map is remembered as such.
TEST(SimpleFont, UnicodeMapsLiveInTheResourcePool) {
  // Object 3 gives a map from its encoding. Object 4 points to a /ToUnicode stream whose one
  // bfchar entry has a source code but no target, and no map is expected from it.
  Doc doc({{"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>", ""},
           {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 5 0 R >>", ""},
           {"<< >>", "1 beginbfchar <01> endbfchar"}});
  ToUnicodeMapCache maps;
  auto decode = [](const CharCodeMap& map, uint8_t code) {
    CodeResult result;
    const uint8_t* c = &code;
    map.NextCode(result, c, c + 1);
    return result.value;
  };
  {
    // Two font objects from one dictionary must receive the same map object, so the pointers are
    // compared and not the contents.
    const TrueTypeOrType1PDFFont a(doc.Dict(3)), b(doc.Dict(3));
    const auto map = a.GetToUnicodeMap(maps);
    ASSERT_TRUE(map);
    EXPECT_EQ(map, b.GetToUnicodeMap(maps));
    EXPECT_EQ(maps.size(), 1u);
    kz4::PurgeCachesForMemoryWarning(0);
    EXPECT_EQ(maps.size(), 1u) << "a held map stays";
    EXPECT_EQ(map, a.GetToUnicodeMap(maps));
  }
  // Both fonts and the held map went out of scope with the block above, so this purge can drop the
  // entry the earlier one had to leave.
  kz4::PurgeCachesForMemoryWarning(0);
  EXPECT_EQ(maps.size(), 0u);
  const TrueTypeOrType1PDFFont again(doc.Dict(3));
  const auto rebuilt = again.GetToUnicodeMap(maps);
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(decode(*rebuilt, 0x80), 0x20ACu);
  const TrueTypeOrType1PDFFont bad(doc.Dict(4));
  EXPECT_FALSE(bad.GetToUnicodeMap(maps));
  // One entry is the rebuilt map; the other records that object 4 gives none.
  EXPECT_EQ(maps.size(), 2u);
}

TEST(SimpleFont, CreationErrors) {
  struct Row {
    const char* dict;
    int code;
  };
  // A code of -1 means that nothing was thrown. A missing or malformed entry gives 2, while a
  // descendant font type used as a font by itself gives 5.
  const Row rows[] = {
      {"/Subtype /TrueType /FontDescriptor << /Flags 32 >>", 2},     // no /BaseFont
      {"/Subtype /Type1 /BaseFont /Helvetica /FontDescriptor 5", 2},  // descriptor not a dictionary
      {"/Subtype /Type1 /BaseFont /Foo /FontDescriptor << /FontBBox [0 0 1 1] >>", 2},  // no /Flags
      {"/Subtype /CIDFontType2 /BaseFont /Foo", 5},
      {"/BaseFont /Helvetica", 2},  // no /Subtype
      {"/Subtype /Type1 /BaseFont /Helvetica", -1},
      {"/Subtype /core /BaseFont /Helvetica", -1},
      {"/Subtype /MMType1 /BaseFont /Times-Bold", -1},
  };
  for (const Row& row : rows) {
    Doc doc({{std::string("<< /Type /Font ") + row.dict + " >>", ""}});
    EXPECT_EQ(ErrorCode([&] { CreateFontForDictionary(doc.Dict(3)); }), row.code) << row.dict;
  }
}

// The glyph names and advances of an installed program by FreeType, as the oracle.
struct Oracle {
  explicit Oracle(const char* path) {
    FT_Init_FreeType(&lib);
    FT_New_Face(lib, path, 0, &face);
  }
  // The face belongs to the library, so it is released first; in the other order FT_Done_Face
  // would work on freed memory.
  ~Oracle() {
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
  std::string Name(uint32_t glyph) {
    char name[64] = {};
    FT_Get_Glyph_Name(face, glyph, name, sizeof name);
    return name;
  }
  float Advance(uint32_t glyph) {
    // Without scaling FreeType reports the advance in font units. Dividing by units_per_EM brings
    // it to the em measure of GlyphRecord: 1024 units in an em of 2048 give 0.5.
    FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE);
    return static_cast<float>(face->glyph->advance.x) / face->units_per_EM;
  }
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
};

TEST(SimpleFont, EmbeddedPrograms) {
  const std::string t1 = ReadFile(kSansT1), otf = ReadFile(kSansOtf), ttf = ReadFile(kDejaVu);
  ASSERT_FALSE(t1.empty() || otf.empty() || ttf.empty());
  struct Row {
    const char* fontFile;
    const std::string* data;
    const char* subtype;
    const char* encoding;
    uint8_t code;
    const char* glyph;
  };
  const Row rows[] = {
      {"FontFile", &t1, "", "", 'A', "A"},
      {"FontFile", &t1, "", "<< /Differences [65 /B /A] >>", 65, "B"},
      {"FontFile", &t1, "", "<< /Differences [65 /B /A] >>", 66, "A"},
      {"FontFile", &t1, "", "/WinAnsiEncoding", 0x80, "Euro"},
      {"FontFile3", &otf, "/Subtype /OpenType", "/WinAnsiEncoding", 0xE9, "eacute"},
      {"FontFile2", &ttf, "", "/WinAnsiEncoding", 'A', "A"},
      {"FontFile2", &ttf, "", "/WinAnsiEncoding", 0x80, "Euro"},
      {"FontFile2", &ttf, "", "/MacRomanEncoding", 0x8E, "eacute"},
      {"FontFile2", &ttf, "", "<< /Differences [65 /B] >>", 65, "B"},
  };
  for (const Row& row : rows) {
    // An empty encoding leaves the /Encoding key out altogether, which is a different case from an
    // empty dictionary.
    const std::string enc = *row.encoding ? std::string("/Encoding ") + row.encoding : "";
    Doc doc({{std::string("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Embedded ") + enc +
                  " /FontDescriptor 4 0 R /FirstChar 0 /LastChar 0 /Widths [500] >>", ""},
             {std::string("<< /Type /FontDescriptor /Flags 32 /FontBBox [0 0 1000 1000] /") + row.fontFile +
                  " 5 0 R >>", ""},
             {row.subtype, *row.data}});
    const TrueTypeOrType1PDFFont font(doc.Dict(3));
    ASSERT_TRUE(font.valid()) << row.fontFile << " " << enc;
    EXPECT_TRUE(font.embedded());
    EXPECT_FALSE(font.file_failed());
    // For TrueType data the glyph index is named by FreeType, so the check does not depend on the
    // names the tested program reports about itself.
    if (std::string(row.fontFile) == "FontFile2") {
      Oracle oracle(kDejaVu);
      GlyphRecord r;
      const uint8_t* p = &row.code;
      font.glyph_info()->NextGlyph(p, p + 1, r);
      EXPECT_EQ(oracle.Name(r.glyph), row.glyph) << enc;
    } else {
      EXPECT_EQ(NameOf(font, row.code), row.glyph) << enc;
    }
  }
}

// Numbers in these font files are big-endian. Each byte passes through uint8_t first, because a
// plain char may be signed and 0x80 would then spread ones over the higher bits. All four bytes
// from `at` on must lie inside the string.
uint32_t Be32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
         uint8_t(b[at + 3]);
}
uint16_t Be16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) << 8 | uint8_t(b[at + 1])); }

// The font with its (3,1) cmap record pointed at the subtable of its (3,10) record (format 12).
std::string WithFormat12Unicode(std::string font) {
  // The table count is at offset 4 and the directory begins at 12, with 16 bytes for each table:
  // the tag comes first and the table's offset is 8 bytes further on.
  const uint16_t tables = Be16(font, 4);
  for (uint16_t t = 0; t < tables; ++t) {
    if (font.compare(12 + 16 * t, 4, "cmap") != 0) continue;
    const size_t cmap = Be32(font, 12 + 16 * t + 8);
    size_t unicode = 0, full = 0;
    for (uint16_t r = 0; r < Be16(font, cmap + 2); ++r) {
      // The cmap records follow a 4-byte header and take 8 bytes each: platform, encoding, then a
      // 32-bit subtable offset at +4.
      const size_t rec = cmap + 4 + 8 * r;
      if (Be16(font, rec) == 3 && Be16(font, rec + 2) == 1) unicode = rec;
      if (Be16(font, rec) == 3 && Be16(font, rec + 2) == 10) full = rec;
    }
    // Four bytes replace four, so no table moves and the other offsets stay right. If either
    // record is absent the font is returned unchanged, which the caller notices by comparing it
    // with the original.
    if (unicode && full) font.replace(unicode + 4, 4, font.substr(full + 4, 4));
    return font;
  }
  return font;
}

TEST(SimpleFont, TrueTypeFormat12CMapSelectsTheSameGlyphs) {
  const std::string ttf = ReadFile(kDejaVu);
  const std::string patched = WithFormat12Unicode(ttf);
  ASSERT_NE(patched, ttf) << "fixture has no (3,10) subtable";
  std::vector<std::array<uint32_t, 256>> glyphs;
  for (const std::string* data : {&ttf, &patched}) {
    Doc doc({{"<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /Encoding /WinAnsiEncoding "
              "/FirstChar 32 /LastChar 32 /Widths [500] /FontDescriptor 4 0 R >>", ""},
             {"<< /Type /FontDescriptor /Flags 32 /FontBBox [0 0 1000 1000] /FontFile2 5 0 R >>", ""},
             {"", *data}});
    const TrueTypeOrType1PDFFont font(doc.Dict(3));
    ASSERT_TRUE(font.valid() && font.embedded());
    // The cast relies on a simple font's glyph info being a SimpleGlyphInfo. Its table is copied
    // because the font is gone after this pass of the loop.
    glyphs.push_back(static_cast<const SimpleGlyphInfo*>(font.glyph_info())->glyphs);
  }
  EXPECT_EQ(glyphs[0], glyphs[1]);
  // Two tables full of zeros would also be equal, so these checks make sure that real glyphs were
  // found.
  EXPECT_NE(glyphs[1]['A'], 0u);
  EXPECT_NE(glyphs[1][0x80], 0u);  // Euro
}

// The font with its post table turned into version 3 (no glyph names).
std::string WithoutGlyphNames(std::string font) {
  for (uint16_t t = 0; t < Be16(font, 4); ++t) {
    // The length 4 is needed because the literal begins with a zero byte, where a string built
    // without a length would end at once.
    if (font.compare(12 + 16 * t, 4, "post") == 0) font.replace(Be32(font, 12 + 16 * t + 8), 4, std::string("\0\3\0\0", 4));
  }
  return font;
}

// The font with only its Macintosh cmap: the Unicode records moved to the unused platform 2.
std::string WithOnlyMacintoshCMap(std::string font) {
  for (uint16_t t = 0; t < Be16(font, 4); ++t) {
    if (font.compare(12 + 16 * t, 4, "cmap") != 0) continue;
    const size_t cmap = Be32(font, 12 + 16 * t + 8);
    for (uint16_t r = 0; r < Be16(font, cmap + 2); ++r) {
      const size_t rec = cmap + 4 + 8 * r;
      // Platform 1 is the Macintosh one and stays; the platform number of the other records is
      // overwritten. The records remain in place, so the count in the cmap header is still
      // correct.
      if (Be16(font, rec) != 1) font.replace(rec, 2, std::string("\0\2", 2));
    }
  }
  return font;
}

TEST(SimpleFont, TrueTypeDifferencesWithoutGlyphNamesGoThroughUnicode) {
  const std::string ttf = ReadFile(kDejaVu);
  // Gives the whole code-to-glyph table for one program, encoding and flag value: "32" marks the
  // font non-symbolic and "4" symbolic. An unusable font gives a table of zeros, so the
  // comparisons below fail without touching a null pointer.
  auto glyphsOf = [](const std::string& data, const std::string& encoding, const char* flags = "32") {
    Doc doc({{"<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /Encoding " + encoding +
                  " /FirstChar 32 /LastChar 32 /Widths [500] /FontDescriptor 4 0 R >>", ""},
             {std::string("<< /Type /FontDescriptor /Flags ") + flags + " /FontBBox [0 0 1000 1000] /FontFile2 5 0 R >>",
              ""},
             {"", data}});
    const TrueTypeOrType1PDFFont font(doc.Dict(3));
    EXPECT_TRUE(font.valid());
    return font.valid() ? static_cast<const SimpleGlyphInfo*>(font.glyph_info())->glyphs : std::array<uint32_t, 256>{};
  };
  const auto plain = glyphsOf(ttf, "/WinAnsiEncoding");
  // The names fill the codes from 65 on: D at 65, uni0041 at 66, eacute at 67 and the unknown name
  // at 68; u20AC goes to 200. With no glyph names left in the program, each has to be resolved to
  // a Unicode value and looked up in the cmap.
  const auto nameless = glyphsOf(WithoutGlyphNames(ttf), "<< /Differences [65 /D /uni0041 /eacute /notaglyphname 200 /u20AC] >>");
  EXPECT_EQ(nameless['A'], plain['D']);
  EXPECT_EQ(nameless['B'], plain['A']);
  EXPECT_EQ(nameless['C'], plain[0xE9]);
  EXPECT_EQ(nameless['D'], plain['D']) << "a name found nowhere leaves the code as it was";
  EXPECT_EQ(nameless[200], plain[0x80]);
  // If A and D shared one glyph, the first two comparisons would prove nothing.
  EXPECT_NE(plain['D'], plain['A']);
  // Without a Unicode cmap a name is found by its MacRoman code in the Macintosh cmap, but only for
  // a non-symbolic font: a symbolic font's codes are its own, and a code keeps its glyph.
  const std::string macOnly = WithoutGlyphNames(WithOnlyMacintoshCMap(ttf));
  EXPECT_EQ(glyphsOf(macOnly, "<< /Differences [65 /B] >>")['A'], plain['B']);
  EXPECT_EQ(glyphsOf(macOnly, "<< /Differences [65 /B] >>", "4")['A'], plain['A']);
}

TEST(SimpleFont, MissingOrUnreadableWidthsFallBackToProgramAdvances) {
  struct Program {
    const char* path;
    const char* key;
    const char* streamDict;
  };
  const Program programs[] = {
      {kDejaVu, "FontFile2", ""}, {kSansT1, "FontFile", ""}, {kSansOtf, "FontFile3", "/Subtype /OpenType"}};
  for (const Program& program : programs) {
    const std::string data = ReadFile(program.path);
    Oracle oracle(program.path);
    // The three forms are no /Widths at all, 300 widths that run past code 255, and an array whose
    // first entry is a string. None of them may make the font invalid, although ReadSimpleWidths
    // reports such arrays as corrupt data.
    for (const char* widths : {"", "/FirstChar 0 /LastChar 300 /Widths [", "/FirstChar 32 /LastChar 33 /Widths [(x) 5]"}) {
      std::string w = widths;
      // A trailing bracket marks the form that is filled in here.
      if (!w.empty() && w.back() == '[') {  // 300 widths reaching past code 255
        for (int i = 0; i < 300; ++i) w += " 100";
        w += "]";
      }
      Doc doc({{"<< /Type /Font /Subtype /Type1 /BaseFont /NotStandard /Encoding /WinAnsiEncoding " + w +
                    " /FontDescriptor 4 0 R >>", ""},
               {std::string("<< /Type /FontDescriptor /Flags 32 /FontBBox [0 0 1000 1000] /") + program.key +
                    " 5 0 R >>", ""},
               {program.streamDict, data}});
      const TrueTypeOrType1PDFFont font(doc.Dict(3));
      ASSERT_TRUE(font.valid() && font.embedded()) << program.path << " " << widths;
      const auto names = font.GetFontProgram()->GetGlyphNames();
      for (uint8_t code : {uint8_t('A'), uint8_t('m'), uint8_t(' '), uint8_t(0xE9)}) {
        GlyphRecord r;
        const uint8_t* p = &code;
        font.glyph_info()->NextGlyph(p, p + 1, r);
        ASSERT_LT(r.glyph, names.size());
        // The glyph is looked up in FreeType by name, so the check does not assume that both sides
        // number the glyphs alike. Index 0 means that the name was not found.
        const FT_UInt ftGlyph = FT_Get_Name_Index(oracle.face, names[r.glyph].c_str());
        ASSERT_NE(ftGlyph, 0u) << names[r.glyph];
        EXPECT_NEAR(r.advance, oracle.Advance(ftGlyph), 1e-6) << program.path << " " << widths << " code " << int(code);
      }
    }
  }
}

TEST(SimpleFont, RejectedFontFileFallsBackToTheStandardProgram) {
  Doc doc({{"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor 4 0 R "
            "/FirstChar 65 /LastChar 65 /Widths [600] >>", ""},
           {"<< /Type /FontDescriptor /Flags 32 /FontBBox [0 0 1000 1000] /FontFile 5 0 R >>", ""},
           {"", "this is not a font program"}});
  const TrueTypeOrType1PDFFont font(doc.Dict(3));
  EXPECT_TRUE(font.valid());
  EXPECT_TRUE(font.file_failed());
  EXPECT_FALSE(font.embedded());
  EXPECT_EQ(NameOf(font, 'A'), "A");
  // The 0.6 comes from /Widths and not from Helvetica's 0.667: losing the embedded program must
  // not lose the widths the dictionary gives.
  EXPECT_FLOAT_EQ(AdvanceOf(font, 'A'), 0.6f);
}

// An embedded TrueType program waits until glyphs are asked for when the font's text needs nothing
// of it (readable /Widths, a valid font whatever the program holds, a glyph set-up that cannot fail
// on the dictionary's data); the glyphs it then gives are those of the font built at once.
TEST(SimpleFont, AnEmbeddedTrueTypeProgramWaitsUntilGlyphsAreNeeded) {
  const std::string ttf = ReadFile(kDejaVu), otf = ReadFile(kSansOtf), t1 = ReadFile(kSansT1);
  const std::string widths = " /FirstChar 65 /LastChar 66 /Widths [600 700]";
  struct Row {
    const char* what;
    std::string font;  // the font dictionary's entries but /Widths and /FontDescriptor
    const char* flags;
    const char* key;
    const std::string* data;
    bool waits;
  };
  // Each row that does not wait breaks one condition: the encoding cannot be settled without the
  // program, the dictionary's data may fail, or the data is not TrueType. The last two rows show
  // that the data counts as well as the key, since a CFF program under /FontFile2 does not wait
  // either.
  const Row rows[] = {
      {"WinAnsiEncoding", "/BaseFont /DejaVuSans /Encoding /WinAnsiEncoding", "32", "FontFile2", &ttf, true},
      {"/Differences", "/BaseFont /DejaVuSans /Encoding << /Differences [65 /B /A] >>", "32", "FontFile2", &ttf, true},
      {"no /Encoding", "/BaseFont /DejaVuSans", "32", "FontFile2", &ttf, true},
      {"symbolic, standard name", "/BaseFont /Helvetica /Encoding << /Differences [65 /B] >>", "4", "FontFile2", &ttf,
       true},
      {"symbolic without an encoding", "/BaseFont /DejaVuSans", "4", "FontFile2", &ttf, false},
      {"symbolic, no standard font, /Differences", "/BaseFont /DejaVuSans /Encoding << /Differences [65 /B] >>", "4",
       "FontFile2", &ttf, false},
      {"malformed /Differences", "/BaseFont /DejaVuSans /Encoding << /Differences [/A 65] >>", "32", "FontFile2", &ttf,
       false},
      {"unknown /BaseEncoding", "/BaseFont /DejaVuSans /Encoding << /BaseEncoding /NoSuchEncoding >>", "32",
       "FontFile2", &ttf, false},
      {"a CFF program in /FontFile2", "/BaseFont /NimbusSans /Encoding /WinAnsiEncoding", "32", "FontFile2", &otf,
       false},
      {"a Type 1 program", "/BaseFont /NimbusSans /Encoding /WinAnsiEncoding", "32", "FontFile", &t1, false},
  };
  for (const Row& row : rows) {
    // The widths text is a parameter because it switches the behaviour: readable widths let the
    // program wait, and an empty text makes the same font read it at once.
    auto build = [&](const std::string& w) {
      return Doc({{"<< /Type /Font /Subtype /TrueType " + row.font + w + " /FontDescriptor 4 0 R >>", ""},
                  {std::string("<< /Type /FontDescriptor /Flags ") + row.flags + " /FontBBox [0 0 1000 1000] /" +
                       row.key + " 5 0 R >>",
                   ""},
                  {"", *row.data}});
    };
    // A font that does not wait is built at once, and may fail to be (error 2) as it always did.
    auto waits = [&](const std::string& w) {
      Doc doc = build(w);
      // If the constructor throws, this stays false, so a font that cannot be built counts as one
      // that does not wait.
      bool result = false;
      const int32_t code = ErrorCode([&] { result = TrueTypeOrType1PDFFont(doc.Dict(3)).glyphs_are_codes(); });
      EXPECT_TRUE(code == -1 || code == kVellorRuntimeCorruptDataErr) << row.what << " error " << code;
      return result;
    };
    EXPECT_EQ(waits(widths), row.waits) << row.what;
    // Without /Widths (or with one that cannot be read) the program gives the advances: no wait.
    for (const char* w : {"", " /FirstChar 65 /LastChar 66 /Widths [(x) 5]"}) EXPECT_FALSE(waits(w)) << row.what << w;
    if (!row.waits) continue;
    Doc doc = build(widths);
    const TrueTypeOrType1PDFFont font(doc.Dict(3));
    // The text checks must come before valid() and glyph_info(), which read the program. After
    // that the waiting state could no longer be seen.
    EXPECT_TRUE(font.text_valid()) << row.what;
    GlyphRecord r;
    const uint8_t code = 'B';
    const uint8_t* p = &code;
    font.text_glyph_info()->NextGlyph(p, p + 1, r);
    // While the program waits, the code itself stands in for the glyph index: 'B' gives 66. The
    // advance is already the final one, 700 * 0.001 = 0.7.
    EXPECT_EQ(r.glyph, uint32_t{'B'}) << row.what;
    EXPECT_FLOAT_EQ(r.advance, 0.7f) << row.what;
    // Read when glyphs are asked for: the same glyphs as the font built with its program at once.
    Doc eagerDoc = build("");
    // Without /Widths this font reads its program in the constructor, which makes its glyph table
    // the reference for the one read later.
    const TrueTypeOrType1PDFFont eager(eagerDoc.Dict(3));
    ASSERT_FALSE(eager.glyphs_are_codes());
    ASSERT_TRUE(font.valid() && font.embedded()) << row.what;
    EXPECT_EQ(static_cast<const SimpleGlyphInfo*>(font.glyph_info())->glyphs,
              static_cast<const SimpleGlyphInfo*>(eager.glyph_info())->glyphs)
        << row.what;
    EXPECT_FLOAT_EQ(AdvanceOf(font, 'B'), 0.7f) << row.what;
    // Repeated calls must return the same program object and not read the file data again into a
    // new one.
    EXPECT_EQ(font.GetFontProgram(), font.GetFontProgram());
    EXPECT_EQ(font.MemorySize(), eager.MemorySize()) << row.what;
  }
}

TEST(SimpleFont, AWaitingProgramFoundUnusableGivesWayToTheStandardFontOrASubstitute) {
  // A TrueType head and nothing after it: the font waits, then falls back as one built at once does.
  const std::string broken("\0\1\0\0\0\0\0\0\0\0\0\0", 12);
  for (const char* base : {"Helvetica", "NotStandard"}) {
    Doc doc({{std::string("<< /Type /Font /Subtype /TrueType /BaseFont /") + base +
                  " /Encoding /WinAnsiEncoding /FirstChar 65 /LastChar 65 /Widths [600] /FontDescriptor 4 0 R >>",
              ""},
             {"<< /Type /FontDescriptor /Flags 32 /FontBBox [0 0 1000 1000] /FontFile2 5 0 R >>", ""},
             {"", broken}});
    const TrueTypeOrType1PDFFont font(doc.Dict(3));
    // This has to be asked before valid(), which reads the program and ends the waiting.
    ASSERT_TRUE(font.glyphs_are_codes()) << base;
    EXPECT_TRUE(font.text_valid());
    EXPECT_TRUE(font.valid()) << base;
    EXPECT_TRUE(font.file_failed()) << base;
    EXPECT_FALSE(font.embedded()) << base;
    // Helvetica falls back to its own standard program, which does not count as a substitution; a
    // name without a standard font gets a substitute.
    EXPECT_EQ(font.substituted(), std::string(base) == "NotStandard");
    EXPECT_EQ(NameOf(font, 'A'), "A") << base;
    EXPECT_FLOAT_EQ(AdvanceOf(font, 'A'), 0.6f) << base;
  }
}

// Threads that ask for a waiting program together all get the one that was published, whether they
// wait for another thread's read or (building a cached value themselves, which must never wait) read
// it alongside.
TEST(SimpleFont, AWaitingProgramIsReadOnceAcrossThreads) {
  const std::string ttf = ReadFile(kDejaVu);
  for (int round = 0; round < 20; ++round) {
    // A font reads its program once, so each round needs a new document and font to set up the
    // race again.
    Doc doc({{"<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /Encoding /WinAnsiEncoding "
              "/FirstChar 65 /LastChar 65 /Widths [600] /FontDescriptor 4 0 R >>", ""},
             {"<< /Type /FontDescriptor /Flags 32 /FontBBox [0 0 1000 1000] /FontFile2 5 0 R >>", ""},
             {"", ttf}});
    const TrueTypeOrType1PDFFont font(doc.Dict(3));
    ASSERT_TRUE(font.glyphs_are_codes());
    // Each thread writes to its own element and the vectors are not resized while threads run, so
    // no lock is needed. The joins make the results visible to the checks.
    std::vector<const fonts::Font*> seen(6);
    std::vector<uint32_t> glyphs(seen.size());
    std::atomic<size_t> ready{0};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
      threads.emplace_back([&, i] {
        std::optional<kz4::cache_detail::build_scope> building;
        // Threads 2 and 5 of the six run inside a build_scope, which makes them count as building
        // a cached value. They take the path that reads alongside instead of waiting.
        if (i % 3 == 2) building.emplace();
        // Each thread counts itself in and then spins until all six have done so, which makes
        // their glyph_info calls overlap.
        ++ready;
        while (ready.load() < seen.size()) std::this_thread::yield();
        const GlyphInfo* info = font.glyph_info();
        seen[i] = info ? font.GetFontProgram().get() : nullptr;
        if (info) glyphs[i] = static_cast<const SimpleGlyphInfo*>(info)->glyphs['A'];
      });
    }
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i], seen[0]) << "round " << round << " thread " << i;
      EXPECT_EQ(glyphs[i], glyphs[0]) << "round " << round << " thread " << i;
    }
    // Six null pointers would also be equal, so this rules out a round in which every thread
    // failed.
    ASSERT_NE(seen[0], nullptr);
    EXPECT_TRUE(font.embedded());
  }
}

// Horizontal (or, with `vertical`, vertical) extent of a glyph's outline at 1000 units per em.
std::pair<float, float> Extent(const fonts::Font& program, uint32_t glyph, bool vertical) {
  fonts::GlyphPath path;
  imaging_model::Matrix answer;
  program.GetGlyphOutline(path, answer, glyph, imaging_model::Matrix{1, 0, 0, 1, 0, 0});
  // The limits start reversed, so an outline without points returns lo greater than hi. The test
  // for a width of 0 relies on that to recognise an empty glyph.
  float lo = 1e9f, hi = -1e9f;
  for (const auto& p : path.points()) {
    if (p.kind == 3) continue;
    // The points are in the outline's own space, and the matrix filled in by GetGlyphOutline takes
    // them to the requested one. Its scale and skew terms are used, but not its translation.
    const float v = vertical ? answer.b * p.x + answer.d * p.y : answer.a * p.x + answer.c * p.y;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  return {lo, hi};
}
std::pair<float, float> XExtent(const fonts::Font& program, uint32_t glyph) { return Extent(program, glyph, false); }
std::pair<float, float> YExtent(const fonts::Font& program, uint32_t glyph) { return Extent(program, glyph, true); }

TEST(SubstituteFont, AdvancesEqualWidthsAndGlyphsAreFitted) {
  struct Row {
    const char* baseFont;
    int flags;
    int widthA;
    int face;  // standard index of the face drawn
  };
  const Row rows[] = {
      {"/Foo", 32, 500, 4},          // compressed sans
      {"/Foo-Bold", 32, 667, 5},     // own width: drawn as is
      {"/Foo", 32 | 2, 900, 8},      // stretched serif
      {"/Foo", 32 | 1, 600, 0},      // fixed pitch
      {"/Foo", 32 | 0x40, 2000, 6},  // very wide: stretched to the limit and centred
      {"/Foo", 32, 0, 4},            // asks for nothing: draws nothing
  };
  for (const Row& row : rows) {
    Doc doc({{std::string("<< /Type /Font /Subtype /TrueType /BaseFont ") + row.baseFont +
                  " /Encoding /WinAnsiEncoding /FirstChar 65 /LastChar 66 /Widths [" + std::to_string(row.widthA) +
                  " 333] /FontDescriptor << /Flags " + std::to_string(row.flags) + " /FontBBox [0 0 1 1] >> >>",
              ""}});
    const TrueTypeOrType1PDFFont font(doc.Dict(3));
    ASSERT_TRUE(font.valid()) << row.baseFont;
    ASSERT_TRUE(font.substituted());
    EXPECT_FLOAT_EQ(AdvanceOf(font, 'A'), row.widthA * 0.001f);
    EXPECT_FLOAT_EQ(AdvanceOf(font, 'B'), 0.333f);
    // The substitute is a FauxFont wrapped round a standard face, and base() gives that face
    // without any fitting. The comparisons below need both.
    const auto* faux = dynamic_cast<const fonts::substitution::FauxFont*>(font.GetFontProgram().get());
    ASSERT_NE(faux, nullptr);
    // The base program is its own object, so the chosen face is recognised by its bounding box
    // instead of its address.
    EXPECT_EQ(faux->base().GetFontBBox(), CreateStandardFontProgram(row.face)->GetFontBBox()) << row.baseFont;
    GlyphRecord r;
    const uint8_t a = 'A';
    const uint8_t* p = &a;
    font.glyph_info()->NextGlyph(p, p + 1, r);
    const auto own = GetStandardWidth(row.face, "A");
    ASSERT_TRUE(own);
    const auto [lo, hi] = XExtent(*faux, r.glyph);
    const auto [blo, bhi] = XExtent(faux->base(), r.glyph);
    // Must be handled before the comparisons below, since the extent of an empty outline holds the
    // reversed starting limits and not a width.
    if (row.widthA == 0) {
      EXPECT_GT(lo, hi) << "a glyph asked to be 0 wide draws nothing";
      continue;
    }
    // The glyph is scaled to the width asked for, up to the stretch limit. For the first row, 500
    // over the face's own 667 gives about 0.75, and the outline must narrow by the same factor.
    const float scale = std::min(row.widthA / float(*own), kMaxSubstituteStretch);
    EXPECT_NEAR(hi - lo, (bhi - blo) * scale, 1.0f) << row.baseFont;
    // Whatever the stretch leaves over is split evenly on both sides.
    const float offset = std::max(0.0f, (row.widthA - *own * scale) / 2);
    EXPECT_NEAR(lo, blo * scale + offset, 1.0f) << row.baseFont;
  }
}

TEST(SubstituteFont, CapitalFormsTakeTheShapeOfTheCapital) {
  struct Row {
    int flags;
    const char* xHeight;
    float yScale;  // of the capital's shape, 0: the letter keeps its own shape
  };
  // The scale is the x-height over the capital height of 718, so /XHeight 359 gives 0.5 and a
  // capital drawn at half its height. Flag 0x10000 uses the capital at full size.
  const Row rows[] = {
      {32, "", 0},
      {32 | 0x10000, "", 1},
      {32 | 0x20000, "/XHeight 359", 359.0f / 718},
      {32 | 0x20000, "", 532.0f / 718},  // the face's own x-height
  };
  for (const Row& row : rows) {
    // 'a' asks for the width of 'A', so the capital shape is drawn without horizontal scaling.
    std::string widths = "667";
    // The loop adds 31 entries for the codes 66 to 96, which puts the last 667 exactly on 97, the
    // code of 'a'. One entry more or less would give 'a' a different width and scale its shape
    // horizontally.
    for (int code = 66; code < 97; ++code) widths += " 500";
    widths += " 667";
    Doc doc({{"<< /Type /Font /Subtype /TrueType /BaseFont /Foo /Encoding /WinAnsiEncoding /FirstChar 65 "
              "/LastChar 97 /Widths [" + widths + "] /FontDescriptor << /Flags " + std::to_string(row.flags) + " " +
                  row.xHeight + " /FontBBox [0 0 1 1] >> >>", ""}});
    const TrueTypeOrType1PDFFont font(doc.Dict(3));
    ASSERT_TRUE(font.substituted());
    const auto* faux = dynamic_cast<const fonts::substitution::FauxFont*>(font.GetFontProgram().get());
    ASSERT_NE(faux, nullptr);
    GlyphRecord a, capitalA;
    const uint8_t codes[] = {'a', 'A'};
    const uint8_t* p = codes;
    // Both calls share one pointer, so the first reads 'a' and the second 'A'; swapping them would
    // swap the records.
    font.glyph_info()->NextGlyph(p, codes + 2, a);
    font.glyph_info()->NextGlyph(p, codes + 2, capitalA);
    const auto [lo, hi] = YExtent(*faux, a.glyph);
    const auto [clo, chi] = YExtent(faux->base(), capitalA.glyph);
    const auto [olo, ohi] = YExtent(faux->base(), a.glyph);
    if (row.yScale == 0) {
      EXPECT_NEAR(hi, ohi, 0.5f) << "the letter's own shape";
      EXPECT_NEAR(lo, olo, 0.5f);
      continue;
    }
    EXPECT_NEAR(hi, chi * row.yScale, 0.5f) << row.flags;
    // The bottom scales by the same factor as the top, so the shape shrinks towards the baseline.
    EXPECT_NEAR(lo, clo * row.yScale, 0.5f) << row.flags;
    const auto [xlo, xhi] = XExtent(*faux, a.glyph);
    const auto [cxlo, cxhi] = XExtent(faux->base(), capitalA.glyph);
    // The horizontal extent must be that of the unscaled capital: only the height follows the
    // x-height.
    EXPECT_NEAR(xhi - xlo, cxhi - cxlo, 0.5f) << row.flags;
  }
  // An empty result means that the name has no capital form. Besides digits, the space and letters
  // that are capitals already, this covers germandbls, dotlessi and the ligature fi, while oe does
  // have one.
  for (const auto& [name, capital] : std::vector<std::pair<const char*, const char*>>{
           {"a", "A"}, {"eacute", "Eacute"}, {"oe", "OE"}, {"lslash", "Lslash"}, {"germandbls", ""},
           {"dotlessi", ""}, {"space", ""}, {"one", ""}, {"A", ""}, {"fi", ""}})
    EXPECT_EQ(CapitalGlyphName(name), capital) << name;
}

TEST(SubstituteFont, SymbolicFontsNeedAnEncodingTheSubstituteCanShow) {
  struct Row {
    const char* encoding;
    bool valid;
  };
  // With flag 4 and no program, the font is usable when its encoding names a full base table.
  // /Differences alone defines too few codes, and a plain /StandardEncoding is treated as absent.
  const Row rows[] = {
      {"/Encoding /WinAnsiEncoding", true},
      {"/Encoding << /BaseEncoding /MacRomanEncoding >>", true},
      {"/Encoding << /Differences [65 /A] >>", false},
      {"", false},
      {"/Encoding /StandardEncoding", false},
  };
  for (const Row& row : rows) {
    Doc doc({{std::string("<< /Type /Font /Subtype /TrueType /BaseFont /Foo ") + row.encoding +
                  " /FirstChar 65 /LastChar 65 /Widths [500] /FontDescriptor << /Flags 4 /FontBBox [0 0 1 1] >> >>",
              ""}});
    const TrueTypeOrType1PDFFont font(doc.Dict(3));
    EXPECT_EQ(font.valid(), row.valid) << row.encoding;
    // Creating such a font does not throw; it gives no glyph info instead, so a caller must check
    // for null before asking for glyphs.
    EXPECT_EQ(font.glyph_info() != nullptr, row.valid) << row.encoding;
  }
}

TEST(FontCache, OneFontPerDictionaryAcrossThreads) {
  // F1 and F2 are two names for object 4, while F3 is object 5 with identical text. This separates
  // a cache keyed by the dictionary object from one keyed by resource name or by content.
  Doc doc({{"<< /F1 4 0 R /F2 4 0 R /F3 5 0 R >>", ""},
           {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>", ""},
           {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>", ""}});
  for (int round = 0; round < 8; ++round) {
    // A new cache each round makes the first requests race again; with a filled one the threads
    // would just find finished entries.
    PDFFontCache cache;
    const store::Dictionary resources = doc.Dict(3);
    std::vector<std::shared_ptr<PDFFont>> got(8);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        ++ready;
        while (ready.load() < 4) std::this_thread::yield();
        // Thread t writes to slots 2t and 2t + 1, so no two threads share one. Even threads ask by
        // F2 and odd ones by F1, yet all four must receive the same font.
        got[2 * t] = GetCachedPDFFont(cache, resources.GetRequiredDictionary(t % 2 ? "F1" : "F2"));
        got[2 * t + 1] = GetCachedPDFFont(cache, resources.GetRequiredDictionary("F3"));
      });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) {
      EXPECT_EQ(got[2 * t], got[0]);
      EXPECT_EQ(got[2 * t + 1], got[1]);
    }
    EXPECT_NE(got[0], got[1]) << "equal contents, different dictionaries";
    EXPECT_EQ(cache.size(), 2u);
  }
}

TEST(FontCache, FailuresAreRetriedAndHelveticaIsShared) {
  // The missing /BaseFont makes creation fail. The second pass must throw again and the cache
  // stays empty, unlike the Unicode map cache, which remembers a dictionary that gives no map.
  Doc doc({{"<< /Type /Font /Subtype /Type1 /FontDescriptor << /Flags 32 >> >>", ""}});
  PDFFontCache cache;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ErrorCode([&] { GetCachedPDFFont(cache, doc.Dict(3)); }), 2);
    EXPECT_EQ(cache.size(), 0u);
  }
  const auto helvetica = GetHelveticaFont(cache);
  EXPECT_EQ(GetHelveticaFont(cache), helvetica);
  ASSERT_TRUE(helvetica->valid());
  // The built-in font has no dictionary to take a key from, so it uses a fixed one, which must
  // differ from the key of a real dictionary.
  EXPECT_EQ(helvetica->GetFontKey(), (FontKey{INT64_MAX, 0}));
  EXPECT_FALSE(helvetica->GetFontKey() == GetFontKeyOfDictionary(doc.Dict(3)));
  EXPECT_EQ(helvetica->GetAscentDescent(), std::make_pair(718.0f, -207.0f));
  EXPECT_EQ(NameOf(*helvetica, 39), "quoteright");  // StandardEncoding
  ToUnicodeMapCache maps;
  // The cast gives null if the map is of another kind, so the check that follows covers both a
  // missing map and an unexpected type.
  const auto unicode = std::dynamic_pointer_cast<const SimpleToUnicodeCharCodeMap>(helvetica->GetToUnicodeMap(maps));
  EXPECT_EQ(maps.size(), 0u) << "the built-in font keeps its own map";
  ASSERT_TRUE(unicode);
  // Follows from the encoding checked above: code 39 is quoteright, whose character is 0x2019 and
  // not the ASCII apostrophe 0x27.
  EXPECT_EQ(unicode->value(39), 0x2019);
  EXPECT_EQ(unicode->value('A'), 'A');
  EXPECT_FLOAT_EQ(AdvanceOf(*helvetica, 'W'), 0.944f);
}

}  // namespace
}  // namespace velloria::pdf::text
