/*
 * Turns a shading into pixels row by row: colours become device bytes, a sampler writes runs of
 * them into a raster one row high, and a painter offers that raster or the constant-zero planes
 * for each run. The base constructor goes first, so the colour map, the matrix and the clip path
 * are settled, or nothing_to_draw is set, before the row store is made. For each run SetXImpl
 * stores current_x, calls SampleLine and then reads run_end and run_transparent, the state that
 * the paint helpers share. ApplyShadingBBoxClip is applied on top, to multiply in the bounding
 * box.
 */
#include "velloria/imaging_model/SmoothShadeSampler.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "velloria/imaging_model/OperationRasterPainter.h"
#include "velloria/imaging_model/SuperSamplingBezierRasterPainter.h"
#include "velloria/runtime/Error.h"

namespace velloria::imaging_model {

uint8_t ShadeFloatToByte(float v) {
  // Written as a negation so that NaN becomes 0 as well. Values below 1 are rounded down, so 0.5
  // gives 127.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<uint8_t>(std::floor(v * 255.0f));
}

// Colour is stored in reverse component order. With shape, one extra byte per pixel serves as both
// shape and alpha; without it, both are the constant one and take no storage, and three components
// are padded to four bytes. With constant_y a single row stands for every y.
PixelLayout ShadeColorLayout(int32_t m, bool with_shape, bool constant_y) {
  PixelLayout l;
  l.color_count = m;
  l.reversed = 1;
  l.kind = 0;
  l.constant_y = constant_y ? 1 : 0;
  l.color_present = 1;
  if (with_shape) {
    l.pixel_size = m + 1;
    l.first_color_offset = 0;
    l.shape_kind = 2;
    l.alpha_kind = 2;
  } else {
    l.pixel_size = m == 3 ? 4 : m;
    l.first_color_offset = m == 3 ? 1 : 0;  // colour in bytes 2, 1, 0; a filler byte at 3
    l.shape_kind = 1;
    l.alpha_kind = 1;
  }
  return l;
}

// ---------------------------------------------------------------------------------------------
// Colour map and lookup table

ShadeColorMap::ShadeColorMap(TransientHeap& heap, const SmoothShadeSetup& setup, const SmoothShadeParams& params) {
  // Returns before the scratch arrays are allocated, so nothing_to_draw has to be checked before
  // any conversion.
  if (!params.converter || params.components <= 0 || setup.dest_components <= 0) {
    nothing_to_draw = true;
    return;
  }
  function = params.function;
  converter = params.converter;
  n = params.components;
  m = setup.dest_components;
  source = NewArray<float>(heap, static_cast<size_t>(n));
  destination = NewArray<float>(heap, static_cast<size_t>(m));
  std::fill(source, source + n, 0.0f);
  std::fill(destination, destination + m, 0.0f);
  if (params.background) {
    // The copy below reads n floats, so a shorter array is refused first. The background goes
    // through the converter alone: it is already a colour, not an input for the function.
    if (params.background_count < n) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "shading: Background too short");
    std::copy(params.background, params.background + n, source);
    converter->Convert(destination, source);
    background = NewArray<uint8_t>(heap, static_cast<size_t>(m));
    for (int32_t k = 0; k < m; ++k) background[k] = ShadeFloatToByte(destination[k]);
  }
}

// Works through the shared arrays source and destination, so calls on one map must not overlap.
// With a function, `in` holds the function's input; without one it must hold n colour components.
// A negative step writes the channels in reverse order.
void ShadeColorMap::ConvertDirect(uint8_t* out, ptrdiff_t step, const float* in) {
  if (function) {
    function->Evaluate(source, in);
  } else {
    std::copy(in, in + n, source);
  }
  converter->Convert(destination, source);
  for (int32_t k = 0; k < m; ++k) out[k * step] = ShadeFloatToByte(destination[k]);
}

