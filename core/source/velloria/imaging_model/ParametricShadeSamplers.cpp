/*
 * Builds painters for three kinds of shading whose colour follows from a parametric value at each
 * point. A maker puts a sampler in the heap and wraps it in the clip; the constructor fixes the
 * geometry and, for axial and radial shadings, fills a colour table. Each SampleLine call then
 * maps the centre of pixel current_x back to shading space, sets run_end and run_transparent, and
 * writes colours for a painted run. Whatever the constructor derives (inverse, boundaries, table)
 * is only read while sampling, so it must be complete by then.
 */
#include "velloria/imaging_model/ParametricShadeSamplers.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

namespace velloria::imaging_model {

// The translation of m also passes through the linear part of s: a shift of 2 in x followed by a
// scale of 3 gives e = 2 * 3 = 6.
Matrix ConcatMatrix(const Matrix& m, const Matrix& s) {
  return Matrix{m.a * s.a + m.b * s.c, m.a * s.b + m.b * s.d, m.c * s.a + m.d * s.c,
                m.c * s.b + m.d * s.d, m.e * s.a + m.f * s.c + s.e, m.e * s.b + m.f * s.d + s.f};
}

namespace {

template <class Sampler, class Record>
RasterPainter* MakePainter(TransientHeap& heap, const SmoothShadeSetup& setup, const SmoothShadeParams& params,
                           const Record& record) {
  // Keep is reached only when both the sampler and its clip have been made, so a throw in either
  // step leaves the mark unkept.
  RollbackMark mark(heap);
  auto* sampler = heap.New<Sampler>(heap, setup, params, record);
  RasterPainter* p = ApplyShadingBBoxClip(heap, setup, sampler->coverage_layout, sampler, &sampler->painter);
  mark.Keep();
  return p;
}

bool AllFinite(const float* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Type 1

FunctionShadeSampler::FunctionShadeSampler(TransientHeap& h, const SmoothShadeSetup& s, const SmoothShadeParams& p,
                                           const FunctionShadeRecord& r)
    : SmoothShadeSamplerWithOneLineGraphicStore(h, s, p) {
  std::copy(r.domain, r.domain + 4, domain);
  // The colour comes from the function of the domain point: without one there is nothing to read.
  if (!p.function) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "shading: type 1 without Function");
  // The record's matrix takes domain points to shading space and the setup's goes on from there,
  // so the inverse leads from a pixel straight to the function's inputs.
  if (!nothing_to_draw) SetMatrix(ConcatMatrix(r.matrix, s.matrix));
  // With a background, points outside the domain are painted too, so no run can come out
  // transparent.
  if (color_map.background) SetNeverTransparent();
}

// A run is the longest stretch of pixels sharing one state. Without a background, if pixels 10 to
// 14 fall inside the domain and 15 outside, the call from 10 paints five pixels and sets run_end
// to 15, where the next run starts.
void FunctionShadeSampler::SampleLine() {
  float u, v;
  MapBack(static_cast<float>(current_x) + 0.5f, static_cast<float>(current_y) + 0.5f, u, v);
  const int32_t xmax = XMax();
  const uint8_t* bg = color_map.background;
  const ptrdiff_t step = ChannelStep();
  const int32_t m = color_map.m;
  int32_t state = -1;  // 0 painted, 1 transparent
  // This end stands unless the loop meets a pixel of the other state.
  run_end = xmax;
  for (int32_t i = current_x; i < xmax; ++i) {
    ChargeTimeSlice(10000);
    // Both ends of each interval count as inside. A NaN coordinate fails the comparisons and is
    // treated as outside.
    const bool inside = u >= domain[0] && u <= domain[1] && v >= domain[2] && v <= domain[3];
    const int32_t st = inside || bg ? 0 : 1;
    if (state < 0) {
      state = st;
    } else if (st != state) {
      run_end = i;
      break;
    }
    if (st == 0) {
      uint8_t* out = RowPixel(i);
      if (inside) {
        const float in[2] = {u, v};
        color_map.Convert(out, step, in);
      } else {
        for (int32_t k = 0; k < m; ++k) out[k * step] = bg[k];
      }
    }
    // The map is affine, so one pixel to the right adds the same pair to (u, v), and no pixel
    // after the first needs a full mapping.
    u += inverse[0];
    v += inverse[1];
  }
  run_transparent = state == 1 ? 1 : 0;
}

namespace {
// The steps of a colour table wanting `pixels` of them: at least 256, at most the cap.
int32_t ShadeTableSteps(double pixels) {
  // The negated test also sends NaN to the minimum. Otherwise the count is rounded up: 1000.2
  // gives 1001 and 20000 gives the cap of 16384.
  if (!(pixels > 256)) return 256;
  return pixels >= kMaxAxialTableSteps ? kMaxAxialTableSteps : static_cast<int32_t>(std::ceil(pixels));
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Type 2

AxialShadeSampler::AxialShadeSampler(TransientHeap& h, const SmoothShadeSetup& s, const SmoothShadeParams& p,
                                     const AxialShadeRecord& r)
    : SmoothShadeSamplerWithOneLineGraphicStore(h, s, p),
      t0(r.t0),
      t1(r.t1),
      dt(r.t1 - r.t0),
      extend0(r.extend0),
      extend1(r.extend1) {
  if (nothing_to_draw) return;
  if (!AllFinite(r.coords, 4)) {
    nothing_to_draw = true;
    return;
  }
  // The differences are taken in double, so two large float coordinates of opposite sign do not
  // overflow before the length is known.
  const double dx = static_cast<double>(r.coords[2]) - r.coords[0], dy = static_cast<double>(r.coords[3]) - r.coords[1];
  const double len = std::hypot(dx, dy);
  // Coincident end points give no direction to divide by, and a length beyond the float range
  // could not be stored in the member.
  if (!(len > 0) || !std::isfinite(static_cast<float>(len))) {
    nothing_to_draw = true;
    return;
  }
  length = static_cast<float>(len);
  const float ux = static_cast<float>(dx / len), uy = static_cast<float>(dy / len);
  // The axis is turned onto u, with its start at the origin, so u alone decides the colour. For
  // coords 10, 20, 13, 24 the length is 5 and the direction (0.6, 0.8), and u = 5, v = 0 lands on
  // (13, 24).
  SetMatrix(ConcatMatrix(Matrix{ux, uy, -uy, ux, r.coords[0], r.coords[1]}, s.matrix));
  if (nothing_to_draw) return;
  // Four entries per device pixel along the axis (within a cap): a function with hard steps (a
  // stitching function's bounds) then switches within an eighth of a pixel of its true place
  // instead of at the nearest of 256 coarse entries.
  const double per_pixel = std::hypot(static_cast<double>(inverse[0]), static_cast<double>(inverse[2]));
  // The divisor is the steepest change of u per device pixel. An axis of length 100 at 0.5 per
  // pixel covers 200 pixels and asks for 800 steps; a zero divisor falls back to the minimum.
  const double pixels = per_pixel > 0 ? 4 * static_cast<double>(length) / per_pixel : 0.0;
  table.Build(h, color_map, t0, t1, ShadeTableSteps(pixels));
  color_map.table = &table;
  // Pixels between the ends are painted in any case, so two extended ends or a background leave no
  // pixel without colour.
  if ((extend0 && extend1) || color_map.background) SetNeverTransparent();
}

// Each call yields one of three runs: before the start, past the end, or the gradient between. The
// run length is the number of pixel steps until u crosses the next limit, and it is infinite when
// u stands still or moves away from it.
void AxialShadeSampler::SampleLine() {
  float u, v;
  MapBack(static_cast<float>(current_x) + 0.5f, static_cast<float>(current_y) + 0.5f, u, v);
  const float du = inverse[0];
  if (u < 0) {
    // With u = -3 and du = 0.5 the start of the axis is 6 pixels away.
    SetRunEndFromCount(du > 0 ? -static_cast<double>(u) / du : HUGE_VAL);
    if (extend0) PaintRun(&t0);
    else PaintBackgroundOrTransparent();
    return;
  }
  if (u > length) {
    SetRunEndFromCount(du < 0 ? (static_cast<double>(u) - length) / -du : HUGE_VAL);
    if (extend1) PaintRun(&t1);
    else PaintBackgroundOrTransparent();
    return;
  }
  // The limit depends on the direction: for length 10 and u = 4, du = 2 reaches the end after 3
  // pixels and du = -2 reaches the start after 2.
  SetRunEndFromCount(du > 0 ? (static_cast<double>(length) - u) / du : du < 0 ? u / -static_cast<double>(du) : HUGE_VAL);
  run_transparent = 0;
  const ptrdiff_t step = ChannelStep();
  const float scale = dt / length;
  for (int32_t i = current_x; i < run_end; ++i) {
    const float t = t0 + u * scale;
    color_map.Convert(RowPixel(i), step, &t);
    u += du;
  }
}

// ---------------------------------------------------------------------------------------------
// Type 3

float RadialShadeSampler::Boundary::Distance(float x, float y) const {
  // Distances are signed, positive on the inner side. The half-plane result is held within 128
  // either way and turns NaN into 0, which counts as inside with no room to move.
  if (kind == 1) {
    const float d = (x - v[0]) * v[2] + (y - v[1]) * v[3];
    return std::isnan(d) ? 0.0f : std::min(std::max(d, -128.0f), 128.0f);
  }
  // A circle of radius 5 gives 2 for a point 3 from its centre and -4 for one 9 away.
  if (kind == 2) return v[2] - std::hypot(x - v[0], y - v[1]);
  return 128.0f;
}

RadialShadeSampler::RadialShadeSampler(TransientHeap& h, const SmoothShadeSetup& st, const SmoothShadeParams& pr,
                                       const RadialShadeRecord& r)
    : SmoothShadeSamplerWithOneLineGraphicStore(h, st, pr),
      x0(r.coords[0]),
      y0(r.coords[1]),
      r0(r.coords[2]),
      x1(r.coords[3]),
      y1(r.coords[4]),
      r1(r.coords[5]),
      t0(r.t0),
      t1(r.t1),
      extend0(r.extend0),
      extend1(r.extend1) {
  if (nothing_to_draw) return;
  // Non-finite circles, or two point circles, describe no area: nothing is painted.
  if (!AllFinite(r.coords, 6) || !(r0 + r1 > 0)) {
    nothing_to_draw = true;
    return;
  }
  const double D = std::hypot(static_cast<double>(x1) - x0, static_cast<double>(y1) - y0);
  const float rmin = std::min(r0, r1), rmax = std::max(r0, r1);
  // The smaller circle lies within the larger one, touching included: radii 2 and 5 nest with
  // centres 3 apart but not 4 apart.
  if (rmin + D <= rmax) {
    not_nested = 0;
    if (r0 < r1) {
      // Circle 0 must be the larger of a nested pair, since Classify takes everything outside it
      // as the extension of that end. Values and extend flags move with their circles, so the
      // gradient itself is unchanged.
      std::swap(x0, x1), std::swap(y0, y1), std::swap(r0, r1);
      std::swap(t0, t1), std::swap(extend0, extend1);
    }
    boundaries[0] = {2, {x0, y0, r0, 0}};
    boundaries[1] = {2, {x1, y1, r1, 0}};
  } else {
    not_nested = 1;
    boundaries[0] = {2, {x0, y0, r0, 0}};
    boundaries[1] = {2, {x1, y1, r1, 0}};
    // D exceeds rmax - rmin here, so it is above zero and can be divided by.
    const double ux = (x1 - x0) / D, uy = (y1 - y0) / D;
    // These are the sine and cosine that tilt the normals of the two common outer tangents. Equal
    // radii give 0 and 1, tangents parallel to the line of centres. The clamp absorbs rounding
    // below zero.
    const double ss = (static_cast<double>(r0) - r1) / D, sc = std::sqrt(std::max(0.0, 1 - ss * ss));
    const double q1x = ux * ss - uy * sc, q1y = uy * ss + ux * sc;
    const double q2x = ux * ss + uy * sc, q2y = uy * ss - ux * sc;
    auto half = [](double px, double py, double nx, double ny) {
      const double l = std::hypot(nx, ny);
      if (l > 0) nx /= l, ny /= l;
      return Boundary{1, {static_cast<float>(px), static_cast<float>(py), static_cast<float>(nx), static_cast<float>(ny)}};
    };
    // T1 and T2 are the points where the tangents touch circle 0.
    const double T1x = x0 + r0 * q1x, T1y = y0 + r0 * q1y, T2x = x0 + r0 * q2x, T2y = y0 + r0 * q2y;
    // The first two half-planes keep the strip between the tangents. The next two are bounded by
    // the chords of tangency, each facing the other circle, and tell the far side of a circle from
    // the side facing its partner.
    boundaries[2] = half(T1x, T1y, -q1x, -q1y);
    boundaries[3] = half(T2x, T2y, -q2x, -q2y);
    boundaries[4] = half(T1x, T1y, ux, uy);
    boundaries[5] = half(x1 + r1 * q1x, y1 + r1 * q1y, -ux, -uy);
  }
  mean_radius = (r0 + r1) / 2;
  // At z from -1 to 1 the interpolated circle has radius mean_radius * (1 + k * z): radii 1 and 3
  // give a mean of 2 and k = 0.5, so z = -1 returns 1 and z = 1 returns 3.
  k = (r1 - r0) / (r0 + r1);
  {
    const double a = static_cast<double>(x0) - x1, b = static_cast<double>(y0) - y1, c = static_cast<double>(r0) + r1;
    // Dividing by the sum of magnitudes first keeps the squares in range. The sum is above zero
    // because the radii add up to more than zero.
    const double sum = std::fabs(a) + std::fabs(b) + std::fabs(c);
    const double an = a / sum, bn = b / sum, cn = c / sum;
    const double len = std::sqrt(an * an + bn * bn + cn * cn) * sum;
    p = static_cast<float>(a / len), q = static_cast<float>(b / len), s = static_cast<float>(c / len);
  }
  // The sign tells the cases apart: negative for strictly nested circles, zero where they touch
  // from within, positive otherwise. With radii 1 and 3 and centres 3 apart it is 0.36 - 0.16 =
  // 0.2.
  quad_a = p * p + q * q - (s * k) * (s * k);
  step_x = inverse[0] / mean_radius;
  step_y = inverse[1] / mean_radius;
  // As for axial shadings, four entries per device pixel over which the value runs from t0 to t1:
  // at most the span of the two circles, at the matrix's largest scale.
  {
    const double scale = std::max(std::hypot(static_cast<double>(matrix.a), static_cast<double>(matrix.b)),
                                  std::hypot(static_cast<double>(matrix.c), static_cast<double>(matrix.d)));
    const double span = std::hypot(static_cast<double>(x1) - x0, static_cast<double>(y1) - y0) + std::max(r0, r1);
    // This must follow the swap above, so that the table runs between the same t0 and t1 that
    // sampling uses.
    table.Build(h, color_map, t0, t1, ShadeTableSteps(4 * span * scale));
  }
  color_map.table = &table;
  // Nested circles extended both ways cover the plane; two apart always leave the outside.
  if ((!not_nested && extend0 && extend1) || color_map.background) SetNeverTransparent();
}

// The raw region says where the point lies; the final switch turns it into what is painted: 0 for
// background or nothing, 1 and 2 for the gradient, 4 and 5 for the flat colours of t0 and t1. For
// nested circles of radius 5 and 2 about one centre, a point at distance 3 has dA = 2 and dB = -1,
// hence region 1 with bound 1.
int32_t RadialShadeSampler::Classify(float x, float y, float& bound) const {
  const float dA = boundaries[0].Distance(x, y), dB = boundaries[1].Distance(x, y);
  const float aA = std::fabs(dA), aB = std::fabs(dB);
  int32_t region;
  if (!not_nested) {
    if (!(dA >= 0)) {
      region = 4, bound = aA;
    } else if (dB >= 0) {
      region = 3, bound = std::min(aA, aB);
    } else {
      region = 1, bound = std::min(aA, aB);
    }
  } else {
    const float dC = boundaries[2].Distance(x, y), dD = boundaries[3].Distance(x, y);
    const float aC = std::fabs(dC), aD = std::fabs(dD), aCD = std::min(aC, aD);
    if (dD < 0) {
      region = 0, bound = aCD;
    } else if (dC < 0) {
      region = 0, bound = aCD;
    } else if (dA < 0 && boundaries[4].Distance(x, y) < 0) {
      region = 4, bound = std::min(aCD, aA);
    } else if (dB < 0 && boundaries[5].Distance(x, y) < 0) {
      region = 5, bound = std::min(aCD, aB);
    } else if (dA >= 0 && dB >= 0) {
      region = 3, bound = std::min(aA, aB);
    } else if (dB < 0) {
      region = 1, bound = std::min(std::min(aCD, aA), aB);
    } else {
      region = 2, bound = std::min(aA, aB);
    }
  }
  if (std::isnan(bound)) bound = 0;
  switch (region) {
    case 2: return extend1 ? 5 : 2;
    // Inside both circles the end colour wins over the start colour. Region 3 is always replaced
    // here, so SampleLine never receives it.
    case 3: return extend1 ? 5 : (!not_nested ? 0 : (extend0 ? 4 : 0));
    case 4: return extend0 ? 4 : 0;
    case 5: return extend1 ? 5 : 0;
    default: return region;
  }
}

void RadialShadeSampler::SampleLine() {
  float u, v;
  MapBack(static_cast<float>(current_x) + 0.5f, static_cast<float>(current_y) + 0.5f, u, v);
  const Matrix& M = matrix;
  // sigma is the least factor by which the matrix stretches a length. A point free to move by
  // bound in shading space can therefore move at least sigma * bound device pixels in any
  // direction without leaving its region.
  double sigma;
  if (M.b == 0 && M.c == 0) {
    sigma = std::min(std::fabs(M.a), std::fabs(M.d));
  } else {
    // This is the smaller singular value, from the squared row lengths and their dot product. Rows
    // (0, 2) and (-3, 0) give e = 4, o = 9, T = 5 and sigma = 2.
    const double t = static_cast<double>(M.a) * M.c + static_cast<double>(M.b) * M.d;
    const double e = static_cast<double>(M.a) * M.a + static_cast<double>(M.b) * M.b;
    const double o = static_cast<double>(M.c) * M.c + static_cast<double>(M.d) * M.d;
    const double T = std::sqrt(4 * t * t + (e - o) * (e - o));
    sigma = e + o > T ? std::sqrt((e + o - T) / 2) : 0.0;
  }
  float bound = 0;
  const int32_t region = Classify(u, v, bound);
  SetRunEndFromCount(sigma * bound);
  if (region == 0) return PaintBackgroundOrTransparent();
  if (region == 4) return PaintRun(&t0);
  if (region == 5) return PaintRun(&t1);
  run_transparent = 0;
  // Positions are measured from the midpoint of the centres in units of the mean radius, the scale
  // in which step_x and step_y were prepared.
  float px = (u - (x0 + x1) / 2) / mean_radius, py = (v - (y0 + y1) / 2) / mean_radius;
  // Two circles of the family can pass through one point; the region decides which root is taken.
  const float sign = region == 1 ? 1.0f : -1.0f;
  const ptrdiff_t step = ChannelStep();
  for (int32_t i = current_x; i < run_end; ++i) {
    const float B = 2 * (px * p + py * q - s * k);
    const float C = px * px + py * py - 1;
    float z;
    // Near zero the quadratic term would make the division below unstable, so the equation is
    // solved as a linear one.
    if (std::fabs(quad_a) <= std::fabs(B) / 256) {
      z = -C * s / B;
    } else {
      // For concentric circles of radius 3 and 1, a point at distance 2 has quad_a = -0.25, B = 1
      // and C = 0, which gives z = 0, halfway between t0 and t1.
      z = s * (sign * std::sqrt(std::max(0.0f, B * B - 4 * quad_a * C)) - B) / (2 * quad_a);
    }
    // The negated test also catches NaN, so t stays between t0 and t1.
    if (!(z >= -1)) z = -1;
    if (z > 1) z = 1;
    const float t = ((t0 + t1) + z * (t1 - t0)) / 2;
    color_map.Convert(RowPixel(i), step, &t);
    px += step_x;
    py += step_y;
  }
}

// ---------------------------------------------------------------------------------------------

RasterPainter* MakeFunctionShadePainter(TransientHeap& heap, const SmoothShadeSetup& setup,
                                        const SmoothShadeParams& params, const FunctionShadeRecord& record) {
  // Only the sampler class differs between the three makers; MakePainter does the work for each.
  return MakePainter<FunctionShadeSampler>(heap, setup, params, record);
}

RasterPainter* MakeAxialShadePainter(TransientHeap& heap, const SmoothShadeSetup& setup,
                                     const SmoothShadeParams& params, const AxialShadeRecord& record) {
  return MakePainter<AxialShadeSampler>(heap, setup, params, record);
}

RasterPainter* MakeRadialShadePainter(TransientHeap& heap, const SmoothShadeSetup& setup,
                                      const SmoothShadeParams& params, const RadialShadeRecord& record) {
  return MakePainter<RadialShadeSampler>(heap, setup, params, record);
}

}  // namespace velloria::imaging_model
