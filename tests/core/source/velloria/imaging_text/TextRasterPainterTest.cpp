/*
 * Draws runs of fake glyphs through TextRasterPainter and compares pixels, bounds and render
 * counts with values known from the glyph numbers. Most tests go through Paint, which builds a
 * painter on the transient heap and copies its coverage out before the heap is released. The fake
 * font counts its renders, so the tests can tell a cached bitmap from a new one, both in the
 * font's shared caches and in the private ones a DrawingGlyphCacheScope keeps for large glyphs.
 * The worker count is global state, so tests that change it do so through a WorkerCount object.
 * The last test repeats the serial and pooled comparison with an installed font.
 */
#include "velloria/imaging_text/TextRasterPainter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "FakeGlyphFont.h"
#include "PainterPixels.h"
#include "velloria/imaging_text/DrawingGlyphCaches.h"
#include "velloria/imaging_text/GlyphJobs.h"
#include "velloria/io/DataStore.h"
#include "velloria/runtime/Error.h"
#include "testkit/EngineError.h"

namespace velloria::imaging_model {
namespace {

using testing::Coverage;
using testing::FakeGlyphFont;

const DeviceRegion kRegion = DeviceRegion::FromRect(IntRect{0, 0, 64, 32});
const Matrix kIdentity{};

// Restores the glyph worker count a test changed.
class WorkerCount {
 public:
  // The old count is read in the initializer list, before the body replaces it. The destructor
  // then puts it back even when an ASSERT returns early or an exception leaves the test.
  explicit WorkerCount(size_t n) : saved_(GlyphWorkerCount()) { SetGlyphWorkerCount(n); }
  ~WorkerCount() { SetGlyphWorkerCount(saved_); }

