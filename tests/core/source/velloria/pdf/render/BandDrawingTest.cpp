// A page drawn as bands side by side on a worker pool gives the pixels and the outcome of the page
// drawn whole, for any number of bands.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "PageTestFixtures.h"
#include "velloria/pdf/render/AnnotationDrawing.h"
#include "velloria/pdf/render/RenderText.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/WorkerPool.h"

namespace velloria::pdf::render {
namespace {

using pagetest::Document;

constexpr int kScale = 4;  // the 40-point test pages drawn at 160 x 160 pixels
constexpr int kPx = pagetest::kSize * kScale;

struct Drawn {
  std::vector<uint8_t> px;
  pagetest::Client client;
};

// Draws page 1 of `pdf` over white paper, whole (bands 0) or in `bands` bands on `pool`.
std::unique_ptr<Drawn> DrawIn(const std::string& pdf, bool gray, threadpool::pool* pool, int32_t bands) {
  ThreadLocalStoreScope scope;
  auto store = std::make_shared<store::Store>(data_io::MakeMemoryStore(std::string_view(pdf)));
  DocumentRecord record(store);
  auto d = std::make_unique<Drawn>();
  const uint32_t row = gray ? kPx : kPx * 4;
  d->px.assign(static_cast<size_t>(row) * kPx, 255);
  const auto [m, w, h] = pagetest::PageAt(kScale);
  if (pool) {
    DrawPageIntoPixelsInBands(&d->client, record, 0, m, d->px.data(), w, h, row, gray, *pool, bands);
  } else {
    DrawPageIntoPixels(&d->client, record, 0, m, d->px.data(), w, h, row, gray);
  }
  return d;
}

// The events a drawing told, each once, in the order first told: each band tells the events of
// what it meets, so an event of something several bands meet comes once from each of them (a
// client tells the person each event once).
std::vector<std::vector<int32_t>> Distinct(const std::vector<std::vector<int32_t>>& events) {
  std::vector<std::vector<int32_t>> out;
  for (const auto& e : events)
    if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
  return out;
}

struct BandCase {
  const char* name;
  std::string pdf;
};

std::vector<BandCase> Cases() {
  // Stream objects are written as their dictionary's entries, then "\nstream\n" and their data.
  const std::string broken = "/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /Nothere "
                             "/BitsPerComponent 8\nstream\n" + std::string(48, ' ');
  std::string gradient;
  for (int i = 0; i < 16; ++i) gradient += std::string(1, static_cast<char>(i * 16)) + "\x80\xff";
  const std::string smooth = "/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB "
                             "/BitsPerComponent 8 /Interpolate true\nstream\n" + gradient;
  // Ten rows and a tenth of the eleventh of forty: the rows below repeat the short one, far below
  // the top of the bands that begin under the end of the data.
  const std::string shortData = "/Type /XObject /Subtype /Image /Width 40 /Height 40 /ColorSpace /DeviceGray "
                                "/BitsPerComponent 8\nstream\n" + std::string(400, '\xc0') + std::string(4, '\x60');
  // A first path of 40,000 points fills the list's point stack: the paths after it are read again
  // from the content when drawn, each band passing over those outside it.
  std::string many = "0.5 w 0 0 1 RG 1 20 m";
  for (int i = 0; i < 40000; ++i) many += (i % 2 ? " 1 20 l" : " 39 20.5 l");
  many += " n";
  // Thin slanted strokes, and thick level ones whose ink reaches past their points' box.
  for (int i = 0; i < 30; ++i)
    many += " 1 0 0 1 0 1.2 cm 0 0 m " + std::to_string(2 + i) + " " + std::to_string(i % 7) + " l S" +
            (i % 3 ? "" : " q 3 w 0 g 1 0 0 1 0 0.55 cm 4 0 m 36 0 l S Q");
  many += " 1 0 0 1 0 -36 cm 1 0 0 rg 4 4 m 36 9 l 30 33 l f q 8 8 20 20 re W n 0 g 0 0 40 40 re f Q";
  return {
      {"paths read again from the content across band edges", Document(many, "<< >>")},
      {"text and paths painted as one in translucent groups",
       Document("/G gs BT /F1 14 Tf 2 Tr 0 1 1 rg 1 0 0 RG 30 0 0 30 0 0 Tm 0.3 0.4 Td (Ab) Tj ET "
                "2 w 0 0 1 rg 0 1 0 RG 5 5 m 35 10 l 20 35 l b",
                "<< /Font << /F1 4 0 R >> /ExtGState << /G << /ca 0.6 /CA 0.3 >> >> >>",
                {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"})},
      {"fills and strokes across band edges",
       Document("1 0 0 rg 3 3 34 34 re f 0 0 1 RG 1.3 w 2 38 m 38 2 l 20 39 l s 0 g 5 5 m 35 20 l 5 35 l h B*",
                "<< >>")},
      {"text in a standard font",
       Document("BT /F1 9 Tf 2 30 Td (Band) Tj 0 -10 Td 1 Tr (edges) Tj ET",
                "<< /Font << /F1 4 0 R >> >>", {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"})},
      {"text in several fonts, one of them unused",
       Document("BT /F1 9 Tf 2 30 Td (Band) Tj /F2 9 Tf 0 -10 Td (edges) Tj /F1 7 Tf 0 -9 Td (again) Tj ET",
                "<< /Font << /F1 4 0 R /F2 5 0 R /F3 6 0 R >> >>",
                {"<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold >>",
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>",
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>"})},
      {"an image filtered up across bands",
       Document("q 36 0 0 36 2 2 cm /Im Do Q", "<< /XObject << /Im 4 0 R >> >>", {smooth})},
      {"an image whose data ends early",
       Document("q 36 0 0 36 2 2 cm /Im Do Q", "<< /XObject << /Im 4 0 R >> >>", {shortData})},
      {"an axial shading",
       Document("/Sh sh", "<< /Shading << /Sh 4 0 R >> >>",
                {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 40 40] /Function << /FunctionType 2 "
                 "/Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"})},
      {"a form with transparency and a soft mask",
       Document("/GS gs 0 0 1 rg 0 0 40 40 re f /Fm Do",
                "<< /ExtGState << /GS << /ca 0.6 /BM /Multiply >> >> /XObject << /Fm 4 0 R >> >>",
                {"/Type /XObject /Subtype /Form /BBox [0 0 40 40] /Group << /S /Transparency /K true >> "
                 "/Resources << >>\nstream\n1 0 0 rg 5 5 30 30 re f 0 1 0 rg 10 0 20 40 re f"})},
      {"a knockout page group",
       Document("/G0 gs 1 0 0 rg 0 0 30 40 re f 0 0 1 rg 10 0 30 40 re f",
                "<< /ExtGState << /G0 << /ca 0.5 >> >> >>", {}, "",
                "/Group << /S /Transparency /K true >>")},
      {"an error part-way through the page",
       Document("0 g 0 0 20 40 re f /Nothere cs 0 0 40 40 re f", "<< >>")},
      {"a broken image only the top bands meet",
       Document("0 g 0 0 40 10 re f q 40 0 0 10 0 30 cm /Im Do Q 1 0 0 rg 0 0 40 40 re S",
                "<< /XObject << /Im 4 0 R >> >>", {broken})},
  };
}

TEST(BandDrawingTest, BandsGiveThePixelsAndOutcomeOfTheWholePage) {
  threadpool::pool pool(3);
  for (const BandCase& c : Cases()) {
    for (const bool gray : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (gray ? ", gray" : ", BGRX"));
      const auto whole = DrawIn(c.pdf, gray, nullptr, 0);
      for (const int32_t bands : {2, 3, 7, 64}) {
        SCOPED_TRACE("bands " + std::to_string(bands));
        const auto banded = DrawIn(c.pdf, gray, &pool, bands);
        EXPECT_TRUE(banded->px == whole->px) << "pixels differ from the page drawn whole";
        ASSERT_EQ(banded->client.failure.has_value(), whole->client.failure.has_value());
        if (whole->client.failure) {
          EXPECT_EQ(banded->client.failure->code, whole->client.failure->code);
        }
        EXPECT_EQ(Distinct(banded->client.events), Distinct(whole->client.events));
      }
    }
  }
}

// Forty lines of text down a page drawn tall enough that each band meets only a few of them. Once
// a drawing has cached the runs' bounds in the shared display list, a band lays out only the runs
// near it and passes over the others by their cached bounds, as a page drawn whole does; the
// pixels stay those of the page drawn whole.
TEST(BandDrawingTest, EachBandSkipsTheTextOutsideItByItsCachedBounds) {
  constexpr int kLines = 40;
  constexpr float kTallScale = 40.0f;  // the 40-point page at 1600 × 1600 pixels
  std::string content = "BT /F1 0.8 Tf 2 39.2 Td";
  for (int i = 0; i < kLines; ++i) content += " (line " + std::to_string(i) + ") Tj 0 -0.98 Td";
  content += " ET";
  const std::string pdf = Document(content, "<< /Font << /F1 4 0 R >> >>",
                                   {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  ThreadLocalStoreScope scope;
  auto store = std::make_shared<store::Store>(data_io::MakeMemoryStore(std::string_view(pdf)));
  DocumentRecord record(store);
  // Named copies: a lambda may not capture structured bindings in every compiler we build with.
  const pagetest::PagePixels page = pagetest::PageAt(kTallScale);
  const Matrix m = page.m;
  const int32_t w = page.w, h = page.h;
  const uint32_t row = static_cast<uint32_t>(w) * 4;
  auto draw = [&](threadpool::pool* pool, int32_t bands) {
    std::vector<uint8_t> px(static_cast<size_t>(row) * static_cast<size_t>(h), 255);
    pagetest::Client client;
    if (pool) {
      DrawPageIntoPixelsInBands(&client, record, 0, m, px.data(), w, h, row, false, *pool, bands);
    } else {
      DrawPageIntoPixels(&client, record, 0, m, px.data(), w, h, row, false);
    }
    EXPECT_FALSE(client.failure.has_value());
    return px;
  };
  threadpool::pool pool(4);
  constexpr int32_t kBands = 16;
  const std::vector<uint8_t> first = draw(&pool, kBands);  // fills the cache
  const uint64_t before = TextRunsLaidOut();
  const std::vector<uint8_t> again = draw(&pool, kBands);
  const uint64_t laid_out = TextRunsLaidOut() - before;
  EXPECT_GE(laid_out, uint64_t{kLines});  // every line is drawn by some band
  EXPECT_LT(laid_out, uint64_t{3 * kLines}) << "of " << kBands * kLines << " runs the bands meet";
  const std::vector<uint8_t> whole = draw(nullptr, 0);
  EXPECT_TRUE(first == whole);
  EXPECT_TRUE(again == whole);
  EXPECT_NE(std::count(whole.begin(), whole.end(), uint8_t{0}), 0) << "text was drawn";
}

// Collects the rows a band stream hands over, checking they come top to bottom.
struct RowSink final : BandSink {
  explicit RowSink(uint32_t row) : row(row) {}
  void TakeRows(int32_t y0, int32_t y1, const uint8_t* rows, uint32_t rowBytes) override {
    EXPECT_EQ(y0, next);
    next = y1;
    for (int32_t y = y0; y < y1; ++y)
      px.insert(px.end(), rows + static_cast<size_t>(y - y0) * rowBytes,
                rows + static_cast<size_t>(y - y0) * rowBytes + row);
  }
  uint32_t row;
  int32_t next = 0;
  std::vector<uint8_t> px;
};

TEST(BandDrawingTest, AStreamedPageGivesThePixelsAndOutcomeOfThePageDrawnWhole) {
  threadpool::pool pool(3);
  std::vector<BandCase> cases = Cases();
  cases.push_back({"an annotation across band edges",
                   Document("0 0 1 rg 0 0 40 20 re f", "<< >>",
                            {"<< /Type /Annot /Subtype /Square /Rect [4 4 36 36] /AP << /N 5 0 R >> >>",
                             "/Type /XObject /Subtype /Form /BBox [0 0 32 32] /Resources << >>\nstream\n"
                             "1 0 0 RG 3 w 2 2 28 28 re S"},
                            "", "/Annots [4 0 R]")});
  // Annotations a viewer shows and ones it does not (hidden, a link without an appearance), an
  // element that is no dictionary, one whose /IRT is corrupt and a note drawn with the built-in
  // icon, which reaches past its rectangle: the bands are given the page's annotations read once.
  cases.push_back({"annotations shown, hidden, corrupt and not dictionaries",
                   Document("0 0 1 rg 0 0 40 20 re f", "<< >>",
                            {"<< /Type /Annot /Subtype /Square /Rect [4 4 36 36] /AP << /N 5 0 R >> >>",
                             "/Type /XObject /Subtype /Form /BBox [0 0 32 32] /Resources << >>\nstream\n"
                             "1 0 0 RG 3 w 2 2 28 28 re S",
                             "<< /Type /Annot /Subtype /Square /F 2 /Rect [0 0 40 40] /AP << /N 5 0 R >> >>",
                             "<< /Type /Annot /Subtype /Link /Rect [0 0 40 40] /C [1 0 0] >>",
                             "<< /Type /Annot /Subtype /Square /IRT 3 /Rect [0 0 40 40] /AP << /N 5 0 R >> >>",
                             "<< /Type /Annot /Subtype /Text /Rect [20 19 22 21] >>"},
                            "", "/Annots [6 0 R 4 0 R 12 7 0 R 8 0 R 9 0 R]")});
  const auto [m, w, h] = pagetest::PageAt(kScale);
  for (const BandCase& c : cases) {
    for (const bool gray : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (gray ? ", gray" : ", BGRX"));
      ThreadLocalStoreScope scope;
      auto store = std::make_shared<store::Store>(data_io::MakeMemoryStore(std::string_view(c.pdf)));
      DocumentRecord record(store);
      const uint32_t row = gray ? kPx : kPx * 4;
      Drawn whole;
      whole.px.assign(static_cast<size_t>(row) * kPx, 255);
      DrawPageIntoPixels(&whole.client, record, 0, m, whole.px.data(), w, h, row, gray);
      DrawAnnotationsIntoPixels(&whole.client, record, 0, m, whole.px.data(), w, h, row, gray, false);
      // Budgets of the whole page, of a few bands, and of the least band, on one thread and on three.
      for (const size_t budget : {size_t{1} << 20, size_t{row} * 50, size_t{1}}) {
        for (threadpool::pool* side : {static_cast<threadpool::pool*>(nullptr), &pool}) {
          SCOPED_TRACE("budget " + std::to_string(budget) + (side ? ", 3 threads" : ", 1 thread"));
          BandStream stream(budget, 0);  // every page has work enough for bands
          RowSink sink(row);
          pagetest::Client client;
          const bool drawn = stream.Draw(&client, record, 0, m, w, h, gray, true, side, 3, sink);
          // A page in one band on one thread is drawn as the whole page is, outcome and all.
          const bool asWhole = !side && budget >= size_t{row} * kPx;
          if (whole.client.failure && !asWhole) {
            // A failure anywhere leaves the page to the drawing of the whole page, which tells it.
            EXPECT_FALSE(drawn);
            EXPECT_FALSE(client.failure);
            EXPECT_TRUE(client.events.empty());
            continue;
          }
          ASSERT_TRUE(drawn);
          EXPECT_EQ(sink.next, h);
          EXPECT_TRUE(sink.px == whole.px) << "pixels differ from the page drawn whole";
          ASSERT_EQ(client.failure.has_value(), whole.client.failure.has_value());
          if (whole.client.failure) {
            EXPECT_EQ(client.failure->code, whole.client.failure->code);
          }
          EXPECT_EQ(Distinct(client.events), Distinct(whole.client.events));
        }
      }
    }
  }
}

// A sink that turns its rows into another form (here B, G, R, X into B, G, R) gets them in that
// form, as far apart as it said, whether the page goes to it whole or in bands, on one thread or on
// several.
TEST(BandDrawingTest, ASinkTakesTheRowsItPrepared) {
  struct PackingSink final : BandSink {
    uint32_t PrepareRows(uint8_t* rows, uint32_t rowBytes, int32_t count) override {
      const uint32_t packed = 3 * static_cast<uint32_t>(kPx);
      for (int32_t y = 0; y < count; ++y)
        for (int32_t x = 0; x < kPx; ++x)
          std::copy_n(rows + static_cast<size_t>(y) * rowBytes + 4 * static_cast<size_t>(x), 3,
                      rows + static_cast<size_t>(y) * packed + 3 * static_cast<size_t>(x));
      return packed;
    }
    void TakeRows(int32_t y0, int32_t y1, const uint8_t* rows, uint32_t rowBytes) override {
      EXPECT_EQ(rowBytes, 3u * kPx);
      for (int32_t y = y0; y < y1; ++y)
        px.insert(px.end(), rows + static_cast<size_t>(y - y0) * rowBytes,
                  rows + static_cast<size_t>(y - y0) * rowBytes + 3 * kPx);
    }
    std::vector<uint8_t> px;
  };
  threadpool::pool pool(3);
  ThreadLocalStoreScope scope;
  const std::string pdf = Document("0 0 1 rg 0 0 40 20 re f 1 0 0 RG 2 w 3 3 34 34 re S", "<< >>");
  auto store = std::make_shared<store::Store>(data_io::MakeMemoryStore(std::string_view(pdf)));
  DocumentRecord record(store);
  const auto [m, w, h] = pagetest::PageAt(kScale);
  const std::unique_ptr<Drawn> whole = DrawIn(pdf, false, nullptr, 0);
  std::vector<uint8_t> packed;
  for (size_t i = 0; i < whole->px.size(); i += 4) packed.insert(packed.end(), &whole->px[i], &whole->px[i] + 3);
  for (const size_t budget : {size_t{1} << 20, size_t{1}}) {
    for (threadpool::pool* side : {static_cast<threadpool::pool*>(nullptr), &pool}) {
      SCOPED_TRACE("budget " + std::to_string(budget) + (side ? ", 3 threads" : ", 1 thread"));
      BandStream stream(budget, 0);
      PackingSink sink;
      pagetest::Client client;
      ASSERT_TRUE(stream.Draw(&client, record, 0, m, w, h, false, false, side, 3, sink));
      EXPECT_TRUE(sink.px == packed) << "rows differ from the page drawn whole";
    }
  }
}

// Side by side the calling thread writes the bands while the workers draw: a sink that fails on the
// first band ends the drawing with its failure, the bands waiting for buffers it never gave back
// stopping rather than waiting for ever, and the stream draws the next page.
TEST(BandDrawingTest, ASinkFailingSideBySideEndsTheDrawingAndTheStreamGoesOn) {
  threadpool::pool pool(3);
  ThreadLocalStoreScope scope;
  const std::string pdf = Document("0 0 1 rg 0 0 40 20 re f 1 0 0 RG 2 w 3 3 34 34 re S", "<< >>");
  auto store = std::make_shared<store::Store>(data_io::MakeMemoryStore(std::string_view(pdf)));
  DocumentRecord record(store);
  // 1600 x 1600 pixels: twelve bands of the least height side by side, twice the buffers.
  constexpr int kTallScale = 40;
  const float box[4] = {0, 0, pagetest::kSize, pagetest::kSize};
  int32_t w = 0, h = 0;
  const Matrix m = PageMatrix(box, 0, kTallScale, w, h);
  const uint32_t row = static_cast<uint32_t>(w) * 4;
  struct FailingSink final : BandSink {
    void TakeRows(int32_t, int32_t, const uint8_t*, uint32_t) override { throw std::runtime_error("disk full"); }
  } failing;
  // The least budget: as many bands as their least height allows.
  BandStream stream(1, 0);
  pagetest::Client client;
  EXPECT_THROW(stream.Draw(&client, record, 0, m, w, h, false, false, &pool, 3, failing), std::runtime_error);
  RowSink sink(row);
  ASSERT_TRUE(stream.Draw(&client, record, 0, m, w, h, false, false, &pool, 3, sink));
  EXPECT_EQ(sink.next, h);
  Drawn whole;
  whole.px.assign(static_cast<size_t>(row) * static_cast<size_t>(h), 255);
  DrawPageIntoPixels(&whole.client, record, 0, m, whole.px.data(), w, h, row, false);
  EXPECT_TRUE(sink.px == whole.px) << "pixels differ from the page drawn whole";
}

TEST(BandDrawingTest, ThePageAnnotationsReadOnceKeepTheirPlacesAndLeaveOutWhatIsNotDrawn) {
  ThreadLocalStoreScope scope;
  const std::string pdf =
      Document("", "<< >>",
               {"<< /Type /Annot /Subtype /Square /Rect [4 4 36 36] /AP << /N 5 0 R >> >>",
                "/Type /XObject /Subtype /Form /BBox [0 0 32 32] /Resources << >>\nstream\n0 0 1 1 re f",
                "<< /Type /Annot /Subtype /Square /F 2 /Rect [0 0 40 40] /AP << /N 5 0 R >> >>",
                "<< /Type /Annot /Subtype /Link /Rect [0 0 40 40] >>",
                "<< /Type /Annot /Subtype /Square /IRT 3 /Rect [0 0 40 40] /AP << /N 5 0 R >> >>"},
               "", "/Annots [6 0 R 4 0 R (text) 7 0 R 8 0 R]");
  auto store = std::make_shared<store::Store>(data_io::MakeMemoryStore(std::string_view(pdf)));
  DocumentRecord record(store);
  const auto places = [](const std::optional<ResolvedAnnotations>& resolved) {
    std::vector<int32_t> out;
    for (const auto& [index, annot] : *resolved) out.push_back(index);
    return out;
  };
  // Every dictionary where the viewer's own marks are drawn (a hidden field still has its highlight).
  const auto all = ResolvePageAnnotations(record, 0, true);
  ASSERT_TRUE(all);
  EXPECT_EQ(places(all), (std::vector<int32_t>{0, 1, 3, 4}));
  // Without them, the shown ones, and the one whose visibility is corrupt, for the drawing to skip.
  const auto shown = ResolvePageAnnotations(record, 0, false);
  ASSERT_TRUE(shown);
  EXPECT_EQ(places(shown), (std::vector<int32_t>{1, 4}));
  // A page without annotations has none; /Annots that is no array is left to the bands to report.
  const std::string none = Document("", "<< >>");
  const std::string broken = Document("", "<< >>", {}, "", "/Annots 7");
  for (const auto& [text, expected] : {std::pair{&none, true}, std::pair{&broken, false}}) {
    auto other = std::make_shared<store::Store>(data_io::MakeMemoryStore(std::string_view(*text)));
    DocumentRecord otherRecord(other);
    const auto resolved = ResolvePageAnnotations(otherRecord, 0, false);
    EXPECT_EQ(resolved.has_value(), expected);
    if (resolved) {
      EXPECT_TRUE(resolved->empty());
    }
  }
}

TEST(BandDrawingTest, APageOfLittleWorkIsDrawnInBandsOnTheCallingThreadWithoutStartingThePool) {
  // Many fills, on the page or in a form it names, or a large image make work enough for bands side
  // by side; a small image does not. A few dozen fills make work for fewer bands than there are
  // threads and spare buffers.
  std::string fills, someFills;
  for (int i = 0; i < 1600; ++i) fills += std::to_string(i % 37) + " " + std::to_string(i % 31) + " 3 2 re f ";
  for (int i = 0; i < 60; ++i) someFills += std::to_string(i % 37) + " " + std::to_string(i % 31) + " 3 2 re f ";
  const auto image = [](int side) {
    return "/Type /XObject /Subtype /Image /Width " + std::to_string(side) + " /Height " + std::to_string(side) +
           " /ColorSpace /DeviceGray /BitsPerComponent 1\nstream\n" +
           std::string(static_cast<size_t>((side + 7) / 8 * side), '\x35');
  };
  const std::vector<BandCase> small = Cases();
  struct WorkCase {
    BandCase page;
    bool banded;
  } cases[] = {
      {small[3], false},
      {small[4], false},
      {small[9], false},
      {small[2], false},
      {{"many fills", Document("0 0 1 rg " + fills, "<< >>")}, true},
      {{"some fills", Document("0 0 1 rg " + someFills, "<< >>")}, true},
      {{"a form of many fills",
        Document("0 1 0 rg /Fm Do", "<< /XObject << /Fm 4 0 R >> >>",
                 {"/Type /XObject /Subtype /Form /BBox [0 0 40 40] /Resources << >>\nstream\n" + fills})},
       true},
      {{"a large image", Document("q 38 0 0 38 1 1 cm /Im Do Q", "<< /XObject << /Im 4 0 R >> >>", {image(1024)})},
       true},
      {{"a small image", Document("q 38 0 0 38 1 1 cm /Im Do Q", "<< /XObject << /Im 4 0 R >> >>", {image(64)})},
       false},
  };
  const auto [m, w, h] = pagetest::PageAt(kScale);
  for (const WorkCase& c : cases) {
    SCOPED_TRACE(c.page.name);
    ThreadLocalStoreScope scope;
    auto store = std::make_shared<store::Store>(data_io::MakeMemoryStore(std::string_view(c.page.pdf)));
    DocumentRecord record(store);
    const uint32_t row = kPx * 4;
    Drawn whole;
    whole.px.assign(static_cast<size_t>(row) * kPx, 255);
    DrawPageIntoPixels(&whole.client, record, 0, m, whole.px.data(), w, h, row, false);
    DrawAnnotationsIntoPixels(&whole.client, record, 0, m, whole.px.data(), w, h, row, false, false);

    threadpool::pool pool(0);
    BandStream stream;
    struct CountingSink final : BandSink {
      explicit CountingSink(uint32_t row) : rows(row) {}
      void TakeRows(int32_t y0, int32_t y1, const uint8_t* p, uint32_t rowBytes) override {
        ++calls;
        buffers.insert(p);
        rows.TakeRows(y0, y1, p, rowBytes);
      }
      RowSink rows;
      int calls = 0;
      std::set<const uint8_t*> buffers;
    } sink(row);
    pagetest::Client client;
    const bool drawn = stream.Draw(&client, record, 0, m, w, h, false, true, &pool, 4, sink);
    // A page whose drawing fails part-way is left to the caller to draw whole, which stops where
    // one thread stops: the bands below the failing one went on past that point.
    ASSERT_EQ(drawn, !whole.client.failure.has_value());
    EXPECT_EQ(pool.size(), c.banded ? 4u : 0u) << "pool workers";
    if (!drawn) {
      ASSERT_TRUE(stream.failure().has_value());
      EXPECT_EQ(stream.failure()->code, whole.client.failure->code);
      EXPECT_FALSE(client.failure.has_value());
      EXPECT_TRUE(client.events.empty());
      continue;
    }
    EXPECT_EQ(sink.rows.next, h);
    EXPECT_TRUE(sink.rows.px == whole.px) << "pixels differ from the page drawn whole";
    EXPECT_EQ(client.failure.has_value(), whole.client.failure.has_value());
    EXPECT_EQ(Distinct(client.events), Distinct(whole.client.events));
    // Either way the page goes in bands, never held whole; a page of little work takes one buffer.
    EXPECT_GT(sink.calls, 1) << "bands handed over";
    EXPECT_EQ(sink.buffers.size() > 1, c.banded) << sink.buffers.size() << " band buffers";
    // Side by side, the bands take turns at fewer buffers than they are: the page is never in
    // flight whole, however few bands its work would give.
    EXPECT_LT(sink.buffers.size(), static_cast<size_t>(sink.calls)) << sink.calls << " bands";
  }
}

TEST(BandDrawingTest, ALargePageSideBySideTakesBandsOfBoundedMemoryButNotThinOnes) {
  // A 40-point page at 100 pixels a point: 4000 x 4000 BGRX pixels, 64 MB, drawn on four threads.
  constexpr int kLargeScale = 100;
  constexpr int32_t kThreads = 4;
  ThreadLocalStoreScope scope;
  const std::string pdf = Document("0 0 1 rg 0 0 40 20 re f 1 0 0 RG 2 w 3 3 34 34 re S", "<< >>");
  auto store = std::make_shared<store::Store>(data_io::MakeMemoryStore(std::string_view(pdf)));
  DocumentRecord record(store);
  const auto [m, w, h] = pagetest::PageAt(kLargeScale);
  const uint32_t row = static_cast<uint32_t>(w) * 4;
  Drawn whole;
  whole.px.assign(static_cast<size_t>(row) * static_cast<size_t>(h), 255);
  DrawPageIntoPixels(&whole.client, record, 0, m, whole.px.data(), w, h, row, false);

  struct HeightsSink final : BandSink {
    explicit HeightsSink(uint32_t row) : rows(row) {}
    void TakeRows(int32_t y0, int32_t y1, const uint8_t* p, uint32_t rowBytes) override {
      heights.push_back(y1 - y0);
      buffers.insert(p);
      rows.TakeRows(y0, y1, p, rowBytes);
    }
    RowSink rows;
    std::vector<int32_t> heights;
    std::set<const uint8_t*> buffers;
  } sink(row);
  threadpool::pool pool(0);
  BandStream stream(BandStream::kBandBytes, 0);
  pagetest::Client client;
  ASSERT_TRUE(stream.Draw(&client, record, 0, m, w, h, false, false, &pool, kThreads, sink));
  EXPECT_EQ(sink.rows.next, h);
  EXPECT_TRUE(sink.rows.px == whole.px) << "pixels differ from the page drawn whole";
  ASSERT_FALSE(sink.heights.empty());
  const int32_t tallest = *std::max_element(sink.heights.begin(), sink.heights.end());
  // The buffers side by side hold about the side-by-side budget, not the page.
  const size_t buffers = static_cast<size_t>(kThreads * kBandsPerThread) * tallest * row;
  EXPECT_LE(buffers, BandStream::kSideBySideBandBytes + static_cast<size_t>(kThreads * kBandsPerThread) * row)
      << sink.heights.size() << " bands of up to " << tallest << " rows";
  // The bands of a round take turns at a buffer per thread and the spares.
  EXPECT_EQ(sink.buffers.size(), static_cast<size_t>(kThreads + kSpareBandBuffers));
  // Every band plays the whole list: none but the last is thinner than the least side by side.
  for (size_t i = 0; i + 1 < sink.heights.size(); ++i) EXPECT_GE(sink.heights[i], kMinSideBandRows) << "band " << i;
}

TEST(BandDrawingTest, BandsRunInTheTurnOfACallerInsideTheEngine) {
  // The caller keeps the engine lock while the bands draw; the bands' own engine locks (reading
  // the document's blocks) must neither wait for it nor let another engine thread in.
  threadpool::pool pool(4);
  const BandCase c = Cases()[1];
  const auto whole = DrawIn(c.pdf, false, nullptr, 0);
  EngineLock engine(&SharedApplicationContext());
  const auto banded = DrawIn(c.pdf, false, &pool, 8);
  EXPECT_TRUE(banded->px == whole->px);
  EXPECT_FALSE(banded->client.failure);
}

}  // namespace
}  // namespace velloria::pdf::render
