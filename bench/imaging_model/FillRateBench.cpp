// Fill rate of the super-sampling path painter against FreeType's gray rasterizer on the same
// outlines, reported side by side and as a ratio (ours / FreeType's pixels per second) in one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <cmath>
#include <vector>

#include "FreeTypeOutlines.h"
#include "PaintHelpers.h"
#include "velloria/imaging_model/SuperSamplingBezierRasterPainter.h"

namespace vim = velloria::imaging_model;

namespace {

const char* kFont = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

struct Shape {
  vim::testing::GlyphImage glyph;  // path, size
  FT_Outline* outline = nullptr;   // FreeType's copy of the same outline
};

// Builds FreeType outlines from our paths so that both rasterizers get the very same curves.
class OutlineStore {
 public:
  explicit OutlineStore(FT_Library lib) : lib_(lib) {}
  ~OutlineStore() {
    for (FT_Outline& o : outlines_) FT_Outline_Done(lib_, &o);
  }
  FT_Outline* Make(const std::vector<vim::PathPoint>& path, int height) {
    int points = 0, contours = 0;
    for (const auto& p : path) {
      if (p.kind != vim::kPathClose) ++points;
      if (p.kind == vim::kPathMove) ++contours;
    }
    outlines_.emplace_back();
    FT_Outline& o = outlines_.back();
    FT_Outline_New(lib_, static_cast<FT_UInt>(points), contours, &o);
    int n = 0, c = 0;
    for (size_t i = 0; i < path.size(); ++i) {
      const auto& p = path[i];
      if (p.kind == vim::kPathClose) continue;
      if (p.kind == vim::kPathMove && n > 0) o.contours[c++] = static_cast<short>(n - 1);
      o.points[n].x = static_cast<FT_Pos>(std::lround(p.x * 64));
      o.points[n].y = static_cast<FT_Pos>(std::lround((height - p.y) * 64));
      // Within a cubic the first two points are controls.
      bool control = false;
      if (p.kind == vim::kPathCubic) {
        size_t k = i;
        int idx = 0;
        while (k > 0 && path[k - 1].kind == vim::kPathCubic) --k;
        idx = static_cast<int>((i - k) % 3);
        control = idx != 2;
      }
      o.tags[n] = control ? FT_CURVE_TAG_CUBIC : FT_CURVE_TAG_ON;
      ++n;
    }
    if (n > 0) o.contours[c++] = static_cast<short>(n - 1);
    o.n_points = static_cast<short>(n);
    o.n_contours = static_cast<short>(c);
    return &o;
  }

 private:
  FT_Library lib_;
  std::deque<FT_Outline> outlines_;  // stable addresses
};

void RenderFreeType(FT_Library lib, FT_Outline* o, int w, int h, std::vector<uint8_t>& buf) {
  buf.assign(static_cast<size_t>(w * h), 0);
  FT_Bitmap bm;
  std::memset(&bm, 0, sizeof bm);
  bm.rows = static_cast<unsigned>(h);
  bm.width = static_cast<unsigned>(w);
  bm.pitch = w;
  bm.buffer = buf.data();
  bm.num_grays = 256;
  bm.pixel_mode = FT_PIXEL_MODE_GRAY;
  FT_Raster_Params params{};
  params.target = &bm;
  params.flags = FT_RASTER_FLAG_AA;
  FT_Outline_Render(lib, o, &params);
}

template <class Painter>
void RenderOurs(const vim::testing::GlyphImage& g, velloria::TransientHeap& heap) {
  velloria::TransientHeapMark scope(heap);
  const vim::IntRect rect{0, 0, g.width, g.height};
  Painter painter(heap, nullptr, vim::DeviceRegion::FromRect(rect),
                                     vim::PathRange(g.path.data(), g.path.size()), vim::Matrix{}, nullptr, false);
  vim::Raster* r = vim::Raster::Create(heap, heap, rect, vim::testing::CoverageLayout());
  vim::BlitPainter(vim::DeviceRegion::FromRect(rect), r->stored, nullptr, painter, heap);
  benchmark::DoNotOptimize(r->storage);
}

// Runs both rasterizers over the same shapes, alternating, and reports both rates and the ratio.
template <class Painter>
void RunPair(benchmark::State& state, const std::vector<Shape>& shapes, FT_Library lib) {
  velloria::TransientHeap heap(1 << 16, 1 << 14);
  std::vector<uint8_t> buf;
  double ours = 0, theirs = 0;
  int64_t pixels = 0;
  for (const Shape& s : shapes) pixels += static_cast<int64_t>(s.glyph.width) * s.glyph.height;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (const Shape& s : shapes) RenderOurs<Painter>(s.glyph, heap);
    auto t1 = std::chrono::steady_clock::now();
    for (const Shape& s : shapes) {
      RenderFreeType(lib, s.outline, s.glyph.width, s.glyph.height, buf);
      benchmark::DoNotOptimize(buf.data());
    }
    auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
  }
  const double px = static_cast<double>(pixels) * static_cast<double>(state.iterations());
  state.counters["ours_px_per_s"] = px / ours;
  state.counters["freetype_px_per_s"] = px / theirs;
  state.counters["ratio_ours_over_freetype"] = theirs / ours;
}

// A disc of radius 500 in a 1024 x 1024 region: the 4-sub-sample fill painter (what page fills
// use) and the 16-sub-sample text painter.
template <class Painter>
void BM_LargeShape(benchmark::State& state) {
  FT_Library lib;
  FT_Init_FreeType(&lib);
  {
    OutlineStore store(lib);
    std::vector<Shape> shapes(1);
    auto& g = shapes[0].glyph;
    g.width = g.height = 1024;
    const float c = 512, r = 500, k = 0.5522847f * r;
    using P = vim::PathPoint;
    g.path = {P{c + r, c, 0},     P{c + r, c + k, 2}, P{c + k, c + r, 2}, P{c, c + r, 2}, P{c - k, c + r, 2},
              P{c - r, c + k, 2}, P{c - r, c, 2},     P{c - r, c - k, 2}, P{c - k, c - r, 2}, P{c, c - r, 2},
              P{c + k, c - r, 2}, P{c + r, c - k, 2}, P{c + r, c, 2},     P{0, 0, 3}};
    shapes[0].outline = store.Make(g.path, g.height);
    RunPair<Painter>(state, shapes, lib);
  }
  FT_Done_FreeType(lib);
}
BENCHMARK_TEMPLATE(BM_LargeShape, vim::FillPathRasterPainter)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_LargeShape, vim::TextPathRasterPainter)->Unit(benchmark::kMillisecond);

// Up to 500 glyphs of Liberation Sans at the given size, each into its own small raster, through
// the 16-sub-sample painter that glyph rasterization uses.
void BM_ManyGlyphs(benchmark::State& state) {
  vim::testing::FreeTypeFont font(kFont);
  if (!font.ok()) {
    state.SkipWithError("font not installed");
    return;
  }
  OutlineStore store(font.lib());
  std::vector<Shape> shapes;
  for (uint32_t gid = 1; gid < std::min<uint32_t>(font.glyph_count(), 600) && shapes.size() < 500; ++gid) {
    Shape s;
    if (!font.Load(gid, static_cast<int>(state.range(0)), s.glyph, false)) continue;
    shapes.push_back(std::move(s));
  }
  for (Shape& s : shapes) s.outline = store.Make(s.glyph.path, s.glyph.height);
  RunPair<vim::TextPathRasterPainter>(state, shapes, font.lib());
}
BENCHMARK(BM_ManyGlyphs)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond);

}  // namespace
