#include "velloria/pdf/render/TilingPattern.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "velloria/content/ContentRecord.h"
#include "velloria/gpu/GLChecks.h"
#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/gpu/gpuDrawState.h"
#include "velloria/gpu/gpuElements.h"
#include "velloria/gpu/gpuRaster.h"
#include "velloria/gpu/gpuRenderContext.h"
#include "velloria/gpu/gpuTexture2D.h"
#include "velloria/imaging_model/AcceleratedTransparencyGroup.h"
#include "velloria/content/PageDisplayList.h"
#include "velloria/imaging_model/FastPixelBufferRasterPainter.h"
#include "velloria/imaging_model/GouraudPolygonSampler.h"
#include "velloria/imaging_model/ParametricShadeSamplers.h"
#include "velloria/imaging_model/SmoothShadeSampler.h"
#include "velloria/imaging_model/TransparencyGroup.h"
#include "velloria/objectstore/Container.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/RenderConsumer.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::imaging_model {

// Supplies a tiling pattern's colour from a rendered tile: in sampler mode every device pixel is
// mapped into the tile and sampled bilinearly with wrap-around at the (possibly fractional)
// period, a period larger than the tile leaving a transparent gap; in direct mode the raster
// already covers the region pixel for pixel. An uncoloured pattern's coverage (the tile's alpha)
// is painted in its one colour. On the GPU the tile is a texture that the path program repeats.
class PatternTiler final : public RasterPainter {
 public:
  PatternTiler(TransientHeap& heap, const DeviceRegion& region, const Raster& tile, int32_t colours, bool sampler,
               const double (&to_tile)[6], double period_x, double period_y, const uint8_t* uncoloured)
      : tile_(&tile),
        m_(colours),
        sampler_(sampler),
        period_x_(period_x),
        period_y_(period_y),
        width_(tile.rect.x1 - tile.rect.x0),
        height_(tile.rect.y1 - tile.rect.y0) {
    std::copy(to_tile, to_tile + 6, t_);
    alpha_ = tile.alpha_ref.Address(tile.rect.x0, tile.rect.y0);
    texels_ = tile.color_ref.Address(tile.rect.x0, tile.rect.y0);
    row_stride_ = static_cast<ptrdiff_t>(tile.color_geo.row_stride);
    x_step_ = static_cast<ptrdiff_t>(tile.color_geo.x_step);
    channel_step_ = tile.color_geo.channel_step;
    if (tile.alpha_geo.row_stride != tile.color_geo.row_stride || tile.alpha_geo.x_step != tile.color_geo.x_step)
      ThrowRuntimeError(kVellorRuntimeUnsupportedErr, "pattern tile planes");
    if (uncoloured) {
      uncoloured_ = NewArray<uint8_t>(heap, static_cast<size_t>(colours));
      std::copy(uncoloured, uncoloured + colours, uncoloured_);
    }
    layout_ = ShadeColorLayout(colours, true, true);
    row_ = Raster::Create(heap, heap, IntRect{region.col0, region.rect.y0, region.col1, region.rect.y1}, layout_);
    lo_ = std::max(region.rect.x0, region.col0);
    hi_ = std::min(region.rect.x1, region.col1);
    shape_ = GenericRasterXWalker::FromPlane(row_->shape_ref);
    color_ = GenericRasterXWalker::FromPlane(row_->color_ref);
    zero_ = GenericRasterXWalker::FromPlane(ConstantZeroPlane());
    // An opaque tile repeating without gaps paints every pixel opaque: saying so lets compositing
    // take its opaque paths.
    if (sampler && period_x == width_ && period_y == height_) {
      bool opaque = true;
      for (int32_t y = tile.rect.y0; y < tile.rect.y1 && opaque; ++y)
        for (int32_t x = tile.rect.x0; x < tile.rect.x1 && opaque; ++x) opaque = *tile.alpha_ref.Address(x, y) == 255;
      full_shape = full_alpha = opaque ? 1 : 0;
    }
    sets_[0] = {&shape_, &shape_, &color_};
    sets_[1] = {&zero_, &zero_, &zero_};
    plane_sets = sets_;
    plane_set_count = 2;
  }

  // GPU: `texture` holds one period of the pattern (the cell's width by height in tile pixels,
  // `parameters`: cell width, cell height, horizontal and vertical step, in tile pixels);
  // `device_to_tile` maps device pixels into the tile.
  PatternTiler(gpu::gpuRenderContext* render_context, std::unique_ptr<gpu::gpuTexture2D> texture,
               const double (&device_to_tile)[6], const float (&parameters)[4])
      : m_(0), sampler_(false), period_x_(0), period_y_(0), width_(0), height_(0), render_context_(render_context),
        texture_(std::move(texture)) {
    std::copy(device_to_tile, device_to_tile + 6, t_);
    std::copy(parameters, parameters + 4, parameters_);
  }

