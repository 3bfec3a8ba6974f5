// Type 3 fonts from small documents: glyph selection by /CharProcs position, widths through the
// font matrix, glyph and text boxes from d1, the direct-drawing flag, bounded glyph rectangles,
// cached bitmaps through a registered rasterizer, and bounded, cycle-free nesting.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "FontTestDoc.h"
#include "testkit/PdfBuilder.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/cmap/CharCodeMap.h"
#include "velloria/pdf/text/PDFFontCache.h"
#include "velloria/pdf/text/ToUnicodeMapCache.h"
#include "velloria/pdf/text/Type3PDFFont.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::text {
namespace {

using mira::testkit::PdfBuilder;

using fonttest::ErrorCode;

// Object 3 is the font; `procs` are its glyph procedures (objects 4 on, named in order).
struct Type3Doc {
  // Object numbers come from the order of the Add calls: catalog 1, page tree 2, font 3, then
  // procedure i as object 4 + i. The font's text refers to the procedures by those numbers before
  // they exist, so nothing may be added in between. /Differences names codes 65, 66 and 67, but
  // /Widths covers just 65 and 66, and /missing has no entry in /CharProcs unless a test supplies
  // one.
  Type3Doc(const std::vector<std::pair<std::string, std::string>>& procs, const std::string& extra = "",
           const std::string& matrix = "[0.001 0 0 0.001 0 0]", const std::string& widths = "[500 600]") {
    PdfBuilder b;
    const int catalog = b.Add("<< /Type /Catalog /Pages 2 0 R >>");
    b.Add("<< /Type /Pages /Kids [] /Count 0 >>");
    std::string charProcs;
    for (size_t i = 0; i < procs.size(); ++i)
      charProcs += "/" + procs[i].first + " " + std::to_string(4 + i) + " 0 R ";
    b.Add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix " + matrix + " /CharProcs << " +
          charProcs + ">> /Encoding << /Differences [65 /a /b /missing] >> /FirstChar 65 /LastChar 66 /Widths " +
          widths + " " + extra + " >>");
    // The streams follow the font directly and in the order of `procs`, which makes the references
    // written as 4 + i come out right.
    for (const auto& [name, body] : procs) b.AddStream("", body);
    store = std::make_shared<store::Store>(std::make_shared<data_io::MemoryBufferDataStore>(b.Build(catalog)));
  }
  store::Dictionary Dict(int n) { return store->ResolveReference({n, 0}).AsDictionary(); }
  std::shared_ptr<store::Store> store;
};

// Each case builds a font from its procedures and checks the box in glyph space, the same box in
// text space, the flag, and that a font program exists exactly when the flag is false.
TEST(Type3Font, BoxesFlagAndProgram) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> procs;
    std::string extra;
    std::array<float, 4> glyphBox;
    std::array<float, 4> textBox;
    bool flag;
  };
  // In D1Union, b gives its corners the wrong way round: 600 600 100 -200 counts as 100 -200 600
  // 600. Joined with a's 0 0 500 700 that is 0 -200 600 700, and times 0.001 it is 0 -0.2 0.6 0.7.
  // In EmptyFirstBoxReplaced the all-zero box of a must not pull the union to the origin. In
  // D0NeedsPage a single d0 procedure raises the flag, and b's box of 5 by 5 does not limit the
  // result.
  const std::vector<Case> cases = {
      {"D1Union", {{"a", "1000 0 0 0 500 700 d1 0 0 m f"}, {"b", "1000 0 600 600 100 -200 d1"}}, "",
       {0, -200, 600, 700}, {0, -0.2f, 0.6f, 0.7f}, false},
      {"EmptyFirstBoxReplaced", {{"a", "0 0 0 0 0 0 d1"}, {"b", "0 0 10 10 20 30 d1"}}, "", {10, 10, 20, 30},
       {0.01f, 0.01f, 0.02f, 0.03f}, false},
      {"D0NeedsPage", {{"a", "1000 0 d0 0 0 m"}, {"b", "1000 0 0 0 5 5 d1"}}, "", {0, 0, 1000, 1000}, {0, 0, 1, 1}, true},
      {"WithResources", {{"a", "1000 0 0 0 10 10 d1"}}, "/Resources << >>", {0, 0, 10, 10}, {0, 0, 0.01f, 0.01f}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Type3Doc doc(c.procs, c.extra);
    PDFFontCache cache;
    auto font = GetCachedPDFFont(cache, doc.Dict(3));
    ASSERT_TRUE(font->IsType3());
    EXPECT_EQ(font->GetType3Flag(), c.flag);
    EXPECT_EQ(font->GetFontProgram() == nullptr, c.flag);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(font->GetFontBBox()[i], c.glyphBox[i], 1e-3) << i;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(font->GetTextSpaceBBox()[i], c.textBox[i], 1e-6) << i;
    // With an identity matrix the vectors are not scaled, so their y parts must equal the top and
    // bottom of the text space box.
    const float m[4] = {1, 0, 0, 1};
    float ascent[2], descent[2];
    font->GetAscentDescentVectors(m, ascent, descent);
    EXPECT_NEAR(ascent[1], c.textBox[3], 1e-6);
    EXPECT_NEAR(descent[1], c.textBox[1], 1e-6);
  }
}

