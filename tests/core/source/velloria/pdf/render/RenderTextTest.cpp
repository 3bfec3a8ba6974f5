// Text drawn by the renderer from small documents written by the test: the render modes, text
// clips, the Helvetica fallback, and glyph caching across draws and worker counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testkit/PdfBuilder.h"
#include "velloria/imaging_text/GlyphJobs.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/DrawPage.h"
#include "velloria/runtime/MemoryContext.h"
#include "velloria/runtime/ThreadLocalStore.h"
#include "velloria/runtime/WorkerPool.h"

namespace velloria::pdf::render {
namespace {

constexpr int kW = 100, kH = 60;  // points, drawn at 72 dpi
const std::string kHelvetica = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

struct Client final : PaintClient {
  void DrawingFinished(const velloria::error* e) override {
    if (e) failure = *e;
  }
  std::optional<velloria::error> failure;
};

// Streams given as {dictionary, data}, then the plain objects, get the numbers 4, 5, ...
std::string Document(const std::string& content, const std::string& resources,
                     const std::vector<std::pair<std::string, std::string>>& streams = {},
                     const std::vector<std::string>& objects = {}) {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve();
  const int pages = b.Reserve();
  const int page = b.Reserve();
  for (const auto& [dict, data] : streams) b.AddStream(dict, data);
  for (const std::string& o : objects) b.Add(o);
  const int contents = b.AddStream("", content);
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(page, "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 " + std::to_string(kW) + " " +
                  std::to_string(kH) + "] /Resources " + resources + " /Contents " + std::to_string(contents) +
                  " 0 R >>");
  return b.Build(catalog);
}

// Gray pixels of the page (255 paper).
std::vector<uint8_t> Draw(const std::string& pdf) {
  ThreadLocalStoreScope scope;
  auto store = std::make_shared<store::Store>(data_io::MakeMemoryStore(std::string_view(pdf)));
  DocumentRecord record(store);
  std::vector<uint8_t> px(static_cast<size_t>(kW) * kH, 255);
  const float box[4] = {0, 0, kW, kH};
  int32_t w = 0, h = 0;
  const Matrix m = PageMatrix(box, 0, 1.0f, w, h);
  Client client;
  DrawPageIntoPixels(&client, record, 0, m, px.data(), kW, kH, kW, true);
  EXPECT_FALSE(client.failure.has_value());
  return px;
}

int At(const std::vector<uint8_t>& px, int x, int y) { return px[static_cast<size_t>(y * kW + x)]; }

struct Probe {
  int x, y;  // device pixel, y down
  bool inked;
};

struct Case {
  const char* name;
  std::string content;
  std::vector<Probe> probes;
  std::string resources = kHelvetica;
  std::vector<std::pair<std::string, std::string>> streams = {};
  std::vector<std::string> objects = {};
};

// A Type 3 font whose glyph A (procedure 4 0 R) is a 1000-unit square.
const std::string kType3 =
    "<< /Font << /T3 << /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
    "/CharProcs << /sq 4 0 R >> /Encoding << /Type /Encoding /Differences [65 /sq] >> /FirstChar 65 /LastChar 65 "
    "/Widths [1000] >> >> >>";

// A 40-point "I" at (5, 15): its stem covers device x 9..12, y 16..44.
const std::string kI = "/F1 40 Tf 5 15 Td (I) Tj";

TEST(RenderTextTest, RenderModesAndTextClips) {
  const Case cases[] = {
      {"fill", "BT " + kI + " ET", {{10, 30, true}, {30, 30, false}, {7, 30, false}}},
      {"stroke with a wide line", "BT 1 Tr 6 w " + kI + " ET", {{7, 30, true}, {30, 30, false}}},
      {"invisible", "BT 3 Tr " + kI + " ET", {{10, 30, false}}},
      {"clip then fill", "BT 7 Tr " + kI + " ET 0 0 100 60 re f", {{10, 30, true}, {30, 30, false}}},
      {"fill and clip", "BT 4 Tr " + kI + " ET 0.5 g 0 0 100 60 re f", {{10, 30, true}, {30, 30, false}}},
      {"clip ends with the block", "q BT 7 Tr " + kI + " ET Q 0 0 100 60 re f", {{30, 30, true}}},
      {"clip of nothing clips everything", "BT 7 Tr /F1 40 Tf ( ) Tj ET 0 0 100 60 re f", {{30, 30, false}}},
      {"horizontal scaling", "BT 50 Tz " + kI + " ET", {{7, 30, true}, {11, 30, false}}},
      {"missing font draws in Helvetica", "BT /F9 40 Tf 5 15 Td (I) Tj ET", {{10, 30, true}}, "<< >>"},
      // A shape-only glyph takes the text's colour whatever its procedure sets; a coloured one
      // keeps its own.
      {"Type 3 shape glyph", "BT /T3 20 Tf 10 10 Td (AA) Tj ET", {{20, 40, true}, {40, 40, true}, {60, 40, false}},
       kType3, {{"", "1000 0 0 0 1000 1000 d1 1 1 1 rg 0 0 1000 1000 re f"}}},
      {"Type 3 shape glyph in white text", "1 g BT /T3 20 Tf 10 10 Td (A) Tj ET", {{20, 40, false}}, kType3,
       {{"", "1000 0 0 0 1000 1000 d1 0 g 0 0 1000 1000 re f"}}},
      {"Type 3 coloured glyph in white text", "1 g BT /T3 20 Tf 10 10 Td (A) Tj ET", {{20, 40, true}, {5, 40, false}},
       kType3, {{"", "1000 0 d0 0 g 0 0 1000 1000 re f"}}},
      {"Type 3 glyph showing itself is skipped", "BT /T3 20 Tf 10 10 Td (A) Tj ET 0 0 5 5 re f",
       {{2, 57, true}, {20, 40, false}}, "<< /Font << /T3 5 0 R >> >>",
       {{"", "1000 0 d0 BT /T3 1 Tf (A) Tj ET"}},
       {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
        "/CharProcs << /sq 4 0 R >> /Encoding << /Type /Encoding /Differences [65 /sq] >> /FirstChar 65 "
        "/LastChar 65 /Widths [1000] /Resources << /Font << /T3 5 0 R >> >> >>"}},
      // A font without /Resources whose glyph shows text in a page font (here a square): drawn
      // in the page's context, not with the Helvetica stand-in (whose A leaves this corner blank).
      {"Type 3 glyph using a page font", "BT /T3 20 Tf 10 10 Td (A) Tj ET", {{12, 33, true}, {20, 40, true}},
       "<< /Font << /T3 6 0 R /T2 7 0 R >> >>",
       {{"", "1000 0 0 0 1000 1000 d1 BT /T2 1000 Tf (A) Tj ET"}, {"", "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f"}},
       {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
        "/CharProcs << /g 4 0 R >> /Encoding << /Type /Encoding /Differences [65 /g] >> /FirstChar 65 "
        "/LastChar 65 /Widths [1000] >>",
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
        "/CharProcs << /sq 5 0 R >> /Encoding << /Type /Encoding /Differences [65 /sq] >> /FirstChar 65 "
        "/LastChar 65 /Widths [1000] >>"}},
      {"font from an ExtGState", "/G1 gs BT 5 15 Td (I) Tj ET", {{10, 30, true}, {30, 30, false}},
       "<< /ExtGState << /G1 << /Font [4 0 R 40] >> >> >>", {},
       {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}},
      {"text rise", "BT 10 Ts " + kI + " ET", {{10, 40, false}, {10, 30, true}, {10, 8, true}}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> px = Draw(Document(c.content, c.resources, c.streams, c.objects));
    for (const Probe& p : c.probes)
      EXPECT_EQ(At(px, p.x, p.y) < 128, p.inked) << c.name << " at " << p.x << "," << p.y << ": " << At(px, p.x, p.y);
  }
}

// Fill and stroke of translucent text are one object: where both cover a pixel it is as dark as
// where only one does.
TEST(RenderTextTest, TranslucentFillAndStrokeDoNotAddUp) {
  const std::string resources =
      "<< /ExtGState << /G1 << /ca 0.4 /CA 0.4 >> >> /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont "
      "/Helvetica >> >> >>";
  const std::vector<uint8_t> both = Draw(Document("/G1 gs BT 2 Tr 6 w " + kI + " ET", resources));
  const std::vector<uint8_t> fill = Draw(Document("/G1 gs BT 0 Tr " + kI + " ET", resources));
  EXPECT_LT(At(fill, 10, 30), 200);
  EXPECT_EQ(At(both, 10, 30), At(fill, 10, 30));  // inside the stem: fill and stroke
  EXPECT_EQ(At(both, 7, 30), At(fill, 10, 30));   // beside it: stroke only
}

// Two runs of one text object over the same place, at half opacity: with text knockout (the
// default) the later glyph replaces the earlier one; without it they add up.
TEST(RenderTextTest, TextKnockoutKeepsOverlappingGlyphsFromAddingUp) {
  const std::string resources =
      "<< /ExtGState << /H << /ca 0.5 >> /HT << /ca 0.5 /TK true >> /HN << /ca 0.5 /TK false >> >> "
      "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
  const std::string twice = "/F1 40 Tf 5 10 Td (I) Tj 0 0 Td (I) Tj";
  const int once = At(Draw(Document("/H gs BT /F1 40 Tf 5 10 Td (I) Tj ET", resources)), 10, 30);
  ASSERT_GT(once, 100);
  ASSERT_LT(once, 160);
  struct Case {
    const char* name;
    std::string content;
    bool addsUp;
  } cases[] = {
      {"transparency set before BT", "/H gs BT " + twice + " ET", false},
      {"transparency set inside the text object", "BT /H gs " + twice + " ET", false},
      {"knockout asked for explicitly", "/HT gs BT " + twice + " ET", false},
      {"knockout off", "/HN gs BT " + twice + " ET", true},
  };
  for (const Case& c : cases) {
    const int v = At(Draw(Document(c.content, resources)), 10, 30);
    if (c.addsUp) {
      EXPECT_LT(v, once - 30) << c.name;
    } else {
      EXPECT_NEAR(v, once, 2) << c.name;
    }
  }
}

// A form's text runs remember their bounds and end points: when it is drawn again under a clip
// that hides its first run, that run is skipped and the next one still lands in its place.
TEST(RenderTextTest, RunsSkippedByTheirCachedBoundsKeepTheTextPosition) {
  const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 100 60] /Resources " + kHelvetica;
  const std::string text = "BT /F1 30 Tf 5 15 Td (WW) Tj (I) Tj ET";
  const std::string resources = "<< /XObject << /Fm 4 0 R >> >>";
  const std::string clipped = "q 62 0 38 60 re W n /Fm Do Q";
  const std::vector<uint8_t> fresh = Draw(Document(clipped, resources, {{form, text}}));
  const std::vector<uint8_t> again = Draw(Document("/Fm Do 1 g 0 0 100 60 re f 0 g " + clipped, resources, {{form, text}}));
  size_t inked = 0;
  for (uint8_t v : fresh) inked += v < 128;
  EXPECT_GT(inked, 20u);  // the I is drawn
  EXPECT_EQ(again, fresh);
}

// Shape-only Type 3 glyphs of a font without page resources are rendered once into the glyph
// cache and then reused.
TEST(RenderTextTest, Type3ShapeGlyphsAreCached) {
  const size_t before = imaging_model::RenderedGlyphCount();
  const std::vector<uint8_t> px = Draw(Document("BT /T3 4 Tf 2 10 Td (AAAAAAAAAAAAAAAAAAAA) Tj ET", kType3,
                                                {{"", "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f"}}));
  EXPECT_EQ(imaging_model::RenderedGlyphCount() - before, 1u);
  EXPECT_LT(At(px, 4, 48), 128);
  EXPECT_LT(At(px, 60, 48), 128);
}

// Glyphs of a font too large on the device for the font's shared caches: within one drawing of the
// page a glyph is rendered once, whichever text object shows it and wherever, and the page is what
// each text object drawn alone gives.
TEST(RenderTextTest, LargeGlyphsAreRenderedOncePerDrawing) {
  // A 200-point Helvetica: its bounding box spans some 250 device pixels; its period about 20.
  const std::string a = "BT /F1 200 Tf 10 10 Td (.) Tj ET", b = "BT /F1 200 Tf 60 10 Td (.) Tj ET";
  struct Case {
    std::string content;
    size_t rendered;
  };
  const std::string two = "BT /F1 200 Tf -40 Tc 5 30 Td (..) Tj ET";  // two periods 15.6 points apart
  const Case cases[] = {{a + " " + a, 1}, {a + " " + b, 1}, {a + " " + b + " " + a + " " + two, 1}};
  for (const Case& c : cases) {
    const size_t before = imaging_model::RenderedGlyphCount();
    Draw(Document(c.content, kHelvetica));
    EXPECT_EQ(imaging_model::RenderedGlyphCount() - before, c.rendered) << c.content;
  }
  const std::vector<uint8_t> both = Draw(Document(a + " " + b, kHelvetica));
  const std::vector<uint8_t> first = Draw(Document(a, kHelvetica)), second = Draw(Document(b, kHelvetica));
  size_t inked = 0;
  for (size_t i = 0; i < both.size(); ++i) {
    ASSERT_EQ(both[i], std::min(first[i], second[i])) << "pixel " << i;
    inked += both[i] < 128;
  }
  EXPECT_GT(inked, 400u);
}

// Text under the greeking threshold (2 device pixels here) is drawn as a translucent box over the
// run, also between its glyphs; a run of spaces paints nothing.
TEST(RenderTextTest, TinyTextIsGreeked) {
  const std::vector<uint8_t> px = Draw(Document("BT /F1 1.5 Tf 5 Tc 5 30 Td (II) Tj ET", kHelvetica));
  EXPECT_LT(At(px, 8, 29), 235);  // between the two glyphs
  EXPECT_GT(At(px, 8, 29), 60);   // at half coverage
  EXPECT_EQ(At(px, 8, 25), 255);
  const std::vector<uint8_t> spaces = Draw(Document("BT /F1 1.5 Tf 5 Tc 5 30 Td (   ) Tj ET", kHelvetica));
  EXPECT_EQ(spaces, std::vector<uint8_t>(spaces.size(), 255));
}

// A dense page drawn on the calling thread and with a pool of 1 and of 4 workers (caches emptied
// between the draws) gives the same pixels; drawing it again renders no glyph.
TEST(RenderTextTest, PooledGlyphsGiveIdenticalPagesAndRedrawsHitTheCache) {
  std::string content = "BT /F1 5.5 Tf 2 54 Td 6 TL";
  for (int line = 0; line < 8; ++line)
    content += " (The quick brown fox jumps over 0123456789 lazy dogs " + std::to_string(line) + ") '";
  content += " ET";
  const std::string pdf = Document(content, kHelvetica);
  const size_t saved = imaging_model::GlyphWorkerCount();
  std::vector<std::vector<uint8_t>> pages;
  for (size_t workers : {size_t{0}, size_t{1}, size_t{4}}) {
    kz4::memory_detail::get_memory_context()->purge(0);
    imaging_model::SetGlyphWorkerCount(workers);
    const size_t before = imaging_model::RenderedGlyphCount();
    const size_t pooled = imaging_model::PooledGlyphRunCount();
    pages.push_back(Draw(pdf));
    EXPECT_GT(imaging_model::RenderedGlyphCount(), before) << workers;
    if (workers > 0 && velloria::HardwareConcurrency() > 1) {
      EXPECT_GT(imaging_model::PooledGlyphRunCount(), pooled) << workers;
    }
  }
  const size_t before = imaging_model::RenderedGlyphCount();
  const std::vector<uint8_t> again = Draw(pdf);
  imaging_model::SetGlyphWorkerCount(saved);
  EXPECT_EQ(imaging_model::RenderedGlyphCount(), before);
  EXPECT_EQ(pages[0], pages[1]);
  EXPECT_EQ(pages[0], pages[2]);
  EXPECT_EQ(pages[0], again);
  size_t inked = 0;
  for (uint8_t v : pages[0]) inked += v < 128;
  EXPECT_GT(inked, 300u);
}

}  // namespace
}  // namespace velloria::pdf::render
