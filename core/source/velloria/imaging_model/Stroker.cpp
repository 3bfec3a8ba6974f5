/*
 * Turns a path into the outline of its stroke, or into centre lines when the stroke is very thin
 * on the device. StrokePath first has StrokeContext derive widths, tolerances, a user-space clip
 * and a dash copy, then gathers one subpath at a time in a reused Contour. The Contour drops what
 * lies clearly outside the clip and splits or flattens curves before a stroker walks its segments.
 * Strokers write through OutlineWriter, which holds back the two newest operations, so a final
 * Commit has to follow the last contour.
 */
#include "velloria/imaging_model/Stroker.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "velloria/imaging_model/ContourStroker.h"
#include "velloria/imaging_model/DashStroker.h"
#include "velloria/runtime/Error.h"

namespace velloria::imaging_model::stroker {

namespace {

constexpr float kTolerance19 = 1.0f / 524288.0f;  // 2^-19

// Rounding can leave the result at t = 1 slightly off b, which is why PointAt returns segment ends
// directly.
FloatPoint Lerp(FloatPoint a, FloatPoint b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

bool SamePoint(FloatPoint a, FloatPoint b) { return a.x == b.x && a.y == b.y; }

// Roots of A t^2 + B t + C in the open unit interval (at most two), ascending.
int SolveQuadraticInUnitInterval(double a, double b, double c, double roots[2]) {
  // Coefficients count as zero relative to the largest one, so the outcome does not depend on the
  // scale of the path.
  const double eps = std::max({std::fabs(a), std::fabs(b), std::fabs(c)}) * kEpsilon23;
  int n = 0;
  if (std::fabs(a) <= eps) {
    if (std::fabs(b) <= eps || b == 0) return 0;
    const double t = -c / b;
    if (t > 0 && t < 1) roots[n++] = t;
    return n;
  }
  const double disc = b * b - 4 * a * c;
  if (disc < 0) return 0;
  // b and the square root are added with the same sign, so no digits cancel when 4ac is small; the
  // second root then comes from c / q. For 1, -0.75, 0.125: disc = 0.0625, q = 0.5, roots 0.5 and
  // 0.25, swapped into ascending order below.
  const double q = -0.5 * (b + std::copysign(std::sqrt(disc), b));
  // q is 0 when b and the discriminant are both 0; the fallback q / a avoids dividing by it.
  double r[2] = {q / a, q != 0 ? c / q : q / a};
  if (r[0] > r[1]) std::swap(r[0], r[1]);
  // Roots this close to an end are dropped, since splitting there would yield a sliver of a curve.
  const double lo = kTolerance19, hi = 1.0 - kTolerance19;
  for (double t : r)
    if (t > lo && t < hi && (n == 0 || t != roots[n - 1])) roots[n++] = t;
  return n;
}

}  // namespace

// Largest and smallest stretch of the linear part, found as square roots of the eigenvalues of its
// transpose times itself. For a = 0, b = 2, c = -1, d = 0: e = 4, g = 1, f = 0, r = 3, giving 2
// and 1.
void SingularValues(const Matrix& m, float& smax, float& smin) {
  if (m.b == 0 && m.c == 0) {
    smax = std::fabs(m.a);
    smin = std::fabs(m.d);
    if (smax < smin) std::swap(smax, smin);
    return;
  }
  // Columns of the linear part: (a, b) and (c, d).
  const double e = double(m.a) * m.a + double(m.b) * m.b;
  const double g = double(m.c) * m.c + double(m.d) * m.d;
  // Dot product of the columns. When it is negligible they are perpendicular and their lengths are
  // already the answer.
  const double f = double(m.a) * m.c + double(m.b) * m.d;
  const double ac = double(m.a) * m.c;
  if (std::fabs(f) < ac * kEpsilon23) {
    smax = static_cast<float>(std::sqrt(std::max(e, g)));
    smin = static_cast<float>(std::sqrt(std::min(e, g)));
    return;
  }
  const double r = std::sqrt(4 * f * f + (e - g) * (e - g));
  smax = static_cast<float>(std::sqrt((e + g + r) / 2));
  // For a nearly singular matrix rounding can lift r to e + g or above; 0 is returned rather than
  // the root of a negative number.
  smin = e + g > r ? static_cast<float>(std::sqrt((e + g - r) / 2)) : 0.0f;
}

// Keeps a pointer to p, so the stroke record must outlive the context; the dash lengths are
// copied.
StrokeContext::StrokeContext(const StrokeParams& p, const IntRect& device_clip, const Matrix& matrix)
    : params(&p), dash_phase(p.dash_phase) {
  float smax = 0, smin = 0;
  SingularValues(matrix, smax, smin);
  // User-space length of one device pixel along the direction the matrix stretches most.
  pixel_size = smax > 0 ? 1.0f / smax : FLT_MAX;

  // User clip rectangle: the device clip mapped back, widened by what a stroke can reach.
  clip[0] = clip[1] = -FLT_MAX;
  // The unbounded default gives finite points region code 0, so nothing is rejected when the
  // matrix has no inverse or the miter limit exceeds 20.
  clip[2] = clip[3] = FLT_MAX;
  Matrix inv;
  const float e = p.join == 0 ? p.miter_limit : 1.0f;
  if (InvertMatrix(inv, matrix) && !(e > 20)) {
    const float xs[2] = {float(device_clip.x0), float(device_clip.x1)};
    const float ys[2] = {float(device_clip.y0), float(device_clip.y1)};
    float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
    // All four corners are mapped because under rotation or skew any of them can become an
    // extreme.
    for (float x : xs)
      for (float y : ys) {
        const float ux = inv.a * x + inv.c * y + inv.e, uy = inv.b * x + inv.d * y + inv.f;
        x0 = std::min(x0, ux), x1 = std::max(x1, ux), y0 = std::min(y0, uy), y1 = std::max(y1, uy);
      }
    // The margin is generous: a miter tip reaches half the width times the limit, and this allows
    // four times that. Width 10 with limit 10 widens each side by 200, while round or bevel joins
    // use 20.
    const float m = std::fabs(p.width) * (e < 1 ? 2.0f : 2.0f * e);
    x0 -= m, y0 -= m, x1 += m, y1 += m;
    if (!(x0 < x1) || !(y0 < y1)) x0 = y0 = x1 = y1 = 0;
    clip[0] = x0, clip[1] = y0, clip[2] = x1, clip[3] = y1;
  }

  tolerance = std::max(kTolerance19, smax > 0 ? 0.25f / smax : FLT_MAX);
  // Thin means at most 0.3 device pixels at the greatest stretch: width 0.1 at scale 2 is thin, at
  // scale 4 it is not. The negated test also makes a NaN width thin.
  thin = !(p.width * smax > 0.3f);

  float w = p.width;
  // Under a nearly uniform scale the stroke is narrowed by a quarter device pixel: width 2 at
  // scale 4 becomes (8 - 0.25) / 4 = 1.9375. With stronger anisotropy one user width could not
  // express that correction in every direction.
  if (smax > 0 && smax * p.width <= 1000 && smax - smin <= 0.3f * smin)
    w = std::max(0.0f, smax * p.width - 0.25f) / smax;
  // std::max returns its first argument when the comparison fails, so a NaN passes through here
  // and is caught by the next test.
  w = std::max(w, 0.0f);
  if (!(w >= 0)) w = 0;  // NaN width
  if (smax == 0) w = FLT_MAX;
  effective_width = w;
  // A quarter device pixel in user units. Zero is a signal, not a precision: StrokePath then keeps
  // curves as cubics through AddCurve, as for dashed or very wide strokes.
  flattening_tolerance = (p.dash_count == 0 && w < 90 && smax > 0) ? 0.25f / smax : 0.0f;
  half_width = w * 0.5f;
  half_width_squared = half_width * half_width;

  // A count without an array is treated as solid.
  dash_count_ = p.dash_values ? p.dash_count : 0;
  if (dash_count_ > 0) {
    // Keeps the byte count below from wrapping in 32 bits.
    if (dash_count_ > UINT32_MAX / 4) ThrowOverflowError();
    dash_bytes_ = dash_count_ * 4;
    float* dst = dash_inline_;
    // Up to four lengths use the inline array without an allocation.
    if (dash_count_ > 4) {
      dash_block_.reset(new (std::nothrow) float[dash_count_]);
      if (!dash_block_) ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
      dst = dash_block_.get();
    }
    std::memcpy(dst, p.dash_values, dash_bytes_);
    dash_values_ = dst;
  }
}

// Returns 0 inside the rectangle, edges included, and 1 to 8 for the regions around it. Each outer
// region is convex and misses the rectangle, so a line or a cubic's control points sharing one
// nonzero code cannot touch it. With clip 0, 0, 10, 10 the point (-5, 5) gives 8 and (15, 20)
// gives 5. Points left of the clip but with different codes are simply kept.
int32_t RegionCode(const float c[4], FloatPoint p) {
  const int xs = p.x < c[0] ? 0 : (p.x > c[2] ? 2 : 1);
  const int ys = p.y < c[1] ? 0 : (p.y > c[3] ? 2 : 1);
  static constexpr int32_t kCodes[3][3] = {{1, 8, 7}, {2, 0, 6}, {3, 4, 5}};  // [xs][ys]
  return kCodes[xs][ys];
}

// The ends are returned unchanged, not evaluated, so neighbouring segments meet exactly and
// SamePoint's exact comparison holds.
FloatPoint ContourSegment::PointAt(float t) const {
  if (count == 2) {
    if (t == 0) return p[0];
    if (t == 1) return p[1];
    return Lerp(p[0], p[1], t);
  }
  if (t == 0) return p[0];
  if (t == 1) return p[3];
  const float u = 1 - t;
  const float b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
  return {b0 * p[0].x + b1 * p[1].x + b2 * p[2].x + b3 * p[3].x, b0 * p[0].y + b1 * p[1].y + b2 * p[2].y + b3 * p[3].y};
}

// The rate of change per unit of t over the full 0..1 curve, not normalised and not rescaled to
// t0..t1.
FloatPoint ContourSegment::Derivative(float t) const {
  if (count == 2) return {p[1].x - p[0].x, p[1].y - p[0].y};
  const float u = 1 - t;
  const float a = 3 * u * u, b = 6 * u * t, c = 3 * t * t;
  return {a * (p[1].x - p[0].x) + b * (p[2].x - p[1].x) + c * (p[3].x - p[2].x),
          a * (p[1].y - p[0].y) + b * (p[2].y - p[1].y) + c * (p[3].y - p[2].y)};
}

// Rebuilds the part between ta and tb as a cubic from its end points and end derivatives: each
// inner control point lies a third of the derivative, scaled by tb - ta, from its end.
void ContourSegment::SubCubic(float ta, float tb, FloatPoint out[4]) const {
  if (count == 2) {
    const FloatPoint a = PointAt(ta), b = PointAt(tb);
    // Controls at the thirds give a straight cubic with constant speed, so callers need no
    // separate case for lines.
    out[0] = a, out[1] = Lerp(a, b, 1.0f / 3), out[2] = Lerp(a, b, 2.0f / 3), out[3] = b;
    return;
  }
  const FloatPoint a = PointAt(ta), b = PointAt(tb);
  const float s = tb - ta;
  const FloatPoint da = Derivative(ta), db = Derivative(tb);
  out[0] = a;
  out[1] = {a.x + da.x * s / 3, a.y + da.y * s / 3};
  out[2] = {b.x - db.x * s / 3, b.y - db.y * s / 3};
  out[3] = b;
  // The whole curve is copied so that its control points carry no rounding.
  if (ta == 0 && tb == 1) std::memcpy(out, p, sizeof(FloatPoint) * 4);
}

// Moves t forward by an arc length, no further than t1, and returns the length left over. On a
// line of length 10 from t = 0, a length of 4 gives t = 0.4 and returns 0; 12 gives t = 1 and
// returns 2.
double ContourSegment::AdvanceByLength(double& t, double length) const {
  if (count == 2) {
    const double len = std::hypot(double(p[1].x) - p[0].x, double(p[1].y) - p[0].y);
    const double avail = (double(t1) - t) * len;
    // Within the resolution of a float parameter of the end counts as reaching it, so that
    // rounding does not leave slivers of dashes at segment ends.
    if (len <= 0 || avail <= length + len * (4 * kEpsilon23)) {
      t = t1;
      return std::max(0.0, length - std::max(avail, 0.0));
    }
    t = std::min(double(t1), t + length / len);
    return 0;
  }
  double rem = length;
  while (t < t1) {
    // The curve is measured in parameter steps of 1/16, each taken as the mean of its end speeds
    // times dt. Length has to use the same steps, or the two would disagree on where a contour
    // ends.
    const double tn = std::min(double(t1), t + 1.0 / 16);
    const double dt = tn - t;
    const FloatPoint da = Derivative(static_cast<float>(t)), db = Derivative(static_cast<float>(tn));
    const double s = std::hypot(da.x, da.y), e = std::hypot(db.x, db.y);
    const double step = (s + e) * 0.5 * dt;
    if (step >= rem && step > 0) {
      double tau;
      // Speeds within about one percent of each other are treated as constant.
      if (s + e <= 0 || std::fabs((e - s) / (e + s)) < 0.01) {
        tau = rem / ((s + e) * 0.5);
      } else {
        // Speed varying linearly over the step: s tau + (e - s) tau^2 / (2 dt) = rem.
        const double a = (e - s) / (2 * dt);
        const double disc = s * s + 4 * a * rem;
        // This form of the root stays accurate when a is small. With s = 1, e = 3, dt = 0.0625 and
        // rem = 0.0625: a = 16, disc = 5, tau is about 0.0386.
        tau = disc > 0 ? (2 * rem) / (s + std::sqrt(disc)) : dt;
      }
      tau = std::clamp(tau, 0.0, dt);
      t = std::min({t + tau, tn, 1.0});
      return 0;
    }
    rem -= step;
    t = tn;
  }
  return std::max(rem, 0.0);
}

// Covers only t0..t1, so a trimmed dash piece reports its own length.
float ContourSegment::Length() const {
  if (count == 2)
    return static_cast<float>(std::hypot(double(p[1].x) - p[0].x, double(p[1].y) - p[0].y) * (double(t1) - t0));
  double sum = 0;
  for (double t = t0; t < t1;) {  // the same 1/16 trapezoid steps as AdvanceByLength
    const double tn = std::min(double(t1), t + 1.0 / 16);
    const FloatPoint da = Derivative(static_cast<float>(t)), db = Derivative(static_cast<float>(tn));
    sum += (std::hypot(da.x, da.y) + std::hypot(db.x, db.y)) * 0.5 * (tn - t);
    t = tn;
  }
  // Capped because converting a double beyond the float range is undefined.
  return static_cast<float>(std::min(sum, double(FLT_MAX)));
}

// Segments are rejected for solid strokes only. A dashed stroke needs the length of each segment,
// visible or not, or later dashes would shift.
Contour::Contour(TransientHeap& heap, const StrokeContext& context)
    : context_(&context), segments_(&heap, 10), reject_(context.dash_count() == 0) {}

Contour* Contour::Create(TransientHeap& heap, const StrokeContext& context) {
  return NewRecord<Contour>(heap, heap, context);
}

// The context and the reject setting stay, so one contour can serve successive subpaths.
void Contour::Clear() {
  segments_.Clear();
  closed = false;
  has_curve = false;
}

ContourSegment& Contour::Last() {
  if (segments_.empty()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "stroker: contour has no segment");
  return segments_.back();
}

// Reconnects the contour after dropped segments. Those form a chain inside one outer region, so
// the joining line stays outside the clip as well. Its zero vertex flags mark neither end as a
// vertex of the path.
void Contour::Bridge(FloatPoint p) {
  if (segments_.empty()) return;
  const ContourSegment& last = segments_.back();
  const FloatPoint e = last.End();
  if (SamePoint(e, p)) return;
  ContourSegment s;
  s.p[0] = e, s.p[1] = p, s.count = 2, s.vertex_flags = 0;
  segments_.PushBack(s);
}

void Contour::AddLine(FloatPoint a, FloatPoint b) {
  if (reject_) {
    const int32_t ca = RegionCode(context_->clip, a);
    // A start inside the clip needs no bridge, since a segment ending there is never dropped.
    if (ca != 0) {
      if (ca == RegionCode(context_->clip, b)) return;
      Bridge(a);
    }
  }
  ContourSegment s;
  s.p[0] = a, s.p[1] = b, s.count = 2, s.vertex_flags = 3;
  segments_.PushBack(s);
}

void Contour::AddCubic(const FloatPoint p[4], uint8_t flags) {
  ContourSegment s;
  std::memcpy(s.p, p, sizeof(s.p));
  s.count = 4;
  s.vertex_flags = flags;
  segments_.PushBack(s);
  has_curve = true;
}

// Adds a curve as cubics that are each monotonic in x and y; used when flattening is off.
void Contour::AddCurve(FloatPoint a, FloatPoint c1, FloatPoint c2, FloatPoint b) {
  // With both handles on their end points the curve is a straight line.
  if (SamePoint(a, c1) && SamePoint(c2, b)) return AddLine(a, b);
  if (reject_) {
    const int32_t ca = RegionCode(context_->clip, a);
    if (ca != 0 && ca == RegionCode(context_->clip, c1) && ca == RegionCode(context_->clip, c2) &&
        ca == RegionCode(context_->clip, b))
      return;
    Bridge(a);
  }
  // Split at the extrema of x and y so that every piece is monotonic.
  const FloatPoint pts[4] = {a, c1, c2, b};
  // Up to two roots for each axis plus the closing 1.
  double ts[5];
  int n = 0;
  for (int axis = 0; axis < 2; ++axis) {
    auto co = [&](int i) { return double(axis ? pts[i].y : pts[i].x); };
    // Coefficients of the derivative along one axis. For x values 0, 10, 10, 0 they are 0, -60 and
    // 30, so the curve is split at t = 0.5.
    const double A = 3 * (co(3) - 3 * co(2) + 3 * co(1) - co(0));
    const double B = 6 * (co(2) - 2 * co(1) + co(0));
    const double C = 3 * (co(1) - co(0));
    double r[2];
    const int k = SolveQuadraticInUnitInterval(A, B, C, r);
    for (int i = 0; i < k; ++i) ts[n++] = r[i];
  }
  for (int i = 1; i < n; ++i)  // at most four roots: insertion sort
    for (int j = i; j > 0 && ts[j] < ts[j - 1]; --j) std::swap(ts[j], ts[j - 1]);
  ts[n++] = 1;
  ContourSegment whole;
  std::memcpy(whole.p, pts, sizeof(pts));
  whole.count = 4;
  double prev = 0;
  int pieces = 0;
  for (int i = 0; i < n; ++i) {
    // Skips a split shared by both axes, which would make an empty piece.
    if (ts[i] <= prev) continue;
    FloatPoint q[4];
    whole.SubCubic(static_cast<float>(prev), static_cast<float>(ts[i]), q);
    if (prev == 0) q[0] = a;
    if (ts[i] == 1) q[3] = b;
    // Keep each piece monotonic: control points may not overshoot its ends.
    for (int axis = 0; axis < 2; ++axis) {
      float* s = axis ? &q[0].y : &q[0].x;
      float* k1 = axis ? &q[1].y : &q[1].x;
      float* k2 = axis ? &q[2].y : &q[2].x;
      float* e = axis ? &q[3].y : &q[3].x;
      // Rounding in SubCubic can push a control point past an end: with ends 0 and 10, a second
      // control at 10.01 is pulled back to 10. When the ends are equal, dir is 0 and both controls
      // take that value.
      const float dir = *e - *s;
      if ((dir >= 0 && *k1 < *s) || (dir <= 0 && *k1 > *s)) *k1 = *s;
      if ((dir >= 0 && *k2 > *e) || (dir <= 0 && *k2 < *e)) *k2 = *e;
    }
    // Bit 1 marks the path's own start vertex and bit 2 its end vertex; split points inside the
    // curve carry neither.
    uint8_t flags = 0;
    if (pieces == 0) flags |= 1;
    if (ts[i] == 1) flags |= 2;
    AddCubic(q, flags);
    ++pieces;
    prev = ts[i];
  }
}

// Halves the curve until the control points lie close to the chord, then adds the chord. Splitting
// stops after depth 5, so one curve gives at most 64 lines. Each half repeats the clip test, so
// outlying parts of a visible curve are dropped too.
void Contour::AddFlattenedCubic(FloatPoint a, FloatPoint c1, FloatPoint c2, FloatPoint b, uint8_t flags,
                                int depth) {
  if (reject_) {
    const int32_t ca = RegionCode(context_->clip, a);
    if (ca != 0 && ca == RegionCode(context_->clip, c1) && ca == RegionCode(context_->clip, c2) &&
        ca == RegionCode(context_->clip, b))
      return;
    Bridge(a);
  }
  const float f = context_->flattening_tolerance;
  const float d = std::fabs(b.x - a.x) + std::fabs(b.y - a.y);
  // The cross product equals the control point's distance from the chord times the chord length,
  // so comparing it with d * f needs no division or root. For a = (0, 0), b = (10, 0), c1 = (3, 1)
  // and f = 0.125 it is 10 against 1.25, and the curve is split.
  const float dev1 = std::fabs((b.y - a.y) * (c1.x - a.x) - (b.x - a.x) * (c1.y - a.y));
  const float dev2 = std::fabs((b.y - a.y) * (c2.x - a.x) - (b.x - a.x) * (c2.y - a.y));
  if (depth <= 5 && d > f / 4 && (dev1 > d * f || dev2 > d * f)) {
    // De Casteljau halving at t = 0.5; both halves share m, so they join exactly.
    const FloatPoint ab = Lerp(a, c1, 0.5f), bc = Lerp(c1, c2, 0.5f), cd = Lerp(c2, b, 0.5f);
    const FloatPoint abc = Lerp(ab, bc, 0.5f), bcd = Lerp(bc, cd, 0.5f), m = Lerp(abc, bcd, 0.5f);
    // The first half loses the end bit and the second the start bit, so m is not marked as a path
    // vertex: flags 3 become 1 and 2.
    AddFlattenedCubic(a, ab, abc, m, flags & ~2, depth + 1);
    AddFlattenedCubic(m, bcd, cd, b, flags & ~1, depth + 1);
    return;
  }
  ContourSegment s;
  s.p[0] = a, s.p[1] = b, s.count = 2, s.vertex_flags = flags;
  segments_.PushBack(s);
}

void Contour::Close(FloatPoint c, FloatPoint s) {
  if (reject_) {
    const int32_t cc = RegionCode(context_->clip, c);
    // Returns before closed is set, so a contour whose closing line lies wholly in one outer
    // region is stroked as open.
    if (cc != 0 && cc == RegionCode(context_->clip, s)) return;
  }
  closed = true;
  auto near = [](float sv, float cv) { return std::fabs(sv - cv) <= cv * kEpsilon23; };
  if (!segments_.empty() && near(s.x, c.x) && near(s.y, c.y)) {
    ContourSegment& last = segments_.back();
    // The last end is moved onto the start point instead of adding a minute closing line, whose
    // direction would be mostly rounding.
    last.p[last.count - 1] = s;
    return;
  }
  AddLine(c, s);
}

// Carries the leftover of each segment into the next and returns what remains past the contour's
// end. Over two lines of length 10, advancing 14 leaves 4 after the first and stops at t = 0.4 in
// the second. A length used up exactly at a segment's end leaves the position there, not at the
// start of the next.
double Contour::Advance(double length, ContourPosition& pos, bool& end_reached) const {
  end_reached = false;
  if (!IsValidPosition(pos)) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "stroker: position off the contour");
  double rem = length;
  for (;;) {
    const ContourSegment& s = segments_[pos.segment];
    rem = s.AdvanceByLength(pos.t, rem);
    if (pos.t < s.t1 || rem <= 0) {
      // Consumed inside this segment (or exactly at its end).
      if (rem <= 0 && pos.t >= s.t1 && pos.segment + 1 == segments_.size()) end_reached = true;
      return 0;
    }
    if (pos.segment + 1 >= segments_.size()) {
      end_reached = true;
      return rem;
    }
    ++pos.segment;
    pos.t = segments_[pos.segment].t0;
  }
}

// Copies the stretch between two positions, such as one dash, onto the end of scratch. Only t0 and
// t1 are narrowed; the control points stay whole, so t keeps its meaning.
void Contour::AppendPiece(Contour& scratch, const Contour& src, ContourPosition from, ContourPosition to) {
  if (!src.IsValidPosition(from) || !src.IsValidPosition(to))
    ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "stroker: position off the contour");
  for (uint32_t i = from.segment; i <= to.segment; ++i) {
    ContourSegment s = src.segments_[i];
    if (i == from.segment) s.t0 = static_cast<float>(from.t);
    if (i == to.segment) s.t1 = static_cast<float>(to.t);
    // Positions in reverse order within a segment give an empty range instead of a backward one.
    if (s.t1 < s.t0) s.t1 = s.t0;
    if (i == to.segment && i != from.segment && s.t1 == s.t0) break;  // the piece ends at this start
    scratch.segments_.PushBack(s);
    scratch.has_curve = s.IsCubic();
  }
}

