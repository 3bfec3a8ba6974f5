/*
 * Feeds hand-made vertices and patches to the Gouraud and tensor-patch shading samplers and checks
 * the pixels, counters and error codes that result. The table streams hand out one entry per read
 * and then report the end, with 255 for vertices and 0 for patches. A painter or sampler is built
 * on a test heap from a stream and its shading parameters, then rendered over a rectangle when
 * pixels matter. Reading uses a stream up, so a new one is built for each case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstdlib>
#include <limits>
#include <vector>

#include "ShadeTestHelpers.h"
#include "velloria/imaging_model/GouraudPolygonSampler.h"
#include "velloria/imaging_model/TensorPatchSampler.h"
#include "velloria/runtime/Error.h"
#include "testkit/EngineError.h"

namespace velloria::imaging_model {
namespace {

using testing::IdentityConverter;
using testing::Image;
using testing::Render;
using testing::ShadeSetup;

struct V {
  int32_t flag;
  float x, y;
  float r, g, b;
};

// Vertices from a table; `truncated` reports the end as data ending inside a vertex.
class TableVertexStream final : public GouraudVertexStream {
 public:
  TableVertexStream(std::vector<V> v, bool truncated = false) : v_(std::move(v)), truncated_(truncated) {}
  // The end is signalled by 255, a value apart from the flags 0 to 3 that the tables hold. `out`
  // is then left as it was, so the caller must look at the flag before using the vertex.
  int32_t ReadVertex(MeshVertex& out, int32_t) override {
    if (i_ >= v_.size()) return 255;
    const V& v = v_[i_++];
    out.x = v.x, out.y = v.y;
    out.color[0] = v.r, out.color[1] = v.g, out.color[2] = v.b;
    return v.flag;
  }
  // Turns true only after the last vertex has been handed out, so the answer means something only
  // once ReadVertex has returned 255.
  bool Truncated() const override { return truncated_ && i_ >= v_.size(); }

 private:
  std::vector<V> v_;
  size_t i_ = 0;
  bool truncated_;
};

SmoothShadeParams RgbParams(IdentityConverter& conv) {
  SmoothShadeParams p;
  p.components = 3;
  // The parameters keep a pointer, so the converter must outlive whatever is built from them.
  p.converter = &conv;
  return p;
}

using mira::testkit::ErrorCode;

TEST(GouraudShadingTest, TriangleColoursInterpolateAndOutsideStaysClear) {
  const float grey[3] = {0.5f, 0.5f, 0.5f};
  for (bool background : {false, true}) {
    TestHeap heap;
    IdentityConverter conv(3);
    SmoothShadeParams p = RgbParams(conv);
    if (background) p.background = grey, p.background_count = 3;
    TableVertexStream s({{0, 0, 0, 1, 0, 0}, {0, 40, 0, 0, 1, 0}, {0, 0, 40, 0, 0, 1}});
    const IntRect rect{0, 0, 50, 50};
    Image img = Render(heap, MakeGouraudShadingPainter(heap, ShadeSetup(rect), p, s, 3), rect);
    // The pixel centre is (5.5, 5.5), so green and blue each weigh 5.5 / 40 = 0.1375 and red the
    // remaining 0.725. Times 255 that gives about 185, 35 and 35.
    const testing::Px& in = img.at(5, 5);  // weights 0.725, 0.1375, 0.1375
    EXPECT_EQ(in.a, 255);
    EXPECT_NEAR(in.r, 184, 8);
    EXPECT_NEAR(in.g, 35, 8);
    EXPECT_NEAR(in.b, 35, 8);
    // Outside the triangle: 35.5 + 35.5 = 71 lies beyond the slanted edge x + y = 40.
    const testing::Px& out = img.at(35, 35);
    EXPECT_EQ(out.a, background ? 255 : 0);
    if (background) {
      // 0.5 * 255 = 127.5, of which the fraction is dropped.
      EXPECT_EQ(out.r, 127);
    }
  }
}

TEST(GouraudShadingTest, ThinTriangleStillPaintsItsRow) {
  TestHeap heap;
  IdentityConverter conv(3);
  // All three y values lie between 10.4 and 10.45, above the row's centre line at 10.5, so a test
  // of pixel centres alone would paint nothing. Row 10 must still appear, and its neighbours must
  // stay clear.
  TableVertexStream s({{0, 2, 10.4f, 1, 1, 1}, {0, 30, 10.42f, 1, 1, 1}, {0, 16, 10.45f, 1, 1, 1}});
  const IntRect rect{0, 0, 40, 20};
  Image img = Render(heap, MakeGouraudShadingPainter(heap, ShadeSetup(rect), RgbParams(conv), s, 3), rect);
  EXPECT_EQ(img.at(16, 10).a, 255);
  EXPECT_EQ(img.at(16, 9).a, 0);
  EXPECT_EQ(img.at(16, 11).a, 0);
}

TEST(GouraudShadingTest, FlagsAndEndsOfData) {
  const struct {
    const char* what;
    std::vector<int32_t> flags;
    bool truncated;
    int32_t code;  // -1: no error
  } cases[] = {
      {"complete triangles", {0, 0, 0, 1, 2}, false, -1},
      {"a first vertex flagged as a continuation starts a triangle", {1, 0, 0, 2}, false, -1},
      {"flag 3", {0, 0, 0, 3}, false, kVellorRuntimeCorruptDataErr},
      {"ends after a flag-0 vertex", {0, 0, 0, 0}, false, kVellorRuntimeCorruptDataErr},
      {"data ends inside a triangle", {0, 0, 0, 0, 0}, true, -1},
  };
  for (const auto& c : cases) {
    std::vector<V> v;
    // The positions only have to differ and span an area: the first three are (0, 0), (7, 11) and
    // (14, 2). The flags and the way the data ends decide the outcome.
    for (size_t i = 0; i < c.flags.size(); ++i)
      v.push_back({c.flags[i], static_cast<float>(i * 7 % 20), static_cast<float>(i * 11 % 20), 1, 0, 0});
    TestHeap heap;
    IdentityConverter conv(3);
    TableVertexStream s(v, c.truncated);
    // Nothing is rendered here, so an expected error has to come from building the painter, which
    // therefore reads the vertices at construction.
    EXPECT_EQ(ErrorCode([&] { MakeGouraudShadingPainter(heap, ShadeSetup({0, 0, 20, 20}), RgbParams(conv), s, 3); }),
              c.code)
        << c.what;
  }
}

// Patches from a table of tensor patches.
class TablePatchStream final : public TensorPatchStreamBase {
 public:
  explicit TablePatchStream(std::vector<TensorPatch> p) : p_(std::move(p)) {}
  int32_t ReadPatch(TensorPatch& out, int32_t n) override {
    if (i_ >= p_.size()) return 0;
    const TensorPatch& p = p_[i_++];
    std::copy(p.x, p.x + 16, out.x);
    std::copy(p.y, p.y + 16, out.y);
    // Colours are written through the pointers in `out`, so the caller must have aimed each of the
    // four at room for n floats before the call.
    for (int k = 0; k < 4; ++k) std::copy(p.c[k], p.c[k] + n, out.c[k]);
    return 1;
  }

 private:
  std::vector<TensorPatch> p_;
  size_t i_ = 0;
};

// Patches hold plain pointers to their corner colours. These arrays live as long as the program,
// so a copied patch never outlasts them.
float kRed[3] = {1, 0, 0}, kGreen[3] = {0, 1, 0}, kBlue[3] = {0, 0, 1}, kBlack[3] = {0, 0, 0};

// p(i, j) = (x(j), y(i)) over a grid, colours c0..c3.
TensorPatch GridPatch(const float (&xs)[4], const float (&ys)[4], float* c0, float* c1, float* c2, float* c3) {
  TensorPatch t;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) t.x[4 * i + j] = xs[j], t.y[4 * i + j] = ys[i];
  // The corners go round the patch: c0 at the first row and column, c1 at the end of the first
  // row, c2 diagonally opposite c0, and c3 at the start of the last row.
  t.c[0] = c0, t.c[1] = c1, t.c[2] = c2, t.c[3] = c3;
  return t;
}

// One RGB patch sampled over 60 x 60 pixels: the sampler and, with `render`, what it paints.
struct SampledPatch {
  // The body runs after the heap, converter, stream and rectangle have been initialised, which the
  // sampler needs. Without `render` the image stays empty and only the sampler's counters can be
  // checked.
  explicit SampledPatch(const TensorPatch& patch, bool render = true) : s({patch}) {
    sampler = heap.New<TensorPatchStreamSampler>(heap, ShadeSetup(rect), RgbParams(conv), s, 3);
    if (render) img = Render(heap, sampler->MakePixelPainter(), rect);
  }
  TestHeap heap;
  IdentityConverter conv{3};
  TablePatchStream s;
  const IntRect rect{0, 0, 60, 60};
  TensorPatchStreamSampler* sampler = nullptr;
  Image img;
};

TEST(TensorPatchShadingTest, BilinearQuadMatchesBilinearColours) {
  SampledPatch patch(GridPatch({0, 20, 40, 60}, {0, 20, 40, 60}, kRed, kGreen, kBlue, kBlack));
  const Image& img = patch.img;
  // A patch that does not fold covers no pixel twice, so no pass is needed to decide which part
  // wins.
  EXPECT_EQ(patch.sampler->priority_passes, 0u);
  for (int32_t x : {5, 30, 54}) {
    for (int32_t y : {5, 30, 54}) {
      const float u = (y + 0.5f) / 60, v = (x + 0.5f) / 60;  // u along y (rows), v along x (columns)
      float c[3];
      // At pixel (5, 5) both u and v are 5.5 / 60, about 0.092. Only the red corner adds red, with
      // weight 0.908 * 0.908 = 0.825, so about 210 is expected.
      for (int k = 0; k < 3; ++k)
        c[k] = v * (u * kBlue[k] + (1 - u) * kGreen[k]) + (1 - v) * (u * kBlack[k] + (1 - u) * kRed[k]);
      const testing::Px& p = img.at(x, y);
      EXPECT_EQ(p.a, 255);
      EXPECT_NEAR(p.r, 255 * c[0], 10) << x << "," << y;
      EXPECT_NEAR(p.g, 255 * c[1], 10) << x << "," << y;
      EXPECT_NEAR(p.b, 255 * c[2], 10) << x << "," << y;
    }
  }
}

TEST(TensorPatchShadingTest, FoldedPatchLetsTheLargerVWin) {
  // x(v) = 180 v (1 − v): the columns run out to x = 45 and back.
  SampledPatch patch(GridPatch({0, 60, 60, 0}, {0, 20, 40, 60}, kRed, kBlue, kBlue, kRed));
  const Image& img = patch.img;
  EXPECT_GE(patch.sampler->priority_passes, 1u);
  // Colour runs from red at v = 0 to blue at v = 1. The larger v gives blue near 0.87 * 255 = 221
  // and red near 33; the smaller one would swap them, so the limits below tell the two apart.
  const testing::Px& p = img.at(20, 30);  // v near 0.13 and 0.87: the latter is drawn
  EXPECT_EQ(p.a, 255);
  EXPECT_GT(p.b, 180);
  EXPECT_LT(p.r, 75);
}

TEST(TensorPatchShadingTest, OutsideHugeAndNonFinitePatchesEndQuickly) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* what;
    float xs[4], ys[4];
    bool draws;
  } cases[] = {
      {"outside the region", {500, 520, 540, 560}, {0, 20, 40, 60}, false},
      {"not finite", {0, inf, 40, 60}, {0, 20, 40, 60}, false},
      {"huge", {-3e37f, 1e30f, -1e30f, 3e37f}, {-3e37f, 0, 5, 3e37f}, true},
      {"near the float range's end", {-3.4e38f, 3.4e38f, -3.4e38f, 3.4e38f}, {-3.4e38f, 0, 5, 3.4e38f}, true},
  };
  for (const auto& c : cases) {
    const SampledPatch patch(GridPatch(c.xs, c.ys, kRed, kGreen, kBlue, kBlack), false);
    // The sampler has already cut the patch into pieces when its constructor returns, so the
    // counter can be read without painting.
    EXPECT_EQ(patch.sampler->pieces_drawn > 0, c.draws) << c.what;
    // Pieces outside the region are culled, however far outside they lie.
    EXPECT_LT(patch.sampler->pieces_drawn, 1000u) << c.what;
  }
}

TEST(TensorPatchShadingTest, CoonsFormOfABilinearPatchHasEvenInnerPoints) {
  CoonsPatch cp;
  // The twelve points run once round the edge of a 30 x 30 square from the origin, first along x.
  // The four inner points are not given and have to be derived from these.
  const float bx[12] = {0, 10, 20, 30, 30, 30, 30, 20, 10, 0, 0, 0};
  const float by[12] = {0, 0, 0, 0, 10, 20, 30, 30, 30, 30, 20, 10};
  std::copy(bx, bx + 12, cp.x);
  std::copy(by, by + 12, cp.y);
  TensorPatch tp;
  CoonsToTensor(cp, tp);
  // p(i, j) = (10 j, 10 i) for the inner points too.
  for (int i : {1, 2}) {
    for (int j : {1, 2}) {
      EXPECT_NEAR(tp.x[4 * i + j], 10 * j, 1e-4) << i << "," << j;
      EXPECT_NEAR(tp.y[4 * i + j], 10 * i, 1e-4) << i << "," << j;
    }
  }
}

}  // namespace
}  // namespace velloria::imaging_model