void ShadeLookupTable::Build(TransientHeap& heap, ShadeColorMap& map, float a, float b, int32_t n) {
  t0 = a;
  t1 = b;
  tmax = std::max(a, b);
  tmin = std::min(a, b);
  bytes_per_entry = map.m;
  steps = n;
  // Multiplying t - t0 by this gives the entry position from 0 to n: for a = 0, b = 2 and n = 256
  // it is 128, so t = 1 falls on entry 128. It is negative when b < a, and 0 for an empty range to
  // avoid a division by zero.
  scale = a != b ? static_cast<double>(n) / (static_cast<double>(b) - a) : 0.0;
  const size_t count = static_cast<size_t>(n) + 1;
  // Dividing the limit instead of multiplying the counts keeps the check itself from wrapping
  // round.
  if (static_cast<size_t>(map.m) > SIZE_MAX / 4 / count) ThrowOverflowError();
  entries = NewArray<uint8_t>(heap, count * static_cast<size_t>(map.m));
  // Each entry's value is computed from its index (not accumulated), so that the ends are
  // exactly t0 and t1: a stitching function switches at its bounds.
  for (size_t i = 0; i < count; ++i) {
    float t = i + 1 == count ? b : static_cast<float>(a + (static_cast<double>(b) - a) * static_cast<double>(i) / n);
    map.ConvertDirect(entries + i * static_cast<size_t>(map.m), 1, &t);
  }
}

// ---------------------------------------------------------------------------------------------
// Sampler base

SmoothShadeSampler::SmoothShadeSampler(TransientHeap& h, const SmoothShadeSetup& s, const SmoothShadeParams& p)
    : heap(h), setup(s), params(p), color_map(h, s, p), clip_path(&h, 8) {
  // The sampler keeps its own copy on the heap, so params.background does not depend on the
  // caller's array staying alive.
  if (p.background && p.background_count > 0) {
    float* copy = NewArray<float>(h, static_cast<size_t>(p.background_count));
    std::copy(p.background, p.background + p.background_count, copy);
    params.background = copy;
  }
  // Has to precede SetMatrix, which may only raise the flag; assigned afterwards, this would wipe
  // out its verdict.
  nothing_to_draw = color_map.nothing_to_draw;
  SetMatrix(s.matrix);
  if (nothing_to_draw || !params.has_bbox) return;

  float x0 = params.bbox[0], y0 = params.bbox[1], x1 = params.bbox[2], y1 = params.bbox[3];
  Matrix inv;
  // The box is in shading space, so the region, widened by 2 pixels on each side, is mapped back
  // there and the two are intersected. This keeps a very large box from producing an equally large
  // path. If the matrix cannot be inverted, the box is used as it is.
  if (InvertMatrix(inv, s.matrix)) {
    const IntRect& r = s.region.rect;
    const double ex[2] = {static_cast<double>(r.x0) - 2, static_cast<double>(r.x1) + 2};
    const double ey[2] = {static_cast<double>(r.y0) - 2, static_cast<double>(r.y1) + 2};
    double minx = HUGE_VAL, miny = HUGE_VAL, maxx = -HUGE_VAL, maxy = -HUGE_VAL;
    for (double X : ex) {
      for (double Y : ey) {
        const double u = inv.a * X + inv.c * Y + inv.e, v = inv.b * X + inv.d * Y + inv.f;
        minx = std::min(minx, u), maxx = std::max(maxx, u);
        miny = std::min(miny, v), maxy = std::max(maxy, v);
      }
    }
    const float left = std::max(x0, static_cast<float>(minx));
    // When the two do not meet, the box collapses instead of turning inside out: 0 to 10 against
    // 20 to 30 gives left = right = 20.
    const float right = std::max(std::min(x1, static_cast<float>(maxx)), left);
    const float bottom = std::max(y0, static_cast<float>(miny));
    const float top = std::max(std::min(y1, static_cast<float>(maxy)), bottom);
    x0 = left, x1 = right, y0 = bottom, y1 = top;
  }
  clip_path.PushBack({x0, y0, kPathMove});
  clip_path.PushBack({x1, y0, kPathLine});
  clip_path.PushBack({x1, y1, kPathLine});
  clip_path.PushBack({x0, y1, kPathLine});
  clip_path.PushBack({x0, y0, kPathClose});
}

