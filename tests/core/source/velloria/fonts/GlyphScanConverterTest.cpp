// The glyph scan converter gives, byte for byte, the coverage the general 16 x 16 super-sampling
// painter gives for the same outline: glyphs of installed fonts of the three outline kinds at
// several sizes, sub-pixel phases, rotated and slanted matrices and clipped rectangles, and
// hand-made outlines with degenerate and overlapping contours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "FreeTypeOracle.h"
#include "testkit/InstalledFontFile.h"
#include "velloria/fonts/CFFBitmapCache.h"
#include "velloria/fonts/Font.h"
#include "velloria/fonts/GlyphScanConverter.h"
#include "velloria/imaging_model/SuperSamplingBezierRasterPainter.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::fonts {
namespace {

// The coverage of `path` under `m` over `rect` through the general painter, as the glyph caches
// took it before: empty runs 0, full runs 255, partial runs the painter's coverage bytes.
std::vector<uint8_t> ByPainter(const IntRect& rect, const Matrix& m, const GlyphPath& path) {
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  const int32_t w = rect.x1 - rect.x0;
  std::vector<uint8_t> out(static_cast<size_t>(w) * static_cast<size_t>(rect.y1 - rect.y0));
  imaging_model::TextPathRasterPainter painter(heap, nullptr, imaging_model::DeviceRegion::FromRect(rect),
                                               path.range(), m, nullptr, false);
  for (int32_t y = rect.y0; y < rect.y1; ++y) {
    uint8_t* row = out.data() + static_cast<size_t>(y - rect.y0) * w;
    painter.SetYImpl(y);
    for (int32_t x = rect.x0; x < rect.x1;) {
      const int32_t end = painter.SetXImpl(x, rect.x1);
      for (int32_t px = x; px < end; ++px) {
        const int32_t set = painter.current_set;
        if (set == 0) row[px - rect.x0] = 0;
        else if (set == 1) row[px - rect.x0] = 255;
        else {
          imaging_model::GenericRasterXWalker* walker = painter.plane_sets[set].shape;
          walker->SetRow(0);
          row[px - rect.x0] = *walker->Pixel(px);
        }
      }
      x = end;
    }
  }
  return out;
}

std::vector<uint8_t> ByConverter(const IntRect& rect, const Matrix& m, const GlyphPath& path) {
  TransientHeap& heap = CurrentTransientHeap();
  std::vector<uint8_t> out(static_cast<size_t>(rect.x1 - rect.x0) * static_cast<size_t>(rect.y1 - rect.y0), 7);
  ScanConvertGlyph(heap, rect, m, path, out.data());
  return out;
}

// The pixels the outline's points reach under m (the box the glyph caches allocate).
IntRect PointBox(const GlyphPath& path, const Matrix& m) {
  double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
  for (const imaging_model::PathPoint& p : path.points()) {
    if (p.kind == imaging_model::kPathClose) continue;
    const double x = double{m.a} * p.x + double{m.c} * p.y + m.e, y = double{m.b} * p.x + double{m.d} * p.y + m.f;
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  if (x0 > x1) return IntRect{};
  return IntRect{static_cast<int32_t>(std::floor(x0)), static_cast<int32_t>(std::floor(y0)),
                 static_cast<int32_t>(std::floor(x1)) + 1, static_cast<int32_t>(std::floor(y1)) + 1};
}

struct FontCase {
  const char* file;
  int32_t kind;
};

class GlyphScanConverterFontTest : public mira::testkit::InstalledFontFileTest<FontCase> {};

TEST_P(GlyphScanConverterFontTest, SameCoverageAsThePainter) {
  const std::string file = GetParam().file;
  ThreadLocalStoreScope store;
  const std::vector<uint8_t> bytes = testing::ReadFile(file);
  std::shared_ptr<Font> font;
  CreateFontProgram(font, GetParam().kind, testing::StoreOf(bytes), false);
  ASSERT_TRUE(font);
  const float* f = font->GetFontMatrix();
  // Device matrices: upright sizes (with the four quarter-pixel phases) up to the large glyphs of
  // high zoom, where edges span whole pixel rows, a rotated and a slanted one.
  struct Case {
    Matrix device;
    float phase;
  };
  std::vector<Case> cases;
  for (float px : {7.f, 10.f, 12.f, 17.f, 33.f, 75.f, 160.f, 340.f})
    for (float phase : {0.f, 0.25f, 0.5f, 0.75f}) cases.push_back({Matrix{px, 0, 0, -px, 0, 0}, phase});
  cases.push_back({Matrix{0, 14, 14, 0, 0, 0}, 0.25f});
  cases.push_back({Matrix{20, 3, 6, -19, 0, 0}, 0.f});
  cases.push_back({Matrix{150, 40, 25, -170, 0, 0}, 0.5f});
  int compared = 0;
  for (const Case& c : cases) {
    const Matrix& d = c.device;
    const Matrix g{f[0] * d.a + f[1] * d.c, f[0] * d.b + f[1] * d.d, f[2] * d.a + f[3] * d.c,
                   f[2] * d.b + f[3] * d.d, 0, 0};
    const uint32_t step = d.a > 30 ? 11 : 3;
    for (uint32_t glyph = 1; glyph < std::min<uint32_t>(font->GetGlyphCount(), 600); glyph += step) {
      GlyphPath path;
      Matrix r;
      font->GetGlyphOutline(path, r, glyph, g);
      r.e = c.phase;
      r.f = 0;
      IntRect rect = PointBox(path, r);
      if (rect.Empty()) continue;
      ASSERT_EQ(ByConverter(rect, r, path), ByPainter(rect, r, path))
          << file << " glyph " << glyph << " matrix " << d.a << "," << d.b << " phase " << c.phase;
      // A rectangle cutting through the glyph (explicit bounds): only its part is sampled.
      IntRect cut{rect.x0 + (rect.x1 - rect.x0) / 3, rect.y0 + 1, rect.x1 - 1, rect.y1 - (rect.y1 - rect.y0) / 3};
      if (!cut.Empty()) {
        ASSERT_EQ(ByConverter(cut, r, path), ByPainter(cut, r, path)) << file << " glyph " << glyph << " cut";
      }
      ++compared;
    }
  }
  EXPECT_GT(compared, 100);
}

INSTANTIATE_TEST_SUITE_P(
    Installed, GlyphScanConverterFontTest,
    ::testing::Values(FontCase{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", kFontProgramTrueType},
                      FontCase{"/usr/share/fonts/truetype/dejavu/DejaVuSans-BoldOblique.ttf", kFontProgramTrueType},
                      FontCase{"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", kFontProgramCFF},
                      FontCase{"/usr/share/fonts/opentype/urw-base35/C059-Italic.otf", kFontProgramCFF},
                      FontCase{"/usr/share/fonts/type1/urw-base35/URWBookman-Light.t1", kFontProgramType1}));

// Outlines a font rarely has: contours with no height or width, overlapping contours of either
// direction, a contour that only touches pixel boundaries, an open contour, and outlines beginning
// with a line or holding nothing.
TEST(GlyphScanConverterTest, DegenerateAndOverlappingOutlinesAsThePainter) {
  ThreadLocalStoreScope store;
  using imaging_model::kPathClose;
  using imaging_model::kPathCubic;
  using imaging_model::kPathLine;
  using imaging_model::kPathMove;
  struct P {
    float x, y;
    int32_t kind;
  };
  const std::vector<std::vector<P>> outlines = {
      {{1, 1, kPathMove}, {9, 1, kPathLine}, {9, 9, kPathLine}, {1, 9, kPathLine}, {0, 0, kPathClose}},
      {{1.3f, 2.2f, kPathMove}, {8.7f, 2.2f, kPathLine}, {0, 0, kPathClose}},              // no height
      {{4.5f, 0.5f, kPathMove}, {4.5f, 9.5f, kPathLine}, {0, 0, kPathClose}},              // no width
      {{2.01f, 3.0f, kPathMove}, {2.02f, 3.01f, kPathLine}, {2.0f, 3.02f, kPathLine}},     // a speck, open
      {{1, 1, kPathMove}, {7, 1, kPathLine}, {7, 7, kPathLine}, {1, 7, kPathLine},         // two squares,
       {3, 3, kPathMove}, {9, 3, kPathLine}, {9, 9, kPathLine}, {3, 9, kPathLine}},        // one winding
      {{1, 1, kPathMove}, {8, 1, kPathLine}, {8, 8, kPathLine}, {1, 8, kPathLine},         // a square with
       {3, 3, kPathMove}, {3, 6, kPathLine}, {6, 6, kPathLine}, {6, 3, kPathLine}},        // a hole
      {{0.5f, 5, kPathMove}, {0.5f, -3, kPathCubic}, {11, 14, kPathCubic}, {9.5f, 4, kPathCubic},
       {5, 9.7f, kPathLine}, {0, 0, kPathClose}},                                          // a looping curve
      {{1.0f, 1.5f, kPathMove}, {6.0f, 6.5f, kPathLine}, {1.0f, 6.5f, kPathLine},          // a bow tie
       {6.0f, 1.5f, kPathLine}, {0, 0, kPathClose}},
      {{2, 2, kPathLine}, {5, 5, kPathLine}},                                              // begins with a line
      {},
  };
  // The last matrix and rectangle blow the outlines up to where edges span many pixel rows.
  const IntRect rects[] = {{0, 0, 10, 10}, {2, 1, 7, 8}, {-3, -2, 13, 12}, {-4, -3, 300, 290}};
  const Matrix matrices[] = {Matrix{}, Matrix{1, 0, 0, -1, 0.3f, 10.6f}, Matrix{0.8f, 0.5f, -0.5f, 0.8f, 4, -1},
                             Matrix{31, 0, 0, 28.5f, 0.4f, 0.7f}};
  for (size_t i = 0; i < outlines.size(); ++i) {
    GlyphPath path;
    for (const P& p : outlines[i]) path.Add(p.x, p.y, p.kind);
    for (const IntRect& rect : rects)
      for (const Matrix& m : matrices)
        ASSERT_EQ(ByConverter(rect, m, path), ByPainter(rect, m, path)) << "outline " << i << " rect x0 " << rect.x0;
  }
}

// A glyph drawn at several phases is outlined (and, for TrueType, hinted) once per cache: every
// phase's bitmap equals the one rendered from a fresh outline, and a cache without phases keeps no
// outline.
TEST(GlyphScanConverterTest, PhasesShareOneOutline) {
  ThreadLocalStoreScope store;
  const std::pair<const char*, int32_t> files[] = {
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", kFontProgramTrueType},
      {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", kFontProgramCFF}};
  for (const auto& [file, kind] : files) {
    if (access(file, R_OK) != 0) continue;
    std::shared_ptr<Font> font;
    CreateFontProgram(font, kind, testing::StoreOf(testing::ReadFile(file)), false);
    ASSERT_TRUE(font);
    for (float px : {11.f, 40.f}) {
      const Matrix m{px, 0, 0, -px, 0, 0};
      auto cache = std::shared_ptr<BitmapCache>(font->CreateBitmapCache(m, false));
      auto* outlines = dynamic_cast<parsers::OutlineBitmapCache*>(cache.get());
      ASSERT_NE(outlines, nullptr);
      const int32_t phases = cache->raster_scale().first;
      BitmapStore fresh_store;
      for (uint32_t glyph = 3; glyph < 40; glyph += 3) {
        for (int32_t phase = phases - 1; phase >= 0; --phase) {
          const BitmapCacheKey key{glyph, phase, 0, {}};
          const Bitmap* kept = cache->GetOrRenderGlyph(key, font);
          const Bitmap* fresh = RenderOutlineGlyph(*font, m, cache->raster_scale(), outlines->default_bounds(), key,
                                                   fresh_store);
          ASSERT_EQ(kept->total_size, fresh->total_size) << file << " glyph " << glyph << " phase " << phase;
          EXPECT_EQ(std::memcmp(&kept->rect, &fresh->rect, sizeof(IntRect)), 0);
          EXPECT_EQ(std::memcmp(kept->coverage(), fresh->coverage(), kept->total_size - Bitmap::kHeaderSize), 0)
              << file << " glyph " << glyph << " phase " << phase;
        }
      }
      EXPECT_EQ(outlines->outline_count(), phases > 1 ? 13u : 0u) << file << " at " << px;
    }
  }
}

}  // namespace
}  // namespace velloria::fonts