TEST(Type3Font, GlyphSelectionAndWidths) {
  struct Case {
    std::string matrix;
    std::string widths;
    float advanceA;
  };
  // Under the 0.002 matrix the width keeps its fraction: 556.7 * 0.002 = 1.1134. Under the 0.001
  // matrix it is cut to a whole number first, giving 0.556 and not 0.5567; the tolerance of 1e-6
  // tells the two apart.
  for (const Case& c : {Case{"[0.002 0 0 0.002 0 0]", "[556.7 600]", 1.1134f},
                        Case{"[0.001 0 0 0.001 0 0]", "[556.7 600]", 0.556f}}) {
    // /CharProcs stores b before a: code 65 (a) selects glyph 2, code 66 (b) glyph 1.
    Type3Doc doc({{"b", "0 0 0 0 1 1 d1"}, {"a", "0 0 0 0 1 1 d1"}}, "", c.matrix, c.widths);
    PDFFontCache cache;
    auto font = GetCachedPDFFont(cache, doc.Dict(3));
    // 67 is named in /Differences but has no procedure, and 68 is not named at all; both must give
    // glyph 0.
    const uint8_t codes[] = {65, 66, 67, 68};
    std::vector<uint32_t> glyphs;
    for (const uint8_t& code : codes) {
      const uint8_t* p = &code;
      GlyphRecord r;
      font->glyph_info()->NextGlyph(p, p + 1, r);
      glyphs.push_back(r.glyph);
      if (code == 65) {
        EXPECT_NEAR(r.advance, c.advanceA, 1e-6);
      }
    }
    EXPECT_EQ(glyphs, (std::vector<uint32_t>{2, 1, 0, 0}));  // /missing names no procedure
    // Glyph numbers start at 1, so with two procedures 0 and 3 are the nearest numbers outside the
    // range on either side.
    auto* t3 = static_cast<const Type3PDFFont*>(font.get());
    EXPECT_TRUE(t3->GetCharProc(2));
    EXPECT_FALSE(t3->GetCharProc(0));
    EXPECT_FALSE(t3->GetCharProc(3));
    EXPECT_EQ(t3->MakeGlyphContentRecord(0), nullptr);
    auto record = t3->MakeGlyphContentRecord(1);
    ASSERT_TRUE(record);
    // Neither the font nor the procedure's stream has a /Resources entry here, so the record has
    // none to offer.
    EXPECT_FALSE(record->Resources());
    ToUnicodeMapCache unicode;
    const auto map = font->GetToUnicodeMap(unicode);
    ASSERT_TRUE(map);
    const uint8_t* p = codes;
    CodeResult u;
    map->NextCode(u, p, codes + 1);
    // The text comes from the glyph name: code 65 is named /a and must read as 0x61, not as 0x41,
    // the code itself.
    EXPECT_EQ(u.value, 0x61u);
  }
}

TEST(Type3Font, MalformedFontsAreCorrupt) {
  const std::pair<std::string, std::string> proc{"a", "0 0 0 0 1 1 d1"};
  // One matrix is a number short, one has a name among its numbers, and one is no array.
  for (const char* matrix : {"[0.001 0 0 0.001 0]", "[0.001 0 0 /x 0 0]", "5"}) {
    Type3Doc doc({proc}, "", matrix);
    PDFFontCache cache;
    EXPECT_EQ(ErrorCode([&] { GetCachedPDFFont(cache, doc.Dict(3)); }), kVellorRuntimeCorruptDataErr) << matrix;
  }
  // Type3Doc writes every procedure as a stream, so a /CharProcs entry that is a plain number
  // needs a document built by hand. Here the font is object 2.
  PdfBuilder b;
  const int catalog = b.Add("<< /Type /Catalog >>");
  b.Add("<< /Subtype /Type3 /FontMatrix [1 0 0 1 0 0] /CharProcs << /a 5 >> /Encoding << /Differences [] >> "
        "/FirstChar 0 /LastChar 0 /Widths [0] >>");
  auto store = std::make_shared<store::Store>(std::make_shared<data_io::MemoryBufferDataStore>(b.Build(catalog)));
  PDFFontCache cache;
  EXPECT_EQ(ErrorCode([&] { GetCachedPDFFont(cache, store->ResolveReference({2, 0}).AsDictionary()); }),
            kVellorRuntimeCorruptDataErr);
}