  // Hands the texture to the paint for the path program's pattern mode, with the matrix from the
  // target raster's fragment coordinates into the tile.
  void CompositeColor(gpu::gpuDrawState*, gpu::gpuPaint* paint) override {
    if (!render_context_) RefuseOnGpu("CompositeColor - painter not drawn on the GPU");
    if (!texture_) RefuseOnGpu("PatternTiler - pattern texture used twice");
    if (!paint) return;
    gpu::gpuRasterStack* stack = render_context_->getTransparencyStack();
    const gpu::gpuRaster* top = stack ? stack->Top() : nullptr;
    if (!top) RefuseOnGpu("PatternTiler - no target raster");
    // A fragment at (fx, fy) is the device pixel (fx / scale + raster x, fy / scale + raster y).
    const double sx = 1.0 / render_context_->getScaleX(), sy = 1.0 / render_context_->getScaleY();
    const double ox = top->X(), oy = top->Y();
    double m[6] = {t_[0] * sx, t_[1] * sx, t_[2] * sy, t_[3] * sy, t_[0] * ox + t_[2] * oy + t_[4],
                   t_[1] * ox + t_[3] * oy + t_[5]};
    // The program folds positions into one period: whole periods taken off the offset keep its
    // single-precision arithmetic exact far from the pattern's origin.
    const double px = std::fabs(static_cast<double>(parameters_[2])), py = std::fabs(static_cast<double>(parameters_[3]));
    if (px > 0) m[4] -= px * std::floor(m[4] / px);
    if (py > 0) m[5] -= py * std::floor(m[5] / py);
    delete paint->patternTexture;
    paint->patternTexture = texture_.release();
    std::copy(parameters_, parameters_ + 4, paint->patternParameters);
    for (int k = 0; k < 6; ++k) paint->patternMatrix[k] = static_cast<float>(m[k]);
  }

  void SetYImpl(int32_t y) override { y_ = y; }
  void IncrementYImpl() override { ++y_; }
  int32_t SetXImpl(int32_t x0, int32_t x1) override {
    if (x0 < lo_ || x0 >= hi_) {
      current_set = 1;
      return x0 < lo_ ? std::min(x1, lo_) : x1;
    }
    x1 = std::min(x1, hi_);
    current_set = 0;
    ChargeTimeSlice(10000);
    const ptrdiff_t step = row_->color_geo.channel_step;
    const ptrdiff_t out_x = static_cast<ptrdiff_t>(row_->color_geo.x_step);
    uint8_t* c = row_->color_ref.Address(x0, row_->rect.y0);
    uint8_t* sh = row_->shape_ref.Address(x0, row_->rect.y0);
    if (!sampler_) {
      CopyRow(x0, x1, c, sh, out_x, step);
      return x1;
    }
    // The colour counts of the usual spaces get loops the compiler unrolls; the arithmetic is
    // the same for every count.
    switch (m_) {
      case 1: SampleRow<1>(x0, x1, c, sh, out_x, step); break;
      case 3: SampleRow<3>(x0, x1, c, sh, out_x, step); break;
      case 4: SampleRow<4>(x0, x1, c, sh, out_x, step); break;
      default: SampleRow<0>(x0, x1, c, sh, out_x, step); break;
    }
    return x1;
  }

 private:
  // Direct mode: the raster covers the region pixel for pixel, so each pixel is its texel's
  // alpha and its colour clamped to that alpha (the uncoloured colour scaled by it).
  void CopyRow(int32_t x0, int32_t x1, uint8_t* c, uint8_t* sh, ptrdiff_t out_x, ptrdiff_t step) const {
    const int32_t ty = y_ - tile_->rect.y0;
    for (int32_t x = x0; x < x1; ++x, c += out_x, sh += out_x) {
      const int32_t tx = x - tile_->rect.x0;
      uint8_t a = 0;
      const uint8_t* t = nullptr;
      if (tx >= 0 && ty >= 0 && tx < width_ && ty < height_) {
        const ptrdiff_t at = ty * row_stride_ + tx * x_step_;
        a = alpha_[at];
        t = texels_ + at;
      }
      *sh = a;
      for (int32_t k = 0; k < m_; ++k) {
        uint8_t v = 0;
        if (uncoloured_) {
          v = static_cast<uint8_t>(uncoloured_[k] * static_cast<float>(a) / 255.0f + 0.5f);
        } else if (a) {
          v = std::min(t[k * channel_step_], a);
        }
        c[k * step] = v;
      }
    }
  }

  // Sampler mode: each pixel centre stepped through the tile, sampled bilinearly.
  template <int M>
  void SampleRow(int32_t x0, int32_t x1, uint8_t* c, uint8_t* sh, ptrdiff_t out_x, ptrdiff_t step) const {
    const int32_t m = M ? M : m_;
    float acc[33];
    // Tile coordinates of the first pixel centre, then stepped along the row.
    double tx = t_[0] * (x0 + 0.5) + t_[2] * (y_ + 0.5) + t_[4];
    double ty = t_[1] * (x0 + 0.5) + t_[3] * (y_ + 0.5) + t_[5];
    Wrap(tx, period_x_);
    Wrap(ty, period_y_);
    for (int32_t x = x0; x < x1; ++x, c += out_x, sh += out_x) {
      Sample<M>(tx, ty, acc);
      tx += t_[0];
      ty += t_[1];
      Wrap(tx, period_x_);
      Wrap(ty, period_y_);
      const float a = std::min(std::max(acc[m], 0.0f), 255.0f);
      *sh = static_cast<uint8_t>(a + 0.5f);
      for (int32_t k = 0; k < m; ++k) {
        const float v = uncoloured_ ? uncoloured_[k] * a / 255.0f : std::min(std::max(acc[k], 0.0f), a);
        c[k * step] = static_cast<uint8_t>(v + 0.5f);
      }
    }
  }