 private:
  size_t saved_;
};

// The text matrix places the glyph origins, while the cache matrix is the one the tests vary to
// change the glyph size. The optional outputs are read right after construction, so rendered
// counts what the constructor had to render.
std::vector<uint8_t> Paint(const std::shared_ptr<const fonts::Font>& font, const std::vector<TextGlyph>& run,
                           const Matrix& text = kIdentity, const Matrix& cache = kIdentity,
                           const DeviceRegion& region = kRegion, size_t* rendered = nullptr,
                           IntRect* bounds = nullptr) {
  ThreadLocalStoreScope store;
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  auto* p = heap.New<TextRasterPainter>(heap, region, font, text, cache, run);
  if (rendered) *rendered = p->rendered_count();
  if (bounds) *bounds = p->bounds;
  return Coverage(*p, region.rect);
}

// Fits just images painted over a region 64 pixels wide that starts at 0, such as kRegion; other
// widths need their own indexing.
uint8_t At(const std::vector<uint8_t>& px, int32_t x, int32_t y) { return px[static_cast<size_t>(y * 64 + x)]; }

TEST(TextRasterPainterTest, OverlappingGlyphsCombineByBitwiseOr) {
  auto font = std::make_shared<FakeGlyphFont>(false);
  const std::vector<uint8_t> px = Paint(font, {{0x80, 2, 2}, {0x40, 4, 4}});
  EXPECT_EQ(At(px, 2, 2), 0x80);
  EXPECT_EQ(At(px, 4, 4), 0xC0);  // not saturated: 0x80 | 0x40
  EXPECT_EQ(At(px, 7, 7), 0x40);
  EXPECT_EQ(At(px, 8, 8), 0);
  EXPECT_EQ(At(px, 1, 2), 0);
}

// Glyph rows of every length up to two words and a half, overlapping by every amount: each pixel is
// the OR of the glyphs over it, whatever part of a row it falls in.
TEST(TextRasterPainterTest, RowsOfAnyLengthCombineByteForByte) {
  for (int32_t w = 1; w <= 20; ++w) {
    auto font = std::make_shared<FakeGlyphFont>(false, std::pair<int32_t, int32_t>{1, 1}, w, 2);
    // Shift 0 stacks the two glyphs exactly and shift w sets them side by side without overlap.
    // 0x81 and 0x42 share no bits, so an overlapped pixel reads 0xC3 and a lost glyph shows at
    // once. The furthest pixel is 3 + 20 + 20 = 43, inside the region.
    for (int32_t shift = 0; shift <= w; ++shift) {
      const std::vector<uint8_t> px = Paint(font, {{0x81, 3, 5}, {0x42, static_cast<float>(3 + shift), 5}});
      for (int32_t x = 0; x < 64; ++x) {
        const uint8_t a = x >= 3 && x < 3 + w ? 0x81 : 0, b = x >= 3 + shift && x < 3 + shift + w ? 0x42 : 0;
        ASSERT_EQ(At(px, x, 6), a | b) << "width " << w << " shift " << shift << " x " << x;
      }
    }
  }
}

// The bounds must be those of the one visible 4 x 4 glyph, 10 to 14 on both axes, and not stretch
// towards the two that miss the region.
TEST(TextRasterPainterTest, GlyphsOutsideTheRegionAddNothing) {
  auto font = std::make_shared<FakeGlyphFont>(false);
  IntRect bounds;
  const std::vector<uint8_t> px = Paint(font, {{9, 10, 10}, {9, 500, 10}, {9, -50, -50}}, kIdentity, kIdentity,
                                        kRegion, nullptr, &bounds);
  EXPECT_EQ(bounds.x0, 10);
  EXPECT_EQ(bounds.y0, 10);
  EXPECT_EQ(bounds.x1, 14);
  EXPECT_EQ(bounds.y1, 14);
  EXPECT_EQ(At(px, 10, 10), 9);
}

TEST(TextRasterPainterTest, TextMatrixPlacesOriginsOnThePhaseGrid) {
  // Four phases along x: origin 10.9 snaps to pixel 11 phase 0, 20.6 to pixel 20 phase 2.
  auto font = std::make_shared<FakeGlyphFont>(false, std::pair<int32_t, int32_t>{4, 1});
  // Moves 10.4 to 10.9 and 20.1 to 20.6, and row 2 to row 3. Without the translation 10.4 would
  // land on pixel 10, so the checks also show that the matrix is applied before the snapping.
  const Matrix shift{1, 0, 0, 1, 0.5f, 1.0f};
  const std::vector<uint8_t> px = Paint(font, {{5, 10.4f, 2}, {6, 20.1f, 2}}, shift);
  EXPECT_EQ(At(px, 10, 3), 0);
  EXPECT_EQ(At(px, 11, 3), 5);
  EXPECT_EQ(At(px, 20, 3), 6);
  EXPECT_EQ(At(px, 19, 3), 0);
}

TEST(TextRasterPainterTest, SecondDrawIsServedFromTheCache) {
  auto font = std::make_shared<FakeGlyphFont>(true);
  std::vector<TextGlyph> run;
  for (uint32_t g = 1; g <= 10; ++g) run.push_back({g, static_cast<float>(g * 5), 3});
  run.push_back({3, 15, 3});  // the same key twice renders once
  size_t first = 0, second = 0;
  const auto a = Paint(font, run, kIdentity, kIdentity, kRegion, &first);
  // The font's counter runs on across draws, so its value is saved here to show that the second
  // draw adds nothing.
  const int renders = font->renders.load();
  const auto b = Paint(font, run, kIdentity, kIdentity, kRegion, &second);
  EXPECT_EQ(first, 10u);
  EXPECT_EQ(renders, 10);
  EXPECT_EQ(second, 0u);
  EXPECT_EQ(font->renders.load(), renders);
  EXPECT_EQ(a, b);
  EXPECT_EQ(font->bitmap_cache_count(), 1u);
}

TEST(TextRasterPainterTest, FourMissingGlyphsGoToThePoolThreeDoNot) {
  WorkerCount workers(3);
  struct Case {
    bool parallel;
    uint32_t glyphs;
    size_t pooled;  // calls that go to the pool
  };
  const Case cases[] = {{true, 3, 0}, {true, 4, 1}, {false, 8, 0}};
  for (const Case& c : cases) {
    // A new font per case starts with no cached bitmaps, so all its glyphs are missing and their
    // number decides whether the pool is used.
    auto font = std::make_shared<FakeGlyphFont>(c.parallel);
    std::vector<TextGlyph> run;
    for (uint32_t g = 1; g <= c.glyphs; ++g) run.push_back({g, static_cast<float>(g * 5), 3});
    // The pool counter is never reset here, so only the difference across the draw means anything.
    const size_t before = PooledGlyphRunCount();
    Paint(font, run);
    EXPECT_EQ(PooledGlyphRunCount() - before, c.pooled) << c.glyphs << " parallel " << c.parallel;
    EXPECT_EQ(font->renders.load(), static_cast<int>(c.glyphs));
  }
}

TEST(TextRasterPainterTest, AFailingGlyphFailsThePainterAfterTheOthersRendered) {
  for (size_t workers : {size_t{0}, size_t{2}}) {
    WorkerCount count(workers);
    auto font = std::make_shared<FakeGlyphFont>(true);
    // The failing glyph sits in the middle, so glyphs 4 and 5 show that work goes on after the
    // error. The fake font counts a render before it throws, hence 5 and not 4.
    std::vector<TextGlyph> run{{1, 0, 0}, {2, 5, 0}, {testing::kFailingGlyph, 10, 0}, {4, 15, 0}, {5, 20, 0}};
    EXPECT_EQ(mira::testkit::ErrorCode([&] { Paint(font, run); }), kVellorRuntimeCorruptDataErr);
    EXPECT_EQ(font->renders.load(), 5) << workers;
  }
}

TEST(TextRasterPainterTest, LargeGlyphsUseAPrivateCache) {
  auto font = std::make_shared<FakeGlyphFont>(false);
  // Only the cache matrix differs between the two draws: at 300 the font's shared map stays empty,
  // at 12 it gains a cache.
  const Matrix big{300, 0, 0, 300, 0, 0}, small{12, 0, 0, 12, 0, 0};
  Paint(font, {{1, 2, 2}}, kIdentity, big);
  EXPECT_EQ(font->bitmap_cache_count(), 0u);
  Paint(font, {{1, 2, 2}}, kIdentity, small);
  EXPECT_EQ(font->bitmap_cache_count(), 1u);
}

// Painters of one drawing (or, without `drawing`, painters each on their own) whose font is large
// on the device: how many glyphs each had to render, and its pixels against those of a painter
// with a fresh cache.
TEST(TextRasterPainterTest, LargeGlyphsAreRenderedOncePerDrawing) {
  const Matrix big{300, 0, 0, 300, 0, 0};
  const DeviceRegion top = DeviceRegion::FromRect(IntRect{0, 0, 64, 16});
  // One painter's run, the number of glyphs it is expected to render and the region it draws into.
  struct Show {
    std::vector<TextGlyph> run;
    size_t rendered;
    DeviceRegion region = kRegion;
  };
  struct Case {
    const char* name;
    std::vector<Show> shows;
    bool drawing = true;
  };
  // Glyphs are 4 pixels wide, so one at x = 63 is cut by the region's edge at 64. Its clip is
  // stored relative to its origin, so moving it from row 10 to row 20 makes a different key and a
  // second render. The glyph at 50.5 has one phase per axis and so reuses the whole bitmap. In the
  // region case the glyph ends at row 14, inside both regions, yet the first draw into the smaller
  // one is still expected to render.
  const Case cases[] = {
      {"the same glyph at the same place", {{{{7, 10, 10}}, 1}, {{{7, 10, 10}}, 0}}},
      {"the same glyph elsewhere", {{{{7, 10, 10}}, 1}, {{{7, 30, 20}}, 0}, {{{7, 50.5f, 3}}, 0}}},
      {"the same glyph thrice in one run", {{{{7, 10, 10}, {7, 20, 10}, {7, 30, 10}}, 1}}},
      {"another glyph", {{{{7, 10, 10}}, 1}, {{{8, 10, 10}}, 1}, {{{8, 40, 10}, {7, 20, 20}}, 0}}},
      // A bitmap cut by the clip is only its own key's: the glyph whole elsewhere is rendered.
      {"cut by the region's edge first", {{{{7, 63, 10}}, 1}, {{{7, 10, 10}}, 1}, {{{7, 40, 10}}, 0}}},
      {"whole first, then cut", {{{{7, 10, 10}}, 1}, {{{7, 63, 10}}, 1}, {{{7, 63, 20}}, 1}}},
      {"cut and whole in one run", {{{{7, 63, 10}, {7, 10, 10}, {7, 20, 3}}, 2}, {{{7, 30, 20}}, 0}}},
      {"another region", {{{{7, 10, 10}}, 1}, {{{7, 10, 10}}, 1, top}, {{{7, 30, 5}}, 0, top}}},
      {"painters outside a drawing", {{{{7, 10, 10}}, 1}, {{{7, 10, 10}}, 1}}, false},
  };
  for (const Case& c : cases) {
    // Each show drawn alone, from a cache of its own.
    std::vector<std::vector<uint8_t>> fresh;
    // The reference images are made before the drawing scope opens and with a font each, so no
    // bitmap can carry over into them.
    for (const Show& show : c.shows)
      fresh.push_back(Paint(std::make_shared<FakeGlyphFont>(false), show.run, kIdentity, big, show.region));
    auto font = std::make_shared<FakeGlyphFont>(false);
    // The optional opens the scope only for cases that want it, and closes it at the end of each
    // case, before the font declared above it is released.
    std::optional<DrawingGlyphCacheScope> drawing;
    if (c.drawing) drawing.emplace();
    for (size_t i = 0; i < c.shows.size(); ++i) {
      const Show& show = c.shows[i];
      size_t rendered = 0;
      const auto px = Paint(font, show.run, kIdentity, big, show.region, &rendered);
      EXPECT_EQ(rendered, show.rendered) << c.name << ", show " << i;
      EXPECT_EQ(px, fresh[i]) << c.name << ", show " << i;
    }
    EXPECT_EQ(font->bitmap_cache_count(), 0u) << c.name;  // nothing went to the font's shared map
  }
}

// A drawing keeps at most kDrawingGlyphCacheBytes of bitmaps and kDrawingGlyphCacheCount caches
// between painters; a painter whose cache the drawing let go still draws from it.
TEST(TextRasterPainterTest, ADrawingsPrivateCachesStayWithinTheirBounds) {
  auto font = std::make_shared<FakeGlyphFont>(false, std::pair<int32_t, int32_t>{1, 1}, 1024, 1024);  // 1 MiB
  const DeviceRegion region = DeviceRegion::FromRect(IntRect{0, 0, 1100, 1100});
  DrawingGlyphCacheScope drawing;
  DrawingGlyphCaches* caches = DrawingGlyphCaches::Current();
  ASSERT_NE(caches, nullptr);
  {
    DrawingGlyphCacheScope nested;  // a drawing inside the drawing keeps the outer one's caches
    EXPECT_EQ(DrawingGlyphCaches::Current(), caches);
  }
  EXPECT_EQ(DrawingGlyphCaches::Current(), caches);
  ThreadLocalStoreScope store;
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  const std::vector<TextGlyph> first{{1, 10, 10}};
  // Made first, so its cache is the oldest when the loop below fills the drawing's limits. The
  // heap mark above keeps the painter itself alive until the end of the test.
  auto* kept = heap.New<TextRasterPainter>(heap, region, font, kIdentity, Matrix{2000, 0, 0, 2000, 0, 0}, first);
  size_t most = 0;
  // Glyphs 2 to 19 share the matrix of the kept painter, which pushes on the byte limit. Glyphs 20
  // to 39 use sizes 2020 to 2039, a new cache each, which pushes on the count limit.
  for (uint32_t g = 2; g < 40; ++g) {
    // Glyphs of one cache, then one cache each.
    const float size = g < 20 ? 2000.0f : 2000.0f + static_cast<float>(g);
    const std::vector<TextGlyph> run{{g, 10, 10}};
    heap.New<TextRasterPainter>(heap, region, font, kIdentity, Matrix{size, 0, 0, size, 0, 0}, run);
    most = std::max(most, caches->bytes());
    EXPECT_LE(caches->count(), kDrawingGlyphCacheCount);
  }
  EXPECT_LE(most, kDrawingGlyphCacheBytes);
  // Guards the upper bound against passing for nothing: if the drawing kept no bitmaps, the peak
  // would be 0 and still within the limit.
  EXPECT_GT(most, kDrawingGlyphCacheBytes / 2);
  EXPECT_EQ(font->bitmap_cache_count(), 0u);
  // Exactly the 1024 x 1024 block of glyph 1 placed at (10, 10), so every byte must be 1.
  const IntRect probe{10, 10, 1034, 1034};
  const std::vector<uint8_t> px = Coverage(*kept, probe);
  EXPECT_EQ(px, std::vector<uint8_t>(px.size(), 1));
}

TEST(TextRasterPainterTest, EmptyGlyphsAndEmptyRunsPaintNothing) {
  auto font = std::make_shared<FakeGlyphFont>(false);
  // Starts out non-empty, so Empty() below holds only if the painter reported empty bounds itself.
  IntRect bounds{1, 1, 2, 2};
  const auto px = Paint(font, {{0, 5, 5}}, kIdentity, kIdentity, kRegion, nullptr, &bounds);
  EXPECT_TRUE(bounds.Empty());
  EXPECT_EQ(px, std::vector<uint8_t>(px.size(), 0));
  const auto none = Paint(font, {});
  EXPECT_EQ(none, std::vector<uint8_t>(none.size(), 0));
}

// A real CFF program drawn with a pool of 1 and of N workers and on the calling thread: the same
// bytes every time (each draw starts from an empty cache).
TEST(TextRasterPainterTest, PooledRenderingIsByteIdenticalToSerial) {
  const char* file = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
  if (access(file, R_OK) != 0) GTEST_SKIP() << file << " not installed";
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(file, "rb")) {
    int ch;
    while ((ch = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(ch));
    std::fclose(f);
  }
  const DeviceRegion region = DeviceRegion::FromRect(IntRect{0, 0, 640, 200});
  std::vector<TextGlyph> run;
  // 7 and 200 have no common factor, so the 120 glyph numbers are all different. They fill three
  // rows of 40, the last origin in a row at about x = 601, and the fractional step of 15.3 spreads
  // the origins over different subpixel positions.
  for (uint32_t i = 0; i < 120; ++i)
    run.push_back({1 + (i * 7) % 200, 4.37f + static_cast<float>(i % 40) * 15.3f, 20.0f + static_cast<float>(i / 40) * 30});
  // The negative vertical scale turns the font's upward y axis into the device's downward one.
  const Matrix cache{11.5f, 0, 0, -11.5f, 0, 0};
  std::vector<std::vector<uint8_t>> images;
  // Zero workers comes first, so images[0] is the serial result the other two are compared with.
  for (size_t workers : {size_t{0}, size_t{1}, size_t{4}}) {
    WorkerCount count(workers);
    std::shared_ptr<fonts::Font> font;
    fonts::CreateFontProgram(font, fonts::DetectFontProgramKind(data_io::MakeMemoryStore(bytes)),
                             data_io::MakeMemoryStore(bytes), false);
    ASSERT_TRUE(font);
    const size_t before = PooledGlyphRunCount();
    images.push_back(Paint(font, run, kIdentity, cache, region));
    // Shows that the pool really took part; otherwise equal images could just mean that each draw
    // ran serially. A font that doesn't allow parallel rendering is exempt.
    if (workers > 0 && font->AllowsParallelRasterization()) {
      EXPECT_GT(PooledGlyphRunCount(), before);
    }
  }
  // Three blank images would also be equal, so the serial one must hold a fair amount of ink.
  size_t inked = 0;
  for (uint8_t v : images[0]) inked += v != 0;
  EXPECT_GT(inked, 2000u);
  EXPECT_EQ(images[0], images[1]);
  EXPECT_EQ(images[0], images[2]);
}

}  // namespace
}  // namespace velloria::imaging_model