// Marks the slot empty after writing it, so committing it again adds nothing.
void OutlineWriter::CommitOp(OutlineOp& op) {
  switch (op.type) {
    case OutlineOp::kMove: out_->PushBack({op.x0, op.y0, kPathMove}); break;
    case OutlineOp::kLine: out_->PushBack({op.x0, op.y0, kPathLine}); break;
    case OutlineOp::kCubic:
      // A cubic takes three consecutive points of the same kind, the layout StrokePath also reads
      // from its input.
      out_->PushBack({op.x0, op.y0, kPathCubic});
      out_->PushBack({op.x1, op.y1, kPathCubic});
      out_->PushBack({op.x2, op.y2, kPathCubic});
      break;
    case OutlineOp::kClose: out_->PushBack({0, 0, kPathClose}); break;
    default: break;
  }
  op.type = OutlineOp::kEmpty;
}

// Writes out the older pending operation and reuses its slot, so the output lags two operations
// behind.
void OutlineWriter::Append(const OutlineOp& op) {
  CommitOp(*older_);
  std::swap(older_, newer_);
  *newer_ = op;
}

// The older operation goes first to keep the drawing order.
void OutlineWriter::Commit() {
  CommitOp(*older_);
  CommitOp(*newer_);
}

namespace stroker_detail {

// Copies the contour itself as a centre line, with no width applied.
int ContourStrokerThin::StrokeContour(Contour& contour, OutlineWriter& writer) {
  if (contour.empty()) return 0;
  writer.Move(contour.segment(0).Start());
  for (size_t i = 0; i < contour.size(); ++i) {
    const ContourSegment& s = contour.segment(i);
    if (s.IsCubic()) {
      FloatPoint q[4];
      // Uses the trimmed range, so a dash piece yields just its part of the curve.
      s.SubCubic(s.t0, s.t1, q);
      writer.Cubic(q[1], q[2], q[3]);
    } else {
      writer.Line(s.End());
    }
  }
  if (contour.closed) {
    writer.Close();
    return 4;
  }
  return 0;
}

}  // namespace stroker_detail