  // Adds weight × texel (colours then alpha) to acc; texels outside the tile are transparent.
  template <int M>
  void Texel(int32_t tx, int32_t ty, float w, float* acc) const {
    if (tx < 0 || ty < 0 || tx >= width_ || ty >= height_ || w == 0) return;
    TexelAt<M>(ty * row_stride_ + tx * x_step_, w, acc);
  }
  template <int M>
  void TexelAt(ptrdiff_t at, float w, float* acc) const {
    const int32_t m = M ? M : m_;
    const uint8_t a = alpha_[at];
    if (!a || w == 0) return;
    const uint8_t* c = texels_ + at;
    for (int32_t k = 0; k < m; ++k) acc[k] += w * c[k * channel_step_];
    acc[m] += w * a;
  }

  // The texel index of sample column k (its centre folded into one period), or -1 in the gap.
  static int32_t Fold(int64_t k, double period, int32_t size) {
    if (k >= 0 && k < size) return static_cast<int32_t>(k);
    const double c = static_cast<double>(k) + 0.5;
    const double f = c - period * std::floor(c / period);
    const int32_t i = static_cast<int32_t>(f);
    return i >= 0 && i < size ? i : -1;
  }

  // Folds v into [0, p): one step of a period covers the usual case of coordinates stepped by
  // less than a period; anything else takes the division.
  static void Wrap(double& v, double p) {
    if (v >= p) {
      v -= p;
      if (v >= p) v -= p * std::floor(v / p);
    } else if (v < 0) {
      v += p;
      if (v < 0) v -= p * std::floor(v / p);
    }
  }

  // (tx, ty): tile coordinates already folded into one period.
  template <int M>
  void Sample(double tx, double ty, float* acc) const {
    const int32_t m = M ? M : m_;
    std::fill(acc, acc + m + 1, 0.0f);
    // Between the tile and the next period (a BBox narrower than the step) nothing is painted;
    // just before the next period the sample blends with the period's first texels.
    if (!(tx >= 0 && tx < period_x_) || !(ty >= 0 && ty < period_y_)) return;
    if (tx > width_ + 1.0) {
      if (tx < period_x_ - 1.0) return;
      tx -= period_x_;
    }
    if (ty > height_ + 1.0) {
      if (ty < period_y_ - 1.0) return;
      ty -= period_y_;
    }
    // Here -1.5 <= tx - 0.5 < width + 0.5 (likewise y): truncating after adding 2 floors.
    const double sx = tx - 0.5, sy = ty - 0.5;
    const int64_t kx = static_cast<int64_t>(sx + 2) - 2, ky = static_cast<int64_t>(sy + 2) - 2;
    const float fx = static_cast<float>(sx - static_cast<double>(kx)), fy = static_cast<float>(sy - static_cast<double>(ky));
    if (kx >= 0 && ky >= 0 && kx + 1 < width_ && ky + 1 < height_) {
      // All four texels inside the tile (the usual case): no folding, no bounds checks.
      const ptrdiff_t at = static_cast<ptrdiff_t>(ky) * row_stride_ + static_cast<ptrdiff_t>(kx) * x_step_;
      TexelAt<M>(at, (1 - fx) * (1 - fy), acc);
      TexelAt<M>(at + x_step_, fx * (1 - fy), acc);
      TexelAt<M>(at + row_stride_, (1 - fx) * fy, acc);
      TexelAt<M>(at + row_stride_ + x_step_, fx * fy, acc);
      return;
    }
    const int32_t xa = Fold(kx, period_x_, width_), xb = Fold(kx + 1, period_x_, width_);
    const int32_t ya = Fold(ky, period_y_, height_), yb = Fold(ky + 1, period_y_, height_);
    if (ya >= 0) {
      if (xa >= 0) Texel<M>(xa, ya, (1 - fx) * (1 - fy), acc);
      if (xb >= 0) Texel<M>(xb, ya, fx * (1 - fy), acc);
    }
    if (yb >= 0) {
      if (xa >= 0) Texel<M>(xa, yb, (1 - fx) * fy, acc);
      if (xb >= 0) Texel<M>(xb, yb, fx * fy, acc);
    }
  }

  const Raster* tile_ = nullptr;
  const uint8_t* alpha_ = nullptr;  // the tile's pixel (0, 0), alpha and colour channel 0
  const uint8_t* texels_ = nullptr;
  ptrdiff_t row_stride_ = 0, x_step_ = 0, channel_step_ = 0;
  int32_t m_;
  bool sampler_;
  double t_[6] = {1, 0, 0, 1, 0, 0};
  double period_x_, period_y_;
  int32_t width_, height_;
  uint8_t* uncoloured_ = nullptr;
  PixelLayout layout_;
  Raster* row_ = nullptr;
  int32_t lo_ = 0, hi_ = 0, y_ = 0;
  GenericRasterXWalker shape_, color_, zero_;
  GraphicXWalker sets_[2];
  gpu::gpuRenderContext* render_context_ = nullptr;
  std::unique_ptr<gpu::gpuTexture2D> texture_;
  float parameters_[4] = {0, 0, 0, 0};
};

}  // namespace velloria::imaging_model