void SmoothShadeSampler::SetMatrix(const Matrix& m) {
  matrix = m;
  const float v[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
  for (float f : v) {
    if (!std::isfinite(f)) {
      nothing_to_draw = true;
      return;
    }
  }
  const double det = static_cast<double>(m.a) * m.d - static_cast<double>(m.b) * m.c;
  // The inverse divides the entries by the determinant, which can overflow a float only when that
  // is below 1. Comparing with det x FLT_MAX finds this without dividing; a determinant of 0 makes
  // the limit 0, so every comparison fails and nothing is drawn.
  if (std::fabs(det) < 1.0) {
    const double lim = std::fabs(det) * FLT_MAX;
    if (!(std::fabs(m.a) < lim && std::fabs(m.b) < lim && std::fabs(m.c) < lim && std::fabs(m.d) < lim)) {
      nothing_to_draw = true;
      return;
    }
  }
  // The translation is left out because `inverse` has room for the four linear terms only.
  Matrix lin{m.a, m.b, m.c, m.d, 0, 0}, inv;
  if (!InvertMatrix(inv, lin)) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "shading: matrix not invertible");
  inverse[0] = inv.a, inverse[1] = inv.b, inverse[2] = inv.c, inverse[3] = inv.d;
}

// ---------------------------------------------------------------------------------------------
// One-line store and its painter

SmoothShadeSamplerWithOneLineGraphicStore::SmoothShadeSamplerWithOneLineGraphicStore(TransientHeap& h,
                                                                                     const SmoothShadeSetup& s,
                                                                                     const SmoothShadeParams& p)
    : SmoothShadeSampler(h, s, p),
      color_layout(ShadeColorLayout(s.dest_components > 0 ? s.dest_components : 1, false, true)),
      coverage_layout(ShadeColorLayout(s.dest_components > 0 ? s.dest_components : 1, true, true)),
      color_raster(Raster::Create(h, h, IntRect{s.region.col0, s.region.rect.y0, s.region.col1, s.region.rect.y1},
                                  color_layout)),
      color_plane(color_raster->color_ref),
      painter(*this) {}

// Converts one colour at current_x and copies it up to run_end, which therefore has to be set
// before the call. The first pixel is written whatever run_end is.
void SmoothShadeSamplerWithOneLineGraphicStore::PaintRun(const float* in) {
  run_transparent = 0;
  uint8_t* first = RowPixel(current_x);
  const ptrdiff_t step = ChannelStep();
  color_map.Convert(first, step, in);
  const int32_t m = color_map.m;
  for (int32_t x = current_x + 1; x < run_end; ++x) {
    uint8_t* p = RowPixel(x);
    for (int32_t k = 0; k < m; ++k) p[k * step] = first[k * step];
  }
}

void SmoothShadeSamplerWithOneLineGraphicStore::PaintBackgroundOrTransparent() {
  const uint8_t* bg = color_map.background;
  // Without a background no pixel is written; the flag alone makes the painter select its zero
  // planes.
  if (!bg) {
    run_transparent = 1;
    return;
  }
  run_transparent = 0;
  const ptrdiff_t step = ChannelStep();
  for (int32_t x = current_x; x < run_end; ++x) {
    uint8_t* p = RowPixel(x);
    for (int32_t k = 0; k < color_map.m; ++k) p[k * step] = bg[k];
  }
}

