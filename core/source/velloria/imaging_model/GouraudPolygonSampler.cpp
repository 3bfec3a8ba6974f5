/*
 * Paints Gouraud triangles into a cleared raster that a pixel painter then exposes. The stream
 * sampler assembles triangles from flagged vertices; DrawTriangle sorts each by y and splits it at
 * the middle vertex into two trapezoids, whose rows become spans between two edge points. Colour
 * components are interpolated first and converted through color_map at each pixel, which also sets
 * the shape to 255. The scratch colour arrays are shared by all spans, so only one can be in
 * progress. EnablePriority must be called before the triangles it is to order.
 */
#include "velloria/imaging_model/GouraudPolygonSampler.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "velloria/runtime/Error.h"

namespace velloria::imaging_model {

// The comparisons are made in double before the cast, so huge values never reach it, and the
// negated first test sends NaN to lo. The cast truncates, so callers round beforehand.
int32_t ClampToInt(double v, int32_t lo, int32_t hi) {
  if (!(v >= lo)) return lo;
  if (v >= hi) return hi;
  return static_cast<int32_t>(v);
}

GouraudPolygonSampler::GouraudPolygonSampler(TransientHeap& h, const SmoothShadeSetup& s,
                                             const SmoothShadeParams& p, int32_t n)
    : SmoothShadeSampler(h, s, p), components(n) {
  const int32_t m = s.dest_components > 0 ? s.dest_components : 1;
  layout = ShadeColorLayout(m, true, false);
  const IntRect rect{s.region.col0, s.region.rect.y0, s.region.col1, s.region.rect.y1};
  raster = Raster::CreateCleared(h, h, rect, layout, true);
  // The raster spans col0 to col1, but painting is confined to the part that also lies in the
  // region's rect.
  paint_rect_ = IntRect{std::max(s.region.rect.x0, s.region.col0), s.region.rect.y0,
                        std::min(s.region.rect.x1, s.region.col1), s.region.rect.y1};
  const size_t count = static_cast<size_t>(std::max(n, 1));
  left_color_ = NewArray<float>(h, count);
  right_color_ = NewArray<float>(h, count);
  span_color_ = NewArray<float>(h, count);
  span_step_ = NewArray<float>(h, count);
  // Without a background the raster stays cleared, so pixels no triangle reaches keep no coverage.
  if (nothing_to_draw || !color_map.background || paint_rect_.Empty()) return;
  const uint8_t* bg = color_map.background;
  const ptrdiff_t step = raster->color_geo.channel_step;
  for (int32_t y = paint_rect_.y0; y < paint_rect_.y1; ++y) {
    // The width is tested before multiplying by 100 because the product could overflow int32_t.
    ChargeTimeSlice((paint_rect_.x1 - paint_rect_.x0) > INT32_MAX / 100 ? INT32_MAX
                                                                        : (paint_rect_.x1 - paint_rect_.x0) * 100);
    for (int32_t x = paint_rect_.x0; x < paint_rect_.x1; ++x) {
      uint8_t* c = raster->color_ref.Address(x, y);
      for (int32_t k = 0; k < m; ++k) c[k * step] = bg[k];
      *raster->shape_ref.Address(x, y) = 255;
    }
  }
}

FastPixelBufferRasterPainter* GouraudPolygonSampler::MakePixelPainter() {
  return heap.New<FastPixelBufferRasterPainter>(raster->stored.shape, raster->stored.alpha, raster->stored.color,
                                                heap);
}

void GouraudPolygonSampler::EnablePriority(const IntRect& r) {
  IntRect c{std::max(r.x0, paint_rect_.x0), std::max(r.y0, paint_rect_.y0), std::min(r.x1, paint_rect_.x1),
            std::min(r.y1, paint_rect_.y1)};
  // An inverted intersection would turn into a huge size_t below, so it is replaced by an empty
  // rectangle that no pixel falls in.
  if (c.Empty()) c = IntRect{};
  const size_t w = static_cast<size_t>(static_cast<int64_t>(c.x1) - c.x0);
  const size_t hgt = static_cast<size_t>(static_cast<int64_t>(c.y1) - c.y0);
  // Half of SIZE_MAX is the limit because each priority entry takes two bytes.
  if (hgt && w > SIZE_MAX / 2 / hgt) ThrowOverflowError();
  try {
    // Starting at 0 lets the first write to any pixel pass, since no priority is below it. Calling
    // this again forgets earlier priorities.
    priority_.assign(w * hgt, 0);
  } catch (const std::bad_alloc&) {
    ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
  }
  priority_rect_ = c;
  priority_on_ = true;
}

void GouraudPolygonSampler::DrawTriangle(const GouraudVertex& a, const GouraudVertex& b, const GouraudVertex& c,
                                         bool transform) {
  ++triangle_count;
  if (nothing_to_draw) return;
  GouraudVertex v[3] = {a, b, c};
  for (GouraudVertex& p : v) {
    if (transform) {
      const float x = matrix.a * p.x + matrix.c * p.y + matrix.e;
      const float y = matrix.b * p.x + matrix.d * p.y + matrix.f;
      p.x = x, p.y = y;
    }
    // One non-finite corner drops the whole triangle, though it has already been counted.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
  }
  if (v[1].y < v[0].y) std::swap(v[0], v[1]);
  if (v[2].y < v[1].y) std::swap(v[1], v[2]);
  if (v[1].y < v[0].y) std::swap(v[0], v[1]);
  const GouraudVertex &top = v[0], &mid = v[1], &bot = v[2];
  const IntRect& R = paint_rect_;
  if (R.Empty()) return;
  // Floor and ceil take in partly covered rows at both ends, while the middle is rounded so that
  // no row is filled twice. With y values 1.2, 3.6 and 5.1 the limits are 1, 4 and 6: rows 1 to 3
  // use the upper half, rows 4 and 5 the lower.
  const int32_t r0 = ClampToInt(std::floor(top.y), R.y0, R.y1);
  const int32_t r1 = ClampToInt(std::floor(mid.y + 0.5), R.y0, R.y1);
  const int32_t r2 = ClampToInt(std::ceil(bot.y), R.y0, R.y1);
  // The sign tells on which side of the long top-bottom edge the middle vertex lies. For top
  // (0,0), mid (1,1), bottom (0,2) it is 2, so the long edge is the left side.
  const double cross = (static_cast<double>(mid.x) - top.x) * (static_cast<double>(bot.y) - top.y) -
                       (static_cast<double>(bot.x) - top.x) * (static_cast<double>(mid.y) - top.y);
  if (cross >= 0) {
    FillTrapezoid(r0, r1, top, bot, top, mid);
    FillTrapezoid(r1, r2, top, bot, mid, bot);
  } else {
    FillTrapezoid(r0, r1, top, mid, top, bot);
    FillTrapezoid(r1, r2, mid, bot, top, bot);
  }
}

// The height is the divisor in EdgePoint, hence the minimum. An edge from 3.95 to 3.97 becomes
// 3.875 to 4, and one from 3.2 to 3.21 becomes 3.2 to 3.325. Colours are kept as pointers to the
// vertices' arrays, which must stay unchanged while the trapezoid is filled.
void GouraudPolygonSampler::SetUpEdge(Edge& e, const GouraudVertex& a, const GouraudVertex& b) {
  e = Edge{a.x, a.y, b.x, b.y, a.priority, b.priority, a.color, b.color};
  if (e.y1 - e.y0 < 0.125f) {
    // A nearly horizontal edge gets a height of 1/8 pixel, inside the row of its start.
    const float fl = std::floor(e.y0);
    if (e.y0 - fl >= 0.875f && std::floor(e.y1) == fl) {
      e.y0 = fl + 1 - 0.125f;
      e.y1 = fl + 1;
    } else {
      e.y1 = e.y0 + 0.125f;
    }
  }
}

void GouraudPolygonSampler::EdgePoint(const Edge& e, int32_t y, bool left, float& x, float& pr, float* color) const {
  const double h = static_cast<double>(e.y1) - e.y0;
  const double g0 = (y - static_cast<double>(e.y0)) / h, g1 = (y + 1 - static_cast<double>(e.y0)) / h;
  const double xa = e.x0 + g0 * (static_cast<double>(e.x1) - e.x0);
  const double xb = e.x0 + g1 * (static_cast<double>(e.x1) - e.x0);
  const double g = (left ? xa <= xb : xa >= xb) ? g0 : g1;
  const int32_t n = components;
  // A row can begin above the edge's start or finish below its end; the vertex itself is used
  // then, so colours are not extrapolated.
  if (g <= 0) {
    x = e.x0, pr = e.p0;
    std::copy(e.c0, e.c0 + n, color);
  } else if (g >= 1) {
    x = e.x1, pr = e.p1;
    std::copy(e.c1, e.c1 + n, color);
  } else {
    const float gf = static_cast<float>(g);
    x = static_cast<float>(e.x0 + g * (static_cast<double>(e.x1) - e.x0));
    pr = e.p0 + gf * (e.p1 - e.p0);
    for (int32_t k = 0; k < n; ++k) color[k] = e.c0[k] + gf * (e.c1[k] - e.c0[k]);
  }
}

void GouraudPolygonSampler::FillTrapezoid(int32_t row0, int32_t row1, const GouraudVertex& l0,
                                          const GouraudVertex& l1, const GouraudVertex& r0,
                                          const GouraudVertex& r1) {
  // Either half may have no rows, for instance when clipping removes it.
  if (row0 >= row1) return;
  Edge le, re;
  SetUpEdge(le, l0, l1);
  SetUpEdge(re, r0, r1);
  for (int32_t y = row0; y < row1; ++y) {
    float lx, lp, rx, rp;
    EdgePoint(le, y, true, lx, lp, left_color_);
    EdgePoint(re, y, false, rx, rp, right_color_);
    FillSpan(y, lx, lp, left_color_, rx, rp, right_color_);
  }
}

void GouraudPolygonSampler::FillSpan(int32_t y, float lx, float lp, const float* lc, float rx, float rp,
                                     const float* rc) {
  const IntRect& R = paint_rect_;
  // The span runs from the pixel holding lx to the last one starting before rx: 2.3 to 5.1 covers
  // pixels 2 to 5, and 2.3 to 5.0 covers 2 to 4. A span of no width still gets one pixel.
  const double first = std::floor(static_cast<double>(lx));
  double last = std::ceil(static_cast<double>(rx)) - 1;
  if (last + 1 <= first) last = first;
  // Written as negated comparisons so that NaN is rejected too.
  if (!(first <= R.x1 - 1) || !(last >= R.x0)) return;
  const int32_t vis0 = ClampToInt(first, R.x0, R.x1 - 1);
  const int32_t vis1 = ClampToInt(last, R.x0, R.x1 - 1);
  const int32_t n = components;
  const double count = last - first + 1;
  float pr = 0, pstep = 0;
  if (count <= 1) {
    for (int32_t k = 0; k < n; ++k) span_color_[k] = (lc[k] + rc[k]) / 2, span_step_[k] = 0;
    pr = (lp + rp) / 2;
  } else if (count == 2) {
    // Each of the two pixels takes its own end's colour; if the left one is clipped away, the walk
    // starts at the right end.
    const bool at_right = vis0 > first;
    for (int32_t k = 0; k < n; ++k) span_color_[k] = at_right ? rc[k] : lc[k], span_step_[k] = rc[k] - lc[k];
    pr = at_right ? rp : lp, pstep = rp - lp;
  } else {
    // The end colours belong to the first and last pixel of the unclipped span, so clipping does
    // not shift the gradient. For pixels 2 to 6 clipped at 4, off is 2 and span 4, and the colour
    // starts halfway.
    const float off = static_cast<float>(vis0 - first), span = static_cast<float>(last - first);
    for (int32_t k = 0; k < n; ++k) {
      span_step_[k] = (rc[k] - lc[k]) / span;
      span_color_[k] = lc[k] + span_step_[k] * off;
    }
    pstep = (rp - lp) / span;
    pr = lp + pstep * off;
  }
  const ptrdiff_t step = raster->color_geo.channel_step;
  uint8_t* color = raster->color_ref.Address(vis0, y);
  uint8_t* shape = raster->shape_ref.Address(vis0, y);
  // The shape pointer advances by this step as well, so both planes must share it.
  const ptrdiff_t xs = static_cast<ptrdiff_t>(raster->color_geo.x_step);
  const bool check = priority_on_ && y >= priority_rect_.y0 && y < priority_rect_.y1;
  for (int32_t x = vis0; x <= vis1; ++x, color += xs, shape += xs) {
    if (check && x >= priority_rect_.x0 && x < priority_rect_.x1) {
      const float pc = std::min(std::max(pr, 0.0f), 1.0f);
      const auto p16 = static_cast<uint16_t>(std::floor(pc * 65535.0f));
      uint16_t& stored = priority_[static_cast<size_t>(y - priority_rect_.y0) *
                                       static_cast<size_t>(priority_rect_.x1 - priority_rect_.x0) +
                                   static_cast<size_t>(x - priority_rect_.x0)];
      // The higher priority wins, and a tie goes to the later triangle. A hidden pixel must still
      // go through the increments at next, or the rest of the span would have the wrong colours.
      if (p16 < stored) goto next;
      stored = p16;
    }
    color_map.Convert(color, step, span_color_);
    *shape = 255;
  next:
    for (int32_t k = 0; k < n; ++k) span_color_[k] += span_step_[k];
    pr += pstep;
  }
  ChargeTimeSlice(static_cast<int32_t>(std::min<int64_t>(200LL * (vis1 - vis0), INT32_MAX)));
}

GouraudVertexStreamSampler::GouraudVertexStreamSampler(TransientHeap& h, const SmoothShadeSetup& s,
                                                       const SmoothShadeParams& p, GouraudVertexStream& stream,
                                                       int32_t n)
    : GouraudPolygonSampler(h, s, p, n) {
  // The stream is left unread here, so corrupt data goes unreported when nothing is drawn.
  if (nothing_to_draw) return;
  // Three slots hold the current triangle and the fourth receives the next vertex, so reading
  // never overwrites a corner that may be reused.
  MeshVertex slots[4];
  for (MeshVertex& v : slots) {
    v.color = NewArray<float>(h, static_cast<size_t>(std::max(n, 1)));
    std::fill(v.color, v.color + std::max(n, 1), 0.0f);
  }
  int32_t va = 0, vb = 1, vc = 2;
  bool have_triangle = false;
  const bool transform = stream.InShadingSpace();
  // The returned vertex borrows the slot's colour array, so it is valid only until that slot is
  // read into again. Priority is 0 throughout.
  auto vertex = [&](int32_t i) { return GouraudVertex{slots[i].x, slots[i].y, 0.0f, slots[i].color}; };
  for (;;) {
    int32_t fresh = 0;
    while (fresh == va || fresh == vb || fresh == vc) ++fresh;
    const int32_t flag = stream.ReadVertex(slots[fresh], n);
    if (flag == 255) break;
    if (flag >= 3 || flag < 0) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "shading: vertex flag");
    // The first vertex has no earlier triangle to continue: it starts one, whatever its flag
    // says (as the reference renderers read such meshes).
    if (flag == 0 || !have_triangle) {
      // The two vertices that follow reuse the slots of the finished triangle.
      const int32_t second = va == fresh ? vb : va;
      const int32_t third = (vb != fresh && vb != second) ? vb : vc;
      // The flags of these two vertices are ignored except for the end marker.
      if (stream.ReadVertex(slots[second], n) == 255 || stream.ReadVertex(slots[third], n) == 255) {
        if (stream.Truncated()) break;  // the data ended inside a vertex: keep what was drawn
        ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "shading: incomplete triangle");
      }
      // From slots 0, 1, 2 with fresh 3, the new triangle is 3, 0, 1, which leaves slot 2 free for
      // the next read.
      va = fresh, vb = second, vc = third;
    } else {
      // Flag 1 continues from the edge vb-vc and flag 2 from va-vc. With triangle 3, 0, 1 and
      // fresh 2, flag 1 gives 0, 1, 2 and flag 2 gives 3, 1, 2.
      if (flag == 1) {
        va = vb, vb = vc, vc = fresh;
      } else {
        vb = vc, vc = fresh;
      }
    }
    have_triangle = true;
    ChargeTimeSlice(100);
    DrawTriangle(vertex(va), vertex(vb), vertex(vc), transform);
  }
}

// The sampler's constructor reads the stream to its end, so the stream must still stand at its
// first vertex when the sampler is built.
RasterPainter* MakeGouraudShadingPainter(TransientHeap& heap, const SmoothShadeSetup& setup,
                                         const SmoothShadeParams& params, GouraudVertexStream& stream,
                                         int32_t components) {
  return MakeMeshPainter<GouraudVertexStreamSampler>(heap, setup, params, stream, components);
}

}  // namespace velloria::imaging_model
