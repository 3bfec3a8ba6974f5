/*
 * Renders glyph outlines into coverage bitmaps for outline fonts and remembers outlines that may
 * be drawn again. OutlineBitmapCache::RenderGlyph gets an outline from the font, or from its own
 * map when glyphs have several subpixel phases, and passes it to RenderOutlineBitmap. That
 * function sets the phase shift, finds the pixels the outline can reach, allocates a bitmap of
 * that size in the store and scan converts into it. The outline map is shared between threads
 * under outline_mutex_; an outline itself does not depend on the phase.
 */
#include "velloria/fonts/CFFBitmapCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "velloria/fonts/GlyphScanConverter.h"
#include "velloria/imaging_model/SuperSamplingBezierRasterPainter.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::fonts {

namespace {
int32_t ClampToInt(double v) {
  // Written as a negated comparison so that NaN also lands here. Converting NaN or an out-of-range
  // double to int32_t is undefined, so both must be caught before the cast.
  if (!(v > -1e9)) return -1000000000;
  if (v > 1e9) return 1000000000;
  return static_cast<int32_t>(v);
}

// The box of the outline's points under r when r only scales and moves them (and every point is
// finite): each device coordinate then grows or shrinks with its path coordinate alone, so the
// extreme points map to the extreme values, as mapping every point would give them (up to the sign
// of a zero, which the box's floors do not see). False, with nothing set, otherwise.
bool AxisAlignedBox(const GlyphPath& path, const Matrix& r, double& x0, double& y0, double& x1, double& y1) {
  if (r.b != 0 || r.c != 0 || r.a == 0 || r.d == 0 || !std::isfinite(r.a) || !std::isfinite(r.d)) return false;
  float lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
  bool any = false;
  for (const PathPoint& p : path.points()) {
    if (p.kind == imaging_model::kPathClose) continue;
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    lx = std::min(lx, p.x), hx = std::max(hx, p.x);
    ly = std::min(ly, p.y), hy = std::max(hy, p.y);
    any = true;
  }
  if (!any) return true;  // no point: the box stays empty
  auto map_x = [&](float v) { return double{r.a} * v + r.e; };
  auto map_y = [&](float v) { return double{r.d} * v + r.f; };
  // A negative scale swaps the ends: with a = -2, e = 0 and x from 1 to 3, the smallest device
  // value is -6 and comes from hx.
  x0 = std::min(x0, r.a > 0 ? map_x(lx) : map_x(hx));
  x1 = std::max(x1, r.a > 0 ? map_x(hx) : map_x(lx));
  y0 = std::min(y0, r.d > 0 ? map_y(ly) : map_y(hy));
  y1 = std::max(y1, r.d > 0 ? map_y(hy) : map_y(ly));
  return true;
}
}  // namespace

imaging_model::RasterPainter* MakeGlyphPainter(TransientHeap& heap, const IntRect& clip, const Matrix& answer,
                                               const GlyphPath& path) {
  return heap.New<imaging_model::TextPathRasterPainter>(heap, nullptr, imaging_model::DeviceRegion::FromRect(clip),
                                                        path.range(), answer, nullptr, false);
}

Matrix OutlineRequestMatrix(const Font& program, const Matrix& c) {
  const float* f = program.GetFontMatrix();
  Matrix g;
  g.a = f[0] * c.a + f[1] * c.c;
  g.b = f[0] * c.b + f[1] * c.d;
  g.c = f[2] * c.a + f[3] * c.c;
  g.d = f[2] * c.b + f[3] * c.d;
  g.e = f[4] * c.a + f[5] * c.c + c.e;
  g.f = f[4] * c.b + f[5] * c.d + c.f;
  return g;
}

Bitmap* RenderOutlineGlyph(const Font& program, const Matrix& c, std::pair<int32_t, int32_t> scale,
                           const IntRect& default_bounds, const BitmapCacheKey& key, BitmapStore& store) {
  GlyphPath path;
  Matrix r;
  program.GetGlyphOutline(path, r, key.glyph, OutlineRequestMatrix(program, c));
  return RenderOutlineBitmap(path, r, scale, default_bounds, key, store);
}