void SmoothShadeSamplerWithOneLineGraphicStore::SetRunEndFromCount(double n) {
  const int32_t xmax = std::min(setup.region.rect.x1, setup.region.col1);
  // NaN, negative and very large counts mean that the run has no nearer end, so it goes to the
  // region's edge. The range is checked before the cast to integer.
  if (!(n <= 2147483648.0) || n < -2147483648.0 || std::floor(n) < 0) {
    run_end = xmax;
    return;
  }
  const int64_t e = static_cast<int64_t>(current_x) + static_cast<int64_t>(std::floor(n));
  // With current_x = 10, a count of 3.7 ends the run at 13, and 0.4 ends it at 11: a run always
  // advances by a pixel. The sum is made in 64 bits so that it cannot overflow.
  run_end = static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(e, xmax), static_cast<int64_t>(current_x) + 1));
}

SmoothShadeSamplerWithOneLineGraphicStoreRasterPainter::SmoothShadeSamplerWithOneLineGraphicStoreRasterPainter(
    SmoothShadeSamplerWithOneLineGraphicStore& s)
    : sampler(s),
      one(GenericRasterXWalker::FromPlane(ConstantOnePlane())),
      zero(GenericRasterXWalker::FromPlane(ConstantZeroPlane())),
      color(GenericRasterXWalker::FromPlane(s.color_plane)) {
  // Set 0 is the row's colour at full shape and alpha, set 1 is fully transparent; SetXImpl
  // switches between them through current_set.
  sets[0] = {&one, &one, &color};
  sets[1] = {&zero, &zero, &zero};
  plane_sets = sets;
  plane_set_count = 2;
  flags = 0;
  current_set = 0;
}

void SmoothShadeSamplerWithOneLineGraphicStoreRasterPainter::SetYImpl(int32_t y) {
  sampler.current_y = y;
  // Drops the previous row's run end. Should SampleLine leave this value in place, SetXImpl
  // returns a run of a single pixel.
  sampler.run_end = INT32_MIN;
}

void SmoothShadeSamplerWithOneLineGraphicStoreRasterPainter::IncrementYImpl() {
  ++sampler.current_y;
  sampler.run_end = INT32_MIN;
}

int32_t SmoothShadeSamplerWithOneLineGraphicStoreRasterPainter::SetXImpl(int32_t x, int32_t x_end) {
  // Only pixels inside the row store are sampled; anything else reads as transparent.
  const int32_t lo = std::max(sampler.setup.region.rect.x0, sampler.setup.region.col0);
  const int32_t hi = std::min(sampler.setup.region.rect.x1, sampler.setup.region.col1);
  if (x < lo || x >= hi || sampler.nothing_to_draw) {
    current_set = 1;
    // A run that starts left of the store stops at its edge so that the next call can sample: with
    // a store from 10 to 20, a request for 5 to 15 returns 10.
    return x < lo ? std::min(x_end, lo) : x_end;
  }
  sampler.current_x = x;
  sampler.SampleLine();
  current_set = sampler.run_transparent ? 1 : 0;
  // The sampler's run may reach past the request, so it is cut to x_end, and it is held to at
  // least one pixel so that the caller's walk moves on.
  return std::max(x + 1, std::min(x_end, sampler.run_end));
}

// ---------------------------------------------------------------------------------------------

RasterPainter* ApplyShadingBBoxClip(TransientHeap& heap, const SmoothShadeSetup& setup,
                                    const PixelLayout& coverage_layout, SmoothShadeSampler* sampler,
                                    RasterPainter* color_painter) {
  // A null result means that there is nothing to paint, so callers must test for it. Without a
  // clip path the colour painter comes back unchanged and no coverage planes are allocated.
  if (!sampler || sampler->nothing_to_draw || !color_painter) return nullptr;
  if (sampler->clip_path.empty()) return color_painter;
  GraphicXWalker output = MakeRasterPlanes(coverage_layout, setup.region, heap);
  PathRange path(sampler->clip_path.data(), sampler->clip_path.size());
  // The path's points are still in shading space, so the setup's matrix is passed along to take
  // them to the device.
  auto* clip = heap.New<FillPathRasterPainter>(heap, nullptr, setup.region, path, setup.matrix, nullptr, false);
  return MakeMultiplyPainter(heap, nullptr, setup.region, output, clip, color_painter);
}

}  // namespace velloria::imaging_model
