/*
 * Works on Bezier curves in double precision: it cuts them where x or y turns, flattens them into
 * lines, replaces cubics by quadratics and computes the k, l, m values with which a cubic is
 * described as k³ = l·m. The curve routines write their pieces from start to end into a segment
 * sink; an answer other than 1 stops the work at once and becomes the result. Cutting and
 * flattening rest on the same de Casteljau splits, whose two halves share the split point exactly,
 * so neighbouring pieces meet without a gap. Two small sinks adapt the stream, one turning cubics
 * into quadratics and one narrowing the coordinates to float.
 */
#include "velloria/gpu/qgrsource/beztessellator/includes/BezierHelper.h"

#include <algorithm>
#include <cmath>

#include "velloria/gpu/qgrsource/beztessellator/includes/RootSolvers.h"

namespace BTESS {

namespace {

constexpr double kSameRoot = 3.552713678800501e-15;  // 2^-48

// The larger of the two axis distances: (0,0) to (3,4) gives 4, not 5. It needs no square root and
// is at most a factor √2 below the true length.
double Cheb(const double* a, const double* b) { return std::max(std::fabs(b[0] - a[0]), std::fabs(b[1] - a[1])); }

struct Extremum {
  // Parameter on the whole curve, not on the part left over after earlier cuts.
  double t;
  // Which coordinates turn at t; they decide which control coordinates are aligned with the split
  // point.
  bool x, y;
};

// Merges sorted x and y roots; roots closer than 2^-48 become one at their mean with both kinds.
int Merge(const double* xs, int nx, const double* ys, int ny, Extremum* out) {
  int i = 0, j = 0, n = 0;
  while (i < nx || j < ny) {
    // Without this case a common turning point of x and y would be cut twice, with a sliver
    // between the cuts.
    if (i < nx && j < ny && std::fabs(xs[i] - ys[j]) < kSameRoot) {
      out[n++] = {(xs[i] + ys[j]) / 2, true, true};
      ++i, ++j;
    } else if (j >= ny || (i < nx && xs[i] < ys[j])) {
      out[n++] = {xs[i++], true, false};
    } else {
      out[n++] = {ys[j++], false, true};
    }
  }
  return n;
}

// Keeps the roots strictly between 0 and 1, since a cut at an end would leave a piece of no
// length. SolveQuadratic gives its roots unsorted, while Merge needs them ascending, hence the
// sort. `out` needs room for two.
int RootsInside(double a, double b, double c, double* out) {
  double r[2];
  const int n = SolveQuadratic(a, b, c, r);
  int k = 0;
  for (int i = 0; i < n; ++i)
    if (r[i] > 0 && r[i] < 1) out[k++] = r[i];
  std::sort(out, out + k);
  return k;
}

void SplitCubicAt(const double (&c)[4][2], double t, double (&l)[4][2], double (&r)[4][2]) {
  double ab[2], bc[2], cd[2], abc[2], bcd[2], m[2];
  for (int k = 0; k < 2; ++k) {
    ab[k] = c[0][k] + (c[1][k] - c[0][k]) * t;
    bc[k] = c[1][k] + (c[2][k] - c[1][k]) * t;
    cd[k] = c[2][k] + (c[3][k] - c[2][k]) * t;
    abc[k] = ab[k] + (bc[k] - ab[k]) * t;
    bcd[k] = bc[k] + (cd[k] - bc[k]) * t;
    m[k] = abc[k] + (bcd[k] - abc[k]) * t;
    l[0][k] = c[0][k], l[1][k] = ab[k], l[2][k] = abc[k], l[3][k] = m[k];
    r[0][k] = m[k], r[1][k] = bcd[k], r[2][k] = cd[k], r[3][k] = c[3][k];
  }
  // The ends are copied because a + (b - a) * t can miss b at t = 1: with a = 1e16 and b = 1 the
  // difference rounds to -1e16 and the sum is 0.
  if (t == 0) for (int k = 0; k < 2; ++k) l[3][k] = r[0][k] = c[0][k];
  if (t == 1) for (int k = 0; k < 2; ++k) l[3][k] = r[0][k] = c[3][k];
}

}  // namespace

int32_t BezierHelperBase::sAdapterSink<2, false>::CubicTo(double x0, double y0, double x1, double y1, double x2,
                                                          double y2, double x3, double y3) {
  const double p0[2] = {x0, y0}, p1[2] = {x1, y1}, p2[2] = {x2, y2}, p3[2] = {x3, y3};
  return CubicToQuads(p0, p1, p2, p3, inner_, tolerance_);
}

int32_t BezierHelperBase::CubicToQuads(const double* p0, const double* p1, const double* p2, const double* p3,
                                       ISegmentSink_T<double>& sink, double tol) {
  // Size of the cubic's t³ coefficient. It is 0 when the cubic is really a quadratic with raised
  // degree, which one piece then reproduces.
  const double e = std::max(std::fabs(p3[0] - 3 * p2[0] + 3 * p1[0] - p0[0]),
                            std::fabs(p3[1] - 3 * p2[1] + 3 * p1[1] - p0[1]));
  // The error of one quadratic falls with the cube of the piece count, hence the cube root. With e
  // = 100 and tol = 0.1 the root is about 16.3, a quarter of it 4.08, so pieces = 4 and five
  // quadratics are written.
  double pieces = std::floor(std::cbrt(e * static_cast<double>(4.3549f) / tol) * 0.25);
  // The count of pieces is bounded: past 1024 pieces the extra accuracy is far below a pixel.
  if (!(pieces >= 1)) {
    // Mean of the two control points that the ends suggest, (3·p1 - p0)/2 and (3·p2 - p3)/2. Cubic
    // x values 0, 2, 3, 3 give 3.75 - 0.75 = 3, the control of the quadratic 0, 3, 3. The negated
    // test above also sends a NaN count here.
    const double qx = 0.75 * (p1[0] + p2[0]) - 0.25 * (p0[0] + p3[0]);
    const double qy = 0.75 * (p1[1] + p2[1]) - 0.25 * (p0[1] + p3[1]);
    return sink.QuadTo(p0[0], p0[1], qx, qy, p3[0], p3[1]);
  }
  // The limit is applied before the cast because an infinite count, as from a zero tolerance, has
  // no int value.
  const int n = static_cast<int>(std::min(pieces, 1023.0)) + 1;
  double prev[2] = {p0[0], p0[1]};
  for (int i = 0; i < n; ++i) {
    const double u = static_cast<double>(i) / n, v = static_cast<double>(i + 1) / n;
    // Blossom B(a, b, c) of the cubic.
    auto blossom = [&](double a, double b, double c, int k) {
      const double ab0 = p0[k] + (p1[k] - p0[k]) * a, ab1 = p1[k] + (p2[k] - p1[k]) * a,
                   ab2 = p2[k] + (p3[k] - p2[k]) * a;
      const double bc0 = ab0 + (ab1 - ab0) * b, bc1 = ab1 + (ab2 - ab1) * b;
      return bc0 + (bc1 - bc0) * c;
    };
    double C[4][2];
    for (int k = 0; k < 2; ++k) {
      // The blossom at (u,u,u), (u,u,v), (u,v,v) and (v,v,v) gives the control points of the part
      // from u to v. Taking each part from the original cubic keeps rounding from building up
      // along the curve.
      C[0][k] = blossom(u, u, u, k);
      C[1][k] = blossom(u, u, v, k);
      C[2][k] = blossom(u, v, v, k);
      // The last piece ends on p3 itself, so the next segment of the path joins it exactly.
      C[3][k] = i + 1 == n ? (k == 0 ? p3[0] : p3[1]) : blossom(v, v, v, k);
    }
    const double qx = 0.75 * (C[1][0] + C[2][0]) - 0.25 * (C[0][0] + C[3][0]);
    const double qy = 0.75 * (C[1][1] + C[2][1]) - 0.25 * (C[0][1] + C[3][1]);
    const int32_t s = sink.QuadTo(prev[0], prev[1], qx, qy, C[3][0], C[3][1]);
    if (s != 1) return s;
    prev[0] = C[3][0], prev[1] = C[3][1];
  }
  return 1;
}

// De Casteljau split of a quadratic stored as x0, y0, x1, y1, x2, y2. As in the cubic split, the
// middle point is copied from the end when t is 0 or 1.
void BezierHelper<float>::SplitQuadAt(const double* q, double t, double* left, double* right) {
  for (int k = 0; k < 2; ++k) {
    const double a = q[k] + (q[2 + k] - q[k]) * t;
    const double b = q[2 + k] + (q[4 + k] - q[2 + k]) * t;
    double m = a + (b - a) * t;
    if (t == 0) m = q[k];
    if (t == 1) m = q[4 + k];
    left[k] = q[k], left[2 + k] = a, left[4 + k] = m;
    right[k] = m, right[2 + k] = b, right[4 + k] = q[4 + k];
  }
}

// Cuts the curve where x or y turns, so that the pieces are monotone in both. Each coordinate
// turns at most once, which gives up to three pieces. A curve with no turn inside goes out
// unchanged, even when it is tiny.
int32_t BezierHelper<float>::SplitQuad(const double* p0, const double* p1, const double* p2,
                                       ISegmentSink_T<double>& sink, double tol) {
  double xs[1], ys[1];
  int nx = 0, ny = 0;
  const double dx = p0[0] - 2 * p1[0] + p2[0], dy = p0[1] - 2 * p1[1] + p2[1];
  if (dx != 0) {
    // Zero of the derivative (p1 - p0) + t·dx. For x values 0, 2, 0 dx is -4 and t = 0.5. With dx
    // = 0 the derivative is constant and x cannot turn.
    const double t = -(p1[0] - p0[0]) / dx;
    if (t > 0 && t < 1) xs[nx++] = t;
  }
  if (dy != 0) {
    const double t = -(p1[1] - p0[1]) / dy;
    if (t > 0 && t < 1) ys[ny++] = t;
  }
  if (nx + ny == 0) return sink.QuadTo(p0[0], p0[1], p1[0], p1[1], p2[0], p2[1]);
  Extremum ex[2];
  const int n = Merge(xs, nx, ys, ny, ex);
  double rest[6] = {p0[0], p0[1], p1[0], p1[1], p2[0], p2[1]};
  // A piece whose control polygon is no longer than tol becomes a line, which is monotone in any
  // case.
  auto flat = [tol](const double* q) { return Cheb(q, q + 2) + Cheb(q + 2, q + 4) <= tol; };
  double prev = 0;
  for (int i = 0; i < n; ++i) {
    // `rest` covers only prev to 1 of the curve, so t is mapped into that range. After a cut at
    // 0.25, a turn at 0.5 lies at 0.25 / 0.75 = 1/3 of the rest.
    const double local = (1 - prev) == 0 ? 0.0 : (ex[i].t - prev) / (1 - prev);
    double left[6], right[6];
    SplitQuadAt(rest, local, left, right);
    int32_t s;
    if (flat(left)) {
      s = sink.LineTo(left[0], left[1], left[4], left[5]);
    } else {
      // At a turn of x the tangent has no x part, so both neighbouring controls must have the
      // split point's x. Rounding could leave them slightly past it, and the piece would no longer
      // be monotone.
      if (ex[i].x) left[2] = right[2] = left[4];
      if (ex[i].y) left[3] = right[3] = left[5];
      s = sink.QuadTo(left[0], left[1], left[2], left[3], left[4], left[5]);
    }
    if (s != 1) return s;
    std::copy(right, right + 6, rest);
    prev = ex[i].t;
    // Turns still to come lie within a rest this small and are dropped; the single line after the
    // loop covers them.
    if (flat(rest)) break;
  }
  if (flat(rest)) return sink.LineTo(rest[0], rest[1], rest[4], rest[5]);
  return sink.QuadTo(rest[0], rest[1], rest[2], rest[3], rest[4], rest[5]);
}

// The cubic counterpart of SplitQuad. Each coordinate can turn twice, so there are up to four cuts
// and five pieces.
int32_t BezierHelper<float>::SplitCubic(const double* p0, const double* p1, const double* p2, const double* p3,
                                        ISegmentSink_T<double>& sink, double tol) {
  double xs[2], ys[2];
  // Coefficients of the derivative in t², t and 1, first for x and then for y.
  const int nx = RootsInside(3 * (3 * (p1[0] - p2[0]) + p3[0] - p0[0]), 6 * (p0[0] - 2 * p1[0] + p2[0]),
                             3 * (p1[0] - p0[0]), xs);
  const int ny = RootsInside(3 * (3 * (p1[1] - p2[1]) + p3[1] - p0[1]), 6 * (p0[1] - 2 * p1[1] + p2[1]),
                             3 * (p1[1] - p0[1]), ys);
  if (nx + ny == 0) return sink.CubicTo(p0[0], p0[1], p1[0], p1[1], p2[0], p2[1], p3[0], p3[1]);
  Extremum ex[4];
  const int n = Merge(xs, nx, ys, ny, ex);
  double rest[4][2] = {{p0[0], p0[1]}, {p1[0], p1[1]}, {p2[0], p2[1]}, {p3[0], p3[1]}};
  auto flat = [tol](const double (&c)[4][2]) { return Cheb(c[0], c[1]) + Cheb(c[1], c[2]) + Cheb(c[2], c[3]) <= tol; };
  double prev = 0;
  for (int i = 0; i < n; ++i) {
    const double local = (1 - prev) == 0 ? 0.0 : (ex[i].t - prev) / (1 - prev);
    double l[4][2], r[4][2];
    SplitCubicAt(rest, local, l, r);
    int32_t s;
    if (flat(l)) {
      s = sink.LineTo(l[0][0], l[0][1], l[3][0], l[3][1]);
    } else {
      // Only the controls next to the split point, the third on the left and the second on the
      // right, set the tangent there.
      if (ex[i].x) l[2][0] = r[1][0] = l[3][0];
      if (ex[i].y) l[2][1] = r[1][1] = l[3][1];
      s = sink.CubicTo(l[0][0], l[0][1], l[1][0], l[1][1], l[2][0], l[2][1], l[3][0], l[3][1]);
    }
    if (s != 1) return s;
    std::copy(&r[0][0], &r[0][0] + 8, &rest[0][0]);
    prev = ex[i].t;
    if (flat(rest)) break;
  }
  if (flat(rest)) return sink.LineTo(rest[0][0], rest[0][1], rest[3][0], rest[3][1]);
  return sink.CubicTo(rest[0][0], rest[0][1], rest[1][0], rest[1][1], rest[2][0], rest[2][1], rest[3][0], rest[3][1]);
}

// Halves the curve until the chord is close enough. The left half is handled by recursion and the
// right one by the loop, so lines come out in path order. Both raise depth, and at kMaxDepth the
// chord is written whatever its error, which bounds the output.
int32_t BezierHelper<float>::FlattenQuad(const double* p0, const double* p1, const double* p2,
                                         ISegmentSink_T<double>& sink, double tol, int depth) {
  double q[6] = {p0[0], p0[1], p1[0], p1[1], p2[0], p2[1]};
  while (depth < kMaxDepth) {
    // Needed beside the distance test: with ends (0,0) and (1,0) and control (10,0) the distance
    // is 0, yet the curve runs out past x = 5.
    const bool inside = q[2] > std::min(q[0], q[4]) - tol && q[2] < std::max(q[0], q[4]) + tol &&
                        q[3] > std::min(q[1], q[5]) - tol && q[3] < std::max(q[1], q[5]) + tol;
    const double c = std::max(std::fabs(q[4] - q[0]), std::fabs(q[5] - q[1]));
    // The cross product is the control's distance from the chord times the chord's length. As c is
    // at most that length, cross <= c * tol keeps the distance within tol. For a chord from (0,0)
    // to (10,0), control (5,0.2) and tol 0.25, 2 <= 2.5 stops the halving.
    const double cross = std::fabs((q[5] - q[1]) * (q[2] - q[0]) - (q[4] - q[0]) * (q[3] - q[1]));
    if (inside && (c <= tol / 4 || cross <= c * tol)) break;
    double l[6], r[6];
    SplitQuadAt(q, 0.5, l, r);
    const int32_t s = FlattenQuad(l, l + 2, l + 4, sink, tol, depth + 1);
    if (s != 1) return s;
    std::copy(r, r + 6, q);
    ++depth;
  }
  return sink.LineTo(q[0], q[1], q[4], q[5]);
}

// Same scheme as FlattenQuad, but both inner controls must pass, since they may lie on opposite
// sides of the chord.
int32_t BezierHelper<float>::FlattenCubic(const double* p0, const double* p1, const double* p2, const double* p3,
                                          ISegmentSink_T<double>& sink, double tol, int depth) {
  double c[4][2] = {{p0[0], p0[1]}, {p1[0], p1[1]}, {p2[0], p2[1]}, {p3[0], p3[1]}};
  while (depth < kMaxDepth) {
    auto inside = [&](const double* p) {
      return p[0] > std::min(c[0][0], c[3][0]) - tol && p[0] < std::max(c[0][0], c[3][0]) + tol &&
             p[1] > std::min(c[0][1], c[3][1]) - tol && p[1] < std::max(c[0][1], c[3][1]) + tol;
    };
    const double ch = std::max(std::fabs(c[3][0] - c[0][0]), std::fabs(c[3][1] - c[0][1]));
    auto cross = [&](const double* p) {
      return std::fabs((c[3][0] - c[0][0]) * (p[1] - c[0][1]) - (c[3][1] - c[0][1]) * (p[0] - c[0][0]));
    };
    if (inside(c[1]) && inside(c[2]) && (ch <= tol / 4 || (cross(c[1]) <= ch * tol && cross(c[2]) <= ch * tol)))
      break;
    double l[4][2], r[4][2];
    SplitCubicAt(c, 0.5, l, r);
    const int32_t s = FlattenCubic(l[0], l[1], l[2], l[3], sink, tol, depth + 1);
    if (s != 1) return s;
    std::copy(&r[0][0], &r[0][0] + 8, &c[0][0]);
    ++depth;
  }
  return sink.LineTo(c[0][0], c[0][1], c[3][0], c[3][1]);
}

// The product is built in a local array, so `out` may be one of the factors.
void MultiplyMatrix4(const double (&a)[4][4], const double (&b)[4][4], double (&out)[4][4]) {
  double r[4][4] = {};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
  std::copy(&r[0][0], &r[0][0] + 16, &out[0][0]);
}

// Fills `out` with one row per control point, holding k, l, m and 1. The functions are first
// written as polynomials in t, with powers in the rows of F, and then turned into Bezier
// coefficients. In every case below k³ = l·m holds along the curve.
void BezierHelper<float>::CubicKLM(const double* p0, const double* p1, const double* p2, const double* p3,
                                   double (&out)[4][4]) {
  // Coefficients of t², t³ and t of x; the next line has the same for y. The constant terms are
  // absent, so moving the curve changes nothing.
  const double u = 3 * p0[0] - 6 * p1[0] + 3 * p2[0], t = 3 * p1[0] - 3 * p2[0] + p3[0] - p0[0],
               o = 3 * (p1[0] - p0[0]);
  const double l = 3 * p0[1] - 6 * p1[1] + 3 * p2[1], m = 3 * p1[1] - 3 * p2[1] + p3[1] - p0[1],
               r = 3 * (p1[1] - p0[1]);
  const double d1 = m * u - l * t, d2 = r * t - m * o, d3 = l * o - r * u;
  // Negative for a cubic with a loop; otherwise its inflections have real parameters.
  const double D = 3 * d2 * d2 - 4 * d1 * d3;
  const double sign = d1 < 0 ? -1.0 : 1.0;
  const double kThreshold = static_cast<double>(1e-6f);
  double F[4][4] = {};
  // Factors (s·ls - t·lt) of the k, l, m functions, expanded into power-basis rows.
  auto lin = [](double s, double tt, double (&p)[4]) { p[0] = s, p[1] = -tt, p[2] = 0, p[3] = 0; };
  auto mul = [](const double (&a)[4], const double (&b)[4], double (&o)[4]) {
    double r[4] = {};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; i + j < 4; ++j) r[i + j] += a[i] * b[j];
    std::copy(r, r + 4, o);
  };
  auto setColumn = [&](int col, const double (&p)[4], double scale) {
    for (int i = 0; i < 4; ++i) F[i][col] = p[i] * scale;
  };
  double L[4], M[4], k[4], lc[4], mc[4];
  if (std::fabs(d1) > kThreshold) {
    const bool loop = D < 0;
    // The factors vanish at (d2 ± f) / (2·d1): the inflections, or for a loop the two parameters
    // of its double point. With d1 = 1, d2 = 0, d3 = -3, D is 12, f is 2 and the inflections lie
    // at t = 1 and t = -1.
    const double f = loop ? std::sqrt(-D) : (D == 0 ? 0.0 : std::sqrt(D) * static_cast<double>(0.57735027f));
    double ls = d2 + f, lt = 2 * d1, ms = d2 - f, mt = 2 * d1;
    // Scaling a factor to unit length moves no root and keeps k³ = l·m, as both sides hold the
    // same factors.
    const double nl = 1 / std::sqrt(static_cast<float>(ls * ls + lt * lt));
    const double nm = 1 / std::sqrt(static_cast<float>(ms * ms + mt * mt));
    if (std::isfinite(nl)) ls *= nl, lt *= nl;
    if (std::isfinite(nm)) ms *= nm, mt *= nm;
    lin(ls, lt, L);
    lin(ms, mt, M);
    mul(L, M, k);
    if (loop) {
      mul(L, k, lc);  // L²M
      mul(M, k, mc);  // LM²
    } else {
      mul(L, L, lc);
      mul(lc, L, lc);  // L³
      mul(M, M, mc);
      mul(mc, M, mc);  // M³
    }
    // k and l change sign together and m does not. That keeps the curve at k³ = l·m but swaps the
    // sides on which k³ - l·m is positive and negative.
    setColumn(0, k, sign);
    setColumn(1, lc, sign);
    setColumn(2, mc, 1);
  } else if (std::fabs(d2) > kThreshold) {
    // With d1 near 0 one inflection remains, at t = d3 / (3·d2). Here k = L, l = L³ and m = 1.
    lin(d3, 3 * d2, L);
    mul(L, L, lc);
    mul(lc, L, lc);
    setColumn(0, L, 1);
    setColumn(1, lc, 1);
    const double one[4] = {1, 0, 0, 0};
    setColumn(2, one, 1);
  } else {
    // A quadratic, a line or a point has no cubic form. The last column is 1 in the other cases,
    // so its zeros tell this result apart.
    for (auto& row : out) for (double& v : row) v = 0;
    return;
  }
  F[0][3] = 1;
  const double third = static_cast<double>(1.0f / 3.0f), twoThirds = static_cast<double>(2.0f / 3.0f);
  // Turns powers of t into Bezier coefficients: a0, a0 + a1/3, a0 + 2·a1/3 + a2/3 and the sum of
  // all four. The polynomial 3t becomes 0, 1, 2, 3, up to rounding.
  const double Mb[4][4] = {{1, 0, 0, 0}, {1, third, 0, 0}, {1, twoThirds, third, 0}, {1, 1, 1, 1}};
  MultiplyMatrix4(Mb, F, out);
}

// Narrowing happens only here, after the double precision work. Equal end points of neighbouring
// pieces stay equal as floats, and the outer sink's answer goes back unchanged so that it can stop
// the caller.
int32_t BezierHelper<float>::OutSinkWrapper::LineTo(double x0, double y0, double x1, double y1) {
  return out_->LineTo(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1));
}
int32_t BezierHelper<float>::OutSinkWrapper::QuadTo(double x0, double y0, double x1, double y1, double x2, double y2) {
  return out_->QuadTo(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1),
                      static_cast<float>(x2), static_cast<float>(y2));
}
int32_t BezierHelper<float>::OutSinkWrapper::CubicTo(double x0, double y0, double x1, double y1, double x2, double y2,
                                                     double x3, double y3) {
  return out_->CubicTo(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1),
                       static_cast<float>(x2), static_cast<float>(y2), static_cast<float>(x3), static_cast<float>(y3));
}

}  // namespace BTESS