TEST(Type3Font, GlyphMetricsFromLeadingOperator) {
  struct Case {
    std::string body;
    bool d1;
    float wx;
    std::array<float, 4> box;
  };
  // The width is the first operand and the box the third to sixth. The stack holds six: in the
  // case with x, the 9 replaces the 6, so the box ends in 9. A d0 procedure reports its width but
  // returns false, as does a d1 with seven operands.
  const Case cases[] = {
      {"100 0 0 0 50 50 d1", true, 100, {0, 0, 50, 50}},
      {"100 0 d0 0 0 50 50 re f", false, 100, {}},
      {"% comment\n 7 0 -1 -2 3 4 d1", true, 7, {-1, -2, 3, 4}},
      {"1 2 3 4 5 6 7 d1", false, 1, {3, 4, 5, 6}},
      {"1 2 3 4 5 6 x 9 d1", true, 1, {3, 4, 5, 9}},  // a later number overwrites the top
      {"q 1 0 0 1 0 0 cm", false, 0, {}},
  };
  for (const Case& c : cases) {
    Type3Doc doc({{"a", c.body}}, "/Resources << >>");
    float wx = 0;
    std::array<float, 4> box{};
    EXPECT_EQ(ReadType3GlyphMetrics(doc.Dict(4), &wx, &box), c.d1) << c.body;
    EXPECT_EQ(wx, c.wx) << c.body;
    if (c.d1) {
      EXPECT_EQ(box, c.box) << c.body;
    }
  }
  // A malformed number raises an error, whereas an unsuitable leading operator merely returns
  // false.
  Type3Doc bad({{"a", "1 +-2 d1"}}, "/Resources << >>");
  EXPECT_EQ(ErrorCode([&] { ReadType3GlyphMetrics(bad.Dict(4), nullptr, nullptr); }), kVellorRuntimeCorruptDataErr);
}

TEST(Type3Font, NestingIsBoundedAndCyclesRefused) {
  Type3Doc doc({{"a", "0 0 0 0 1 1 d1"}, {"b", "0 0 0 0 1 1 d1"}}, "/Resources << >>");
  PDFFontCache cache;
  auto font = GetCachedPDFFont(cache, doc.Dict(3));
  const auto& t3 = static_cast<const Type3PDFFont&>(*font);
  {
    Type3GlyphScope a(t3, 1);
    // The refused scope must leave the count alone: after b opens, the depth is 2, not 3.
    EXPECT_EQ(ErrorCode([&] { Type3GlyphScope again(t3, 1); }), kVellorRuntimeCorruptDataErr);
    Type3GlyphScope b(t3, 2);
    EXPECT_EQ(Type3GlyphScope::Depth(), 2);
  }
  EXPECT_EQ(Type3GlyphScope::Depth(), 0);
  std::vector<std::unique_ptr<Type3GlyphScope>> chain;
  // The glyph numbers need not exist in the font, but they must differ, or the cycle check would
  // answer before the limit. The same goes for 99 below, which stays clear of the chain while
  // kMaxNesting is under 90.
  for (uint32_t g = 10; g < 10 + Type3GlyphScope::kMaxNesting; ++g) chain.push_back(std::make_unique<Type3GlyphScope>(t3, g));
  EXPECT_EQ(ErrorCode([&] { Type3GlyphScope deeper(t3, 99); }), kVellorRuntimeStackLimitErr);
  // The order in which a vector destroys its elements is not promised to be last to first, so the
  // depth has to return to 0 even if outer scopes end before inner ones.
  chain.clear();
  EXPECT_EQ(Type3GlyphScope::Depth(), 0);
}