Bitmap* RenderOutlineBitmap(const GlyphPath& path, const Matrix& answer, std::pair<int32_t, int32_t> scale,
                            const IntRect& default_bounds, const BitmapCacheKey& key, BitmapStore& store) {
  Matrix r = answer;
  // The translation returned with the outline is replaced by the phase alone: the low byte is the
  // x step and the next byte the y step. Phase 0x0103 at scale 4 by 4 shifts by 0.75 and 0.25.
  // This is why one stored outline serves all phases.
  r.e = static_cast<float>(key.phase & 0xFF) / static_cast<float>(scale.first);
  r.f = static_cast<float>((key.phase >> 8) & 0xFF) / static_cast<float>(scale.second);
  IntRect clip = key.explicit_bounds ? key.bounds : default_bounds;

  // The pixels the outline can reach: the box of its points (the hull of every curve), under R.
  IntRect rect{};
  if (!path.empty()) {
    // Starts inverted so that the first point sets every side. A path with nothing but close
    // markers leaves it inverted, and no pixels are then covered.
    double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
    if (!AxisAlignedBox(path, r, x0, y0, x1, y1)) {
      for (const PathPoint& p : path.points()) {
        if (p.kind == imaging_model::kPathClose) continue;
        const double x = double{r.a} * p.x + double{r.c} * p.y + r.e;
        const double y = double{r.b} * p.x + double{r.d} * p.y + r.f;
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
    }
    // The upper sides use floor plus one, not ceil, so a point exactly on a pixel edge still
    // includes the pixel it starts: x from 2.3 to 5.0 gives 2 to 6, where ceil would give 5.
    rect = IntRect{ClampToInt(std::floor(x0)), ClampToInt(std::floor(y0)), ClampToInt(std::floor(x1) + 1),
                   ClampToInt(std::floor(y1) + 1)};
    rect.x0 = std::max(rect.x0, clip.x0);
    rect.y0 = std::max(rect.y0, clip.y0);
    rect.x1 = std::min(rect.x1, clip.x1);
    rect.y1 = std::min(rect.y1, clip.y1);
    // Clipping can leave x1 below x0, so an empty result is normalised to a zero rectangle before
    // it is used to size the bitmap.
    if (rect.Empty()) rect = IntRect{};
  }

  Bitmap* bitmap = BitmapCache::AllocateBitmap(store, rect);
  Bitmap::Init(bitmap, rect);
  // The key is recorded for empty bitmaps too. The bounds stored are the requested ones, not the
  // clipped rectangle, and stay zero when none were given.
  bitmap->glyph = key.glyph;
  bitmap->phase = key.phase;
  bitmap->explicit_bounds = key.explicit_bounds;
  bitmap->bounds = key.explicit_bounds ? key.bounds : IntRect{};
  if (rect.Empty()) return bitmap;

  // The scope comes before the heap lookup and the mark after it; on return they are destroyed in
  // reverse, the mark first.
  ThreadLocalStoreScope scope;
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  ScanConvertGlyph(heap, rect, r, path, bitmap->coverage());
  return bitmap;
}

namespace parsers {

OutlineBitmapCache::OutlineBitmapCache(const Font& program, const Matrix& matrix, bool cached)
    : BitmapCache(matrix, program.GetRasterScale(matrix)), cached_(cached) {
  // Only glyphs drawn at several phases are rendered more than once from one outline.
  keep_outlines_ = raster_scale_.first * raster_scale_.second > 1;
  const float* bb = program.GetFontBBox();
  // The default clip is the font box at eight times the size, so glyphs may overshoot the FontBBox
  // widely before being cut. A side from -0.25 to 0.75 at a scale of 12 gives -24 to 72.
  Matrix m8{matrix.a * 8, matrix.b * 8, matrix.c * 8, matrix.d * 8, matrix.e * 8, matrix.f * 8};
  double xs[4], ys[4];
  const float cx[4] = {bb[0], bb[2], bb[0], bb[2]}, cy[4] = {bb[1], bb[1], bb[3], bb[3]};
  for (int i = 0; i < 4; ++i) {
    xs[i] = double{m8.a} * cx[i] + double{m8.c} * cy[i] + m8.e;
    ys[i] = double{m8.b} * cx[i] + double{m8.d} * cy[i] + m8.f;
  }
  default_bounds_ = IntRect{ClampToInt(std::floor(*std::min_element(xs, xs + 4))),
                            ClampToInt(std::floor(*std::min_element(ys, ys + 4))),
                            ClampToInt(std::ceil(*std::max_element(xs, xs + 4))),
                            ClampToInt(std::ceil(*std::max_element(ys, ys + 4)))};
}

Bitmap* OutlineBitmapCache::RenderGlyph(const BitmapCacheKey& key, const std::shared_ptr<const Font>& program,
                                        BitmapStore& store) {
  // With a single phase the outline is built for this one bitmap and dropped, which saves the
  // memory of the map.
  if (!keep_outlines_) return RenderOutlineGlyph(*program, matrix_, raster_scale_, default_bounds_, key, store);
  const Outline& outline = GetOutline(*program, key.glyph);
  return RenderOutlineBitmap(outline.path, outline.answer, raster_scale_, default_bounds_, key, store);
}

// Returns a reference that is used after the lock is released. That holds because the outline is
// owned through a pointer, so later insertions do not move it; erasing entries would break this.
const OutlineBitmapCache::Outline& OutlineBitmapCache::GetOutline(const Font& program, uint32_t glyph) {
  {
    std::lock_guard<std::mutex> lock(outline_mutex_);
    auto it = outlines_.find(glyph);
    if (it != outlines_.end()) return *it->second;
  }
  // Built without the lock, so a slow outline does not block other glyphs. Two threads may build
  // the same one at once.
  auto outline = std::make_unique<Outline>();
  program.GetGlyphOutline(outline->path, outline->answer, glyph, OutlineRequestMatrix(program, matrix_));
  // Measured before the move below, which leaves outline null.
  const size_t bytes = sizeof(Outline) + outline->path.points().capacity() * sizeof(PathPoint);
  std::lock_guard<std::mutex> lock(outline_mutex_);
  // If another thread was first, emplace keeps its outline and this one is discarded. Only an
  // inserted outline is counted, so the byte total matches the map.
  auto [it, inserted] = outlines_.emplace(glyph, std::move(outline));
  if (inserted) outline_bytes_ += static_cast<uint32_t>(std::min<size_t>(bytes, UINT32_MAX));
  return *it->second;
}

size_t OutlineBitmapCache::outline_count() {
  std::lock_guard<std::mutex> lock(outline_mutex_);
  return outlines_.size();
}

}  // namespace parsers
}  // namespace velloria::fonts