namespace velloria::pdf::render {

namespace im = imaging_model;

namespace {

[[noreturn]] void Corrupt(const char* what) { ThrowRuntimeError(kVellorRuntimeCorruptDataErr, what); }

// The patterns being drawn on this thread (their cells may use patterns in turn), and the cell
// copies drawn since the outermost one started.
struct PatternNesting {
  std::vector<std::pair<int64_t, int32_t>> chain;
  int64_t cells = 0;
};
thread_local PatternNesting t_nesting;

// Enters a pattern: refused when it is already being drawn (a cell that uses its own pattern),
// when the chain is too deep, or when the outermost pattern has used up its cell budget.
struct NestingGuard {
  bool ok = false;
  bool self = false;
  explicit NestingGuard(const store::Dictionary& pattern) {
    const store::Container& c = pattern.container();
    const std::pair<int64_t, int32_t> key{c.identity, c.sourceObjectStream};
    if (t_nesting.chain.empty()) t_nesting.cells = 0;
    for (const auto& k : t_nesting.chain) self = self || k == key;
    ok = !self && t_nesting.chain.size() < static_cast<size_t>(kMaxPatternNesting) &&
         t_nesting.cells < kMaxNestedPatternCells;
    if (ok) t_nesting.chain.push_back(key);
  }
  ~NestingGuard() {
    if (ok) t_nesting.chain.pop_back();
  }
};

// The pattern stream as content: its own resources, or the resources of the content using it.
class PatternContentRecord final : public content::ContentRecord {
 public:
  PatternContentRecord(store::Dictionary pattern, store::Optional<store::Dictionary> inherited)
      : form_(std::move(pattern)), inherited_(std::move(inherited)) {}
  data_io::DataBlockStreamRef OpenContentStream() override { return form_.OpenContentStream(); }
  store::Dictionary ContentDictionary() override { return form_.ContentDictionary(); }
  store::Optional<store::Dictionary> Resources() override {
    store::Optional<store::Dictionary> own = form_.Resources();
    return own ? own : inherited_;
  }
  store::Optional<store::Dictionary> FurtherDictionary() override { return {}; }
  uint32_t MemorySize() const override { return sizeof(*this); }