TEST(Type3Font, GlyphBoundsStayDrawable) {
  struct Case {
    std::array<float, 4> box;
    fonts::Matrix m;
    imaging_model::IntRect expect;
  };
  // The first matrix flips y: -0.25 becomes 25 and 0.75 becomes -75, so the corners must be sorted
  // again. In the second case 1e30 * 1e10 overflows a float to infinity and has to be clamped. In
  // the third the NaN edge collapses to 0, leaving a rectangle of no width.
  const Case cases[] = {
      {{0, -0.25f, 0.5f, 0.75f}, {100, 0, 0, -100, 0, 0}, {0, -75, 50, 25}},
      {{-1e30f, -1e30f, 1e30f, 1e30f}, {1e10f, 0, 0, 1e10f, 0, 0}, {-8192, -8192, 0, -8192 + 2048}},
      {{0, 0, NAN, 1}, {1, 0, 0, 1, 0, 0}, {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    const imaging_model::IntRect r = Type3GlyphBounds(c.box, c.m);
    const int64_t w = r.x1 - r.x0, h = r.y1 - r.y0;
    EXPECT_LE(w, fonts::kMaxBitmapSide);
    EXPECT_LE(h, fonts::kMaxBitmapSide);
    EXPECT_LE(w * h, fonts::kMaxBitmapArea);
    EXPECT_EQ(r.x0, c.expect.x0);
    EXPECT_EQ(r.y0, c.expect.y0);
    // The far corner is compared for the small boxes alone; for the huge one the side and area
    // limits above are what counts.
    if (c.box[0] > -1) {
      EXPECT_EQ(r.x1, c.expect.x1);
      EXPECT_EQ(r.y1, c.expect.y1);
    }
  }
}

TEST(Type3Font, CachedBitmapsComeFromTheRasterizer) {
  Type3Doc doc({{"a", "1000 0 0 0 1000 1000 d1"}, {"b", "1000 0 0 0 1000 1000 d1"}}, "/Resources << >>");
  // Held by pointer so that the test can destroy the cache midway and go on using the program.
  auto cache = std::make_unique<PDFFontCache>();
  auto font = GetCachedPDFFont(*cache, doc.Dict(3));
  ASSERT_TRUE(font->GetFontProgram());
  fonts::Matrix seen{};
  int depthInside = -1;
  bool recordMade = false;
  SetType3GlyphRasterizer([&](const Type3Font& program, uint32_t glyph, const fonts::Matrix& m,
                              const imaging_model::IntRect& r, uint8_t* coverage) {
    seen = m;
    recordMade = program.MakeGlyphContentRecord(glyph) != nullptr;
    depthInside = Type3GlyphScope::Depth();
    // Filling with the glyph number lets the checks below tell which glyph was drawn. The buffer
    // holds one byte per pixel of the rectangle, without row padding.
    std::fill(coverage, coverage + (r.x1 - r.x0) * (r.y1 - r.y0), static_cast<uint8_t>(glyph));
  });
  // The box of 1000 units is 1 in text space and so 20 pixels at this scale. The rasterizer gets
  // the product with the font matrix, 20 * 0.001 = 0.02, which maps glyph space straight to
  // pixels.
  auto bc = font->GetFontProgram()->GetBitmapCache(fonts::Matrix{20, 0, 0, -20, 0, 0});
  const fonts::Bitmap* b = bc->GetGlyph({2, 0, 0, {}}, font->GetFontProgram());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->width(), 20);
  EXPECT_EQ(b->height(), 20);
  EXPECT_EQ(b->coverage()[0], 2);
  EXPECT_EQ(depthInside, 1);
  EXPECT_TRUE(recordMade);
  EXPECT_FLOAT_EQ(seen.a, 0.02f);
  EXPECT_FLOAT_EQ(seen.d, -0.02f);
  const fonts::Bitmap* none = bc->GetGlyph({0, 0, 0, {}}, font->GetFontProgram());
  EXPECT_EQ(none->coverage()[0], 0);
  // The glyph covers x from 0 to 20 and y from -20 to 0, so a clip starting at 100 leaves nothing.
  const fonts::Bitmap* clipped = bc->GetGlyph({1, 0, 1, {100, 100, 200, 200}}, font->GetFontProgram());
  EXPECT_EQ(clipped->width() * clipped->height(), 0);
  // The program stays usable after the PDF font and its cache are gone.
  std::shared_ptr<fonts::Font> program = font->GetFontProgram();
  font.reset();
  cache.reset();
  // Glyph 1 has so far been asked for only with the clip that left it empty, so a first byte of 1
  // shows that it was drawn now, after the PDF font went away.
  const fonts::Bitmap* later = bc->GetGlyph({1, 0, 0, {}}, program);
  EXPECT_EQ(later->coverage()[0], 1);
  // The callback refers to local variables of this test, so it must not stay registered once they
  // are gone.
  SetType3GlyphRasterizer(nullptr);
}

}  // namespace
}  // namespace velloria::pdf::text