// The writer keeps a pointer to output, so the state must stay where it was constructed.
StrokeState::StrokeState(TransientHeap& h, const StrokeParams& params, const IntRect& device_clip,
                         const Matrix& matrix, PathRange in)
    : heap(h), context(params, device_clip, matrix), input(in), output(&h, 64), writer(&output) {}

// Strokes the input subpath by subpath into state.output; the result says whether that holds an
// outline or centre lines still to be drawn thin. A solid thin stroke returns kStrokeHairline at
// once and writes nothing, leaving the path itself to be drawn.
int32_t StrokePath(StrokeState& state) {
  const StrokeContext& ctx = state.context;
  if (ctx.thin && ctx.dash_count() == 0) return kStrokeHairline;
  TransientHeap& heap = state.heap;
  Contour* contour = Contour::Create(heap, ctx);
  stroker_detail::ContourStrokerBase* stroker;
  if (ctx.thin)
    stroker = heap.New<stroker_detail::ContourStrokerThin>();
  else
    stroker = heap.New<stroker_detail::ContourStrokerThick>(ctx);
  // The dash stroker wraps the thin or thick one, which is given to it as the stroker for its
  // pieces.
  if (ctx.dash_count() != 0) stroker = heap.New<stroker_detail::ContourStrokerDashed>(heap, ctx, *stroker);

  const PathRange path = state.input;
  // A path that is empty or starts with a line or cubic has no current point, so it yields empty
  // output.
  if (path.empty() || (path[0].kind != kPathMove && path[0].kind != kPathClose))
    return ctx.thin ? kStrokeCentreLines : kStrokeOutline;
  FloatPoint current, start;
  bool started = false;
  auto flush = [&] {
    if (!contour->empty()) stroker->StrokeContour(*contour, state.writer);
    contour->Clear();
  };
  for (size_t i = 0; i < path.size(); ++i) {
    const PathPoint& pt = path[i];
    const FloatPoint p{pt.x, pt.y};
    switch (pt.kind) {
      case kPathMove:
        flush();
        current = start = p;
        started = true;
        break;
      case kPathLine:
        contour->AddLine(current, p);
        current = p;
        break;
      case kPathCubic: {
        if (i + 2 >= path.size()) {  // a truncated cubic ends the path
          // Ends the loop; segments gathered before the cut are still stroked by the final flush.
          i = path.size();
          break;
        }
        const FloatPoint c2{path[i + 1].x, path[i + 1].y}, e{path[i + 2].x, path[i + 2].y};
        if (ctx.flattening_tolerance == 0)
          contour->AddCurve(current, p, c2, e);
        else
          contour->AddFlattenedCubic(current, p, c2, e, 3, 0);
        current = e;
        i += 2;
        break;
      }
      case kPathClose:
        // A close before the first move has no start point to return to.
        if (!started) break;
        contour->Close(current, start);
        flush();
        // Segments that follow a close without a move continue from the subpath's start point.
        current = start;
        break;
      default:
        break;
    }
  }
  // An open last subpath has no later move or close to flush it.
  flush();
  // Without this the last two operations would stay in the writer and be missing from the output.
  state.writer.Commit();
  return ctx.thin ? kStrokeCentreLines : kStrokeOutline;
}

}  // namespace velloria::imaging_model::stroker