 private:
  content::FormXObjectContentRecord form_;
  store::Optional<store::Dictionary> inherited_;
};

IntRect BoundsOfBox(const Matrix& m, const float (&box)[4]) {
  double minx = HUGE_VAL, miny = HUGE_VAL, maxx = -HUGE_VAL, maxy = -HUGE_VAL;
  for (float x : {box[0], box[2]}) {
    for (float y : {box[1], box[3]}) {
      const double X = static_cast<double>(m.a) * x + static_cast<double>(m.c) * y + m.e;
      const double Y = static_cast<double>(m.b) * x + static_cast<double>(m.d) * y + m.f;
      minx = std::min(minx, X), maxx = std::max(maxx, X), miny = std::min(miny, Y), maxy = std::max(maxy, Y);
    }
  }
  return IntRect{im::ClampToInt(std::floor(minx), INT32_MIN, INT32_MAX),
                 im::ClampToInt(std::floor(miny), INT32_MIN, INT32_MAX),
                 im::ClampToInt(std::ceil(maxx), INT32_MIN, INT32_MAX),
                 im::ClampToInt(std::ceil(maxy), INT32_MIN, INT32_MAX)};
}

// The range of copy indices whose BBox meets the pattern-space rectangle `pr` (touching excluded).
struct CopyRange {
  double i0, i1, j0, j1;
};
CopyRange BoundingCopyRange(const TilingPatternCell& cell, const IntRect& pr) {
  const double xs = std::fabs(cell.xstep), ys = std::fabs(cell.ystep);
  return CopyRange{std::floor((pr.x0 - static_cast<double>(cell.bbox[2])) / xs) + 1,
                   std::ceil((pr.x1 - static_cast<double>(cell.bbox[0])) / xs) - 1,
                   std::floor((pr.y0 - static_cast<double>(cell.bbox[3])) / ys) + 1,
                   std::ceil((pr.y1 - static_cast<double>(cell.bbox[1])) / ys) - 1};
}

// The x extent of the convex outline (px, py; corners in order) between the lines y = lo and
// y = hi: false when the outline does not reach that band.
bool OutlineExtentInBand(const double (&px)[4], const double (&py)[4], double lo, double hi, double& xmin,
                         double& xmax) {
  xmin = HUGE_VAL, xmax = -HUGE_VAL;
  auto take = [&](double x) { xmin = std::min(xmin, x), xmax = std::max(xmax, x); };
  for (int k = 0; k < 4; ++k) {
    if (py[k] >= lo && py[k] <= hi) take(px[k]);
    const int n = (k + 1) & 3;
    if (py[k] == py[n]) continue;
    for (double y : {lo, hi}) {
      if ((y - py[k]) * (y - py[n]) <= 0) take(px[k] + (px[n] - px[k]) * (y - py[k]) / (py[n] - py[k]));
    }
  }
  return xmin <= xmax;
}

// Plays the cell into `group`, once per translation, with `cell_matrix` mapping pattern space to
// the group's pixels; each copy is clipped to the BBox's bounds.
void RenderCells(RenderConsumer& parent, document::PageDisplayList& list, im::TransparencyGroup& group,
                 const Matrix& cell_matrix, const TilingPatternCell& cell, const std::vector<std::pair<double, double>>& at) {
  TransientHeap& heap = CurrentTransientHeap();
  const RasterContext& prc = parent.rasterContext();
  for (const auto& [tx, ty] : at) {
    // Patterns nested in cells share the outermost pattern's budget of cell copies.
    if (++t_nesting.cells > kMaxNestedPatternCells) break;
    TransientHeapMark mark(heap);
    const Matrix m = im::ConcatMatrix(Matrix{1, 0, 0, 1, static_cast<float>(tx), static_cast<float>(ty)}, cell_matrix);
    const IntRect clip = Overlap(BoundsOfBox(m, cell.bbox), group.bounds().rect);
    if (clip.Empty()) continue;
    RasterContext rc;
    rc.app = prc.app;
    rc.currentGroup = &group;
    rc.anchorGroup = &group;
    rc.clip = heap.New<im::ClipRegion>(heap, clip);
    rc.caches = prc.caches;
    rc.greekingThreshold = prc.greekingThreshold;
    rc.gstateContext.baseMatrix = m;
    rc.gstateContext.deviceClip[0] = clip.x0;
    rc.gstateContext.deviceClip[1] = clip.y0;
    rc.gstateContext.deviceClip[2] = clip.x1;
    rc.gstateContext.deviceClip[3] = clip.y1;
    rc.gstateContext.colorContext = prc.gstateContext.colorContext;
    RenderConsumer consumer(rc, parent.objectStore(), &list.record(), parent.listener());
    consumer.ConsumeContent(list);
  }
}

}  // namespace

bool DirectPatternCopies(const TilingPatternCell& cell, const Matrix& device, const IntRect& region, int64_t cap,
                         std::vector<std::pair<double, double>>& copies) {
  copies.clear();
  Matrix inv;
  if (!im::InvertMatrix(inv, device)) return false;
  const double xs = std::fabs(cell.xstep), ys = std::fabs(cell.ystep);
  const float corners[4] = {static_cast<float>(region.x0), static_cast<float>(region.y0),
                            static_cast<float>(region.x1), static_cast<float>(region.y1)};
  const CopyRange r = BoundingCopyRange(cell, BoundsOfBox(inv, corners));
  if (!std::isfinite(r.i0) || !std::isfinite(r.i1) || !std::isfinite(r.j0) || !std::isfinite(r.j1)) return false;
  // A BBox narrower than the step can leave the region in the gap between copies.
  if (r.i1 < r.i0 || r.j1 < r.j0) return true;
  const double rows = r.j1 - r.j0 + 1;
  if (rows > static_cast<double>(cap)) return false;
  // Axis-aligned copies fill the bounding range; others only meet the region's outline along a
  // slanted band of each row. The outline is widened by a pixel so that copies whose edges are
  // only anti-aliased into the region still count.
  const bool aligned = (device.b == 0 && device.c == 0) || (device.a == 0 && device.d == 0);
  double px[4], py[4];
  const double rx[4] = {region.x0 - 1.0, region.x1 + 1.0, region.x1 + 1.0, region.x0 - 1.0};
  const double ry[4] = {region.y0 - 1.0, region.y0 - 1.0, region.y1 + 1.0, region.y1 + 1.0};
  for (int k = 0; k < 4; ++k) {
    px[k] = static_cast<double>(inv.a) * rx[k] + static_cast<double>(inv.c) * ry[k] + inv.e;
    py[k] = static_cast<double>(inv.b) * rx[k] + static_cast<double>(inv.d) * ry[k] + inv.f;
  }
  double left = static_cast<double>(cap);
  for (double n = 0; n < rows; ++n) {
    // Drawing order follows the steps' signs; overlapping copies differ only in which is on top.
    const double j = cell.ystep < 0 ? r.j1 - n : r.j0 + n;
    double i0 = r.i0, i1 = r.i1;
    if (!aligned) {
      double xmin, xmax;
      if (!OutlineExtentInBand(px, py, j * ys + cell.bbox[1], j * ys + cell.bbox[3], xmin, xmax)) continue;
      i0 = std::max(i0, std::floor((xmin - static_cast<double>(cell.bbox[2])) / xs) + 1);
      i1 = std::min(i1, std::ceil((xmax - static_cast<double>(cell.bbox[0])) / xs) - 1);
      if (i1 < i0) continue;
    }
    if (i1 - i0 + 1 > left) {
      copies.clear();
      return false;
    }
    left -= i1 - i0 + 1;
    for (double m = 0; m <= i1 - i0; ++m) copies.emplace_back((cell.xstep < 0 ? i1 - m : i0 + m) * xs, j * ys);
  }
  return true;
}

namespace {

// An isolated group over a fresh raster covering `rect`.
im::TransparencyGroup* MakeCellGroup(TransientHeap& heap, const color::ColorSpaceRef& space, const IntRect& rect,
                                     im::Raster*& raster) {
  const im::PixelLayout layout = im::MakeGroupLayout(space->components(), 0, 3);
  raster = im::Raster::CreateCleared(heap, heap, rect, layout, true);
  im::TransparencyBackdrop* backdrop = im::MakeIsolatedBackdrop(heap, space);
  return heap.New<im::SimpleTransparencyGroup>(space, im::DeviceRegion::FromRect(rect), raster->stored, layout,
                                               backdrop, true, false);
}

// A painter of one premultiplied colour with one alpha: the cell's average.
RasterPainter* AverageColorPainter(TransientHeap& heap, const im::Raster& tile, int32_t m, const uint8_t* uncoloured) {
  double sum[33] = {};
  double count = 0;
  for (int32_t y = tile.rect.y0; y < tile.rect.y1; ++y) {
    for (int32_t x = tile.rect.x0; x < tile.rect.x1; ++x) {
      const uint8_t a = *tile.alpha_ref.Address(x, y);
      for (int32_t k = 0; k < m; ++k) sum[k] += *tile.color_ref.Address(x, y, k);
      sum[m] += a;
      count += 1;
    }
  }
  auto* bytes = static_cast<uint8_t*>(heap.Allocate(static_cast<size_t>(m) + 1, 32));
  const double a = count > 0 ? sum[m] / count : 0;
  bytes[m] = static_cast<uint8_t>(std::min(255.0, a + 0.5));
  for (int32_t k = 0; k < m; ++k) {
    const double v = uncoloured ? uncoloured[k] * a / 255.0 : (count > 0 ? sum[k] / count : 0);
    bytes[k] = static_cast<uint8_t>(std::min(static_cast<double>(bytes[m]), v + 0.5));
  }
  auto* alpha_geo = im::NewRecord<im::PlaneGeometry>(heap, im::PlaneGeometry{-1, m, 0, 0, 0, 1});
  auto* color_geo = im::NewRecord<im::PlaneGeometry>(heap, im::PlaneGeometry{m, 0, 1, 0, 0, 1});
  auto* alpha = im::NewRecord<im::PlaneRef>(heap, im::PlaneRef{&im::UnboundedOrigin(), alpha_geo, bytes, 0});
  auto* color = im::NewRecord<im::PlaneRef>(heap, im::PlaneRef{&im::UnboundedOrigin(), color_geo, bytes, 0});
  return heap.New<im::FastPixelBufferRasterPainter>(alpha, alpha, color, heap);
}

}  // namespace

TilingPatternCell ReadTilingPatternCell(const store::Dictionary& pattern) {
  TilingPatternCell cell;
  cell.paint_type = pattern.GetRequiredInteger("PaintType");
  if (cell.paint_type != 1 && cell.paint_type != 2) Corrupt("pattern: PaintType");
  cell.tiling_type = pattern.GetRequiredInteger("TilingType");
  if (cell.tiling_type < 1 || cell.tiling_type > 3) Corrupt("pattern: TilingType");
  cell.xstep = pattern.GetRequiredNumber("XStep");
  cell.ystep = pattern.GetRequiredNumber("YStep");
  if (!(cell.xstep != 0) || !(cell.ystep != 0) || !std::isfinite(cell.xstep) || !std::isfinite(cell.ystep))
    Corrupt("pattern: zero step");
  const store::Rect box = store::GetRectangle(pattern.GetRequiredArray("BBox"));
  cell.bbox[0] = box.x0, cell.bbox[1] = box.y0, cell.bbox[2] = box.x1, cell.bbox[3] = box.y1;
  const store::Object mo = pattern.Get("Matrix");
  if (!mo.IsNull()) {
    const store::Matrix sm = mo.AsArray().GetMatrix();
    cell.matrix = Matrix{sm.a, sm.b, sm.c, sm.d, sm.e, sm.f};
  }
  // Move the origin by whole steps, so that the numbers stay small; the tiling is unchanged.
  Matrix& m = cell.matrix;
  const double D = static_cast<double>(m.a) * m.d - static_cast<double>(m.b) * m.c;
  if (D != 0 && std::isfinite(D)) {
    const double i = std::floor((static_cast<double>(m.c) * m.f - static_cast<double>(m.d) * m.e) / (cell.xstep * D) + 0.5);
    const double j = std::floor((static_cast<double>(m.b) * m.e - static_cast<double>(m.a) * m.f) / (cell.ystep * D) + 0.5);
    if (std::isfinite(i) && std::isfinite(j)) {
      m.e = static_cast<float>(m.e + i * cell.xstep * m.a + j * cell.ystep * m.c);
      m.f = static_cast<float>(m.f + i * cell.xstep * m.b + j * cell.ystep * m.d);
    }
  }
  return cell;
}

imaging_model::RasterPainter* CreateTilingPatternRasterPainter(RenderConsumer& consumer, bool,
                                                               const store::Dictionary& pattern,
                                                               const imaging_model::DeviceRegion& region,
                                                               imaging_model::RasterPainter*,
                                                               const pdfcolor::ColorSpaceInfo& space,
                                                               std::span<const float> components) {
  CheckStackBudget();  // cells may use patterns in turn
  const TilingPatternCell cell = ReadTilingPatternCell(pattern);
  TransientHeap& heap = CurrentTransientHeap();
  const im::TransparencyGroup& enclosing = *consumer.rasterContext().currentGroup;
  const color::ColorSpaceRef& group_space = enclosing.color_space_ref();
  if (!group_space) Corrupt("pattern: group without colour space");
  const int32_t m = group_space->components();
  if (m < 1 || m > 32) ThrowRuntimeError(kVellorRuntimeUnsupportedErr);

  // An uncoloured cell is coverage painted in the colour given with the pattern.
  uint8_t colour[32];
  const uint8_t* uncoloured = nullptr;
  if (cell.paint_type == 2) {
    if (!space.has_underlying_space || !space.space) Corrupt("pattern: uncoloured pattern without a colour");
    if (components.size() < static_cast<size_t>(space.space->components())) Corrupt("pattern: colour components");
    if (space.space->icc_origin()) consumer.ReportEvent(kEventIccColorSpace[0], kEventIccColorSpace[1], kEventIccColorSpace[2]);
    float out[32] = {};
    space.space->MakeFloatConverter(*group_space, consumer.state().renderingIntent, 0, false)
        ->Convert(out, sizeof(float), components.data(), sizeof(float));
    for (int32_t k = 0; k < m; ++k) colour[k] = im::ShadeFloatToByte(out[k]);
    uncoloured = colour;
  }

  const Matrix device = im::ConcatMatrix(cell.matrix, consumer.baseMatrix());
  const double det = static_cast<double>(device.a) * device.d - static_cast<double>(device.b) * device.c;
  const double bw = static_cast<double>(cell.bbox[2]) - cell.bbox[0], bh = static_cast<double>(cell.bbox[3]) - cell.bbox[1];
  // A singular matrix, an empty BBox or an empty region paint nothing.
  if (region.rect.Empty() || det == 0 || !std::isfinite(det) || !(bw > 0) || !(bh > 0)) return nullptr;
  NestingGuard nesting(pattern);
  if (nesting.self) consumer.ReportEvent(kEventSelfDrawing[0], kEventSelfDrawing[1], kEventSelfDrawing[2]);
  if (!nesting.ok) return nullptr;

  document::PageDisplayListRef list;
  if (pattern.Get("Resources").IsDictionary() && consumer.caches()) {
    list = consumer.caches()->GetFormDisplayList(pattern);
  } else {
    list = std::make_shared<document::PageDisplayList>(
        std::unique_ptr<content::ContentRecord>(new PatternContentRecord(pattern, consumer.state().resources)),
        consumer.objectStore());
  }

  const double xs = std::fabs(cell.xstep), ys = std::fabs(cell.ystep);
  const double g = std::min(xs, bw), h = std::min(ys, bh);
  const double u = std::hypot(device.a, device.b), v = std::hypot(device.c, device.d);
  const double s = std::min(1.0, std::sqrt(std::fabs(det) / (u * v)));
  const double W = g * u * s, H = h * v * s;
  const double N = 2 * W < 8 ? 8 : std::ceil(2 * W), O = 2 * H < 8 ? 8 : std::ceil(2 * H);
  const double bpp = m + 1;
  const bool sampler = N < 65536 && O < 65536 && N * O * bpp <= static_cast<double>(kMaxPatternTileBytes);

  std::vector<std::pair<double, double>> copies;
  auto add_copies = [&](double i0, double i1, double j0, double j1) {
    // Drawing order follows the steps' signs; overlapping copies differ only in which is on top.
    if (!(i1 >= i0) || !(j1 >= j0) || (i1 - i0 + 1) * (j1 - j0 + 1) > static_cast<double>(kMaxPatternCells))
      return false;
    for (double j = j0; j <= j1; ++j) {
      const double jj = cell.ystep < 0 ? j1 - (j - j0) : j;
      for (double i = i0; i <= i1; ++i) {
        const double ii = cell.xstep < 0 ? i1 - (i - i0) : i;
        copies.emplace_back(ii * xs, jj * ys);
      }
    }
    return true;
  };

  if (enclosing.IsAccelerated()) {
    // The GPU cell: one period rendered once into a texture that the path program repeats; an
    // uncoloured cell's coverage then takes the pattern's colour. The cell is drawn at the CPU
    // tile's size (twice the device size, at least 8 pixels a side), so that features finer than a
    // pixel are averaged as the CPU averages them, or at device size when that does not fit the
    // GL's textures or the tile's storage limit. What neither holds goes to the CPU with the page.
    if (uncoloured && m != 3) im::RefuseOnGpu("PatternTiler - uncoloured pattern outside RGB on the GPU");
    if (W < 1 || H < 1) im::RefuseOnGpu("PatternTiler - cell smaller than a device pixel");
    gpu::gpuRenderContext* context = static_cast<const im::AcceleratedTransparencyGroup&>(enclosing).render_context();
    if (!context) im::RefuseOnGpu("PatternTiler - no render context");
    const double side = gpu::MaxTextureSize();
    auto fits = [&](double w, double h) {
      return w <= side && h <= side && w * h * 4 <= static_cast<double>(kMaxPatternTileBytes);
    };
    // Tile pixels per pattern unit, the cell's size in tile pixels, and whether the tile carries
    // one more column (row) holding the next period's first one: a cell that fills its whole step
    // at the CPU tile's size does, so that the linear filter wraps across the period's edge as the
    // CPU's sampler does.
    bool wrap_x = !(bw < xs), wrap_y = !(bh < ys);
    double us = N / g, vs = O / h, cw = N, ch = O;
    if (!fits(N + wrap_x, O + wrap_y)) {
      us = u * s, vs = v * s, cw = W, ch = H;
      wrap_x = wrap_y = false;
      if (!fits(std::ceil(W), std::ceil(H))) im::RefuseOnGpu("PatternTiler - cell larger than a texture");
    }
    const double tw = std::ceil(cw) + wrap_x, th = std::ceil(ch) + wrap_y;
    if (!add_copies(1 - std::ceil(bw / xs), wrap_x, 1 - std::ceil(bh / ys), wrap_y))
      im::RefuseOnGpu("PatternTiler - too many overlapping cells");
    const Matrix to_tile{static_cast<float>(us), 0, 0, static_cast<float>(vs), static_cast<float>(-us * cell.bbox[0]),
                         static_cast<float>(-vs * cell.bbox[1])};
    std::unique_ptr<gpu::gpuTexture2D> texture;
    {
      const IntRect rect{0, 0, static_cast<int32_t>(tw), static_cast<int32_t>(th)};
      im::AcceleratedTransparencyGroup tile(context, group_space, im::DeviceRegion::FromRect(rect), enclosing.planes(),
                                            enclosing.layout(), enclosing.backdrop(), true, false);
      if (!tile.raster().IsValid()) return nullptr;
      RenderCells(consumer, *list, tile, to_tile, cell, copies);
      context->getDrawState()->Flush();
      if (uncoloured) tile.raster().FillColorUnderAlpha(context, uncoloured);
      texture = tile.raster().CopyToTexture(context);
    }
    if (!texture) return nullptr;
    Matrix inv;
    if (!im::InvertMatrix(inv, device)) return nullptr;
    const Matrix t = im::ConcatMatrix(inv, to_tile);
    const double to[6] = {t.a, t.b, t.c, t.d, t.e, t.f};
    // With the wrapping column the cell width is given as N + 1/2: the program then reads the
    // texture N + 1 texels wide and never takes a position inside the period for the gap.
    const float parameters[4] = {static_cast<float>(wrap_x ? cw + 0.5 : cw), static_cast<float>(wrap_y ? ch + 0.5 : ch),
                                 static_cast<float>(xs * us), static_cast<float>(ys * vs)};
    return heap.New<im::PatternTiler>(context, std::move(texture), to, parameters);
  }

  im::Raster* raster = nullptr;
  // Cells smaller than a device pixel cannot be sampled without aliasing: their average colour
  // stands for them, as for more copies than the cap.
  auto average = [&]() {
    im::TransparencyGroup* group = MakeCellGroup(heap, group_space, IntRect{0, 0, 32, 32}, raster);
    const Matrix small{static_cast<float>(32 / g), 0, 0, static_cast<float>(32 / h),
                       static_cast<float>(-(32 / g) * cell.bbox[0]), static_cast<float>(-(32 / h) * cell.bbox[1])};
    RenderCells(consumer, *list, *group, small, cell, {{0.0, 0.0}});
    return AverageColorPainter(heap, *raster, m, uncoloured);
  };
  if (W < 1 || H < 1) return average();
  if (sampler) {
    const double a = std::ceil(bw / xs), b = std::ceil(bh / ys);
    const Matrix to_tile{static_cast<float>(N / g), 0, 0, static_cast<float>(O / h),
                         static_cast<float>(-(N / g) * cell.bbox[0]), static_cast<float>(-(O / h) * cell.bbox[1])};
    const IntRect tile{0, 0, static_cast<int32_t>(N), static_cast<int32_t>(O)};
    // Too many overlapping copies: the cell's average colour stands for the pattern.
    if (!add_copies(1 - a, 0, 1 - b, 0)) return average();
    im::TransparencyGroup* group = MakeCellGroup(heap, group_space, tile, raster);
    RenderCells(consumer, *list, *group, to_tile, cell, copies);
    // Device pixels to tile pixels: back through the device matrix, then into the tile.
    Matrix inv;
    if (!im::InvertMatrix(inv, device)) return nullptr;
    const Matrix t = im::ConcatMatrix(inv, to_tile);
    const double to[6] = {t.a, t.b, t.c, t.d, t.e, t.f};
    return heap.New<im::PatternTiler>(heap, region, *raster, m, true, to, xs * N / g, ys * O / h, uncoloured);
  }

  // Direct mode: every copy that meets the region is drawn over it.
  im::TransparencyGroup* group = MakeCellGroup(heap, group_space, region.rect, raster);
  if (!DirectPatternCopies(cell, device, region.rect, kMaxPatternCells, copies)) {
    // A tiny step against a large area: the average colour of one copy at device scale.
    Matrix inv;
    if (!im::InvertMatrix(inv, device)) Corrupt("pattern: matrix not invertible");
    const float corners[4] = {static_cast<float>(region.rect.x0), static_cast<float>(region.rect.y0),
                              static_cast<float>(region.rect.x1), static_cast<float>(region.rect.y1)};
    const CopyRange r = BoundingCopyRange(cell, BoundsOfBox(inv, corners));
    RenderCells(consumer, *list, *group, device, cell, {{(r.i0 + r.i1) / 2 * xs, (r.j0 + r.j1) / 2 * ys}});
    return AverageColorPainter(heap, *raster, m, uncoloured);
  }
  RenderCells(consumer, *list, *group, device, cell, copies);
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  return heap.New<im::PatternTiler>(heap, region, *raster, m, false, identity, 1, 1, uncoloured);
}

}  // namespace velloria::pdf::render
