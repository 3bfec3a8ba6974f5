// The thick contour stroker: both offset sides of a contour, joined and capped, as one closed
// subpath whose non-zero fill is the stroke. Lines are offset exactly, cubics by fitted offset
// cubics within the job's tolerance; round joins and caps are circular arcs made of cubics.
#include <algorithm>
#include <cmath>

#include "velloria/gpu/ContourStroker.h"

namespace gpu {

namespace {

// Relative slack for large coordinates, 16 / 2^23: end coordinates whose magnitudes sum to 4096
// widen the fit threshold by about 0.0078.
constexpr double kRel = 16.0 / 8388608.0;
// Smallest parameter range on which a cubic fit is attempted; halving stops below it.
constexpr double kMinRange = 1.0 / 2048;
// Dashes can cut a cubic into much shorter stretches; down to this range they are still drawn, as
// a straight chord.
constexpr double kMinDashRange = 1.0 / 32768;
constexpr uint32_t kMaxPiecesPerSegment = 16384;
// Weights that recover an inner control point from six evenly spaced samples. Against the basis
// 3u²τ they sum to 1 and against 3uτ² to 0, so a curve that is already a cubic comes back exactly.
// Read backwards, they give the other control point.
constexpr double kWeights[6] = {1.057202, 1.173868, 0.702881, -0.002881, -0.590535, -0.707202};

// Handle length, for radius 1, of a cubic spanning the angle phi: 4/3 · tan(phi/4). The cosine is
// rounded to steps of 1/128 and clamped to 0..1, so phi must not exceed 90 degrees. A quarter
// circle gives i = 0 and about 0.5523.
double ArcHandle(double cosPhi) {
  const int i = std::clamp(static_cast<int>(std::floor(cosPhi * 128 + 0.5)), 0, 128);
  return 4.0 / 3.0 * std::tan(std::acos(i / 128.0) / 4);
}

double Cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// Points come in threes (two controls, one end). The arc's start is not stored, so the outline
// must already stand there.
void AppendArc(const TessArc& arc, TessStrokeOutline& out) {
  for (uint32_t i = 0; i + 2 < arc.count; i += 3)
    out.CubicTo(arc.points[i][0], arc.points[i][1], arc.points[i + 1][0], arc.points[i + 1][1], arc.points[i + 2][0],
                arc.points[i + 2][1]);
}

}  // namespace

// Arc around c from s to e, with the angle always decreasing (clockwise when y points up). The
// cross and dot products pick the number of cubics so that none spans more than 90 degrees: one
// below a quarter turn, two below a half turn, four from a half turn on.
void CircularArc(TessArc& out, const double c[2], const double s[2], const double e[2], double h) {
  const double ax = s[0] - c[0], ay = s[1] - c[1], bx = e[0] - c[0], by = e[1] - c[1];
  const double dot = ax * bx + ay * by, cross = Cross(ax, ay, bx, by);
  int n;
  if (dot > 0 && cross <= 0) n = 1;
  else if (dot <= 0 && cross < 0) n = 2;
  else n = 4;
  const double ta = std::atan2(ay, ax), tb = std::atan2(by, bx);
  double sweep = std::fmod(ta - tb + 4 * M_PI, 2 * M_PI);
  // Equal angles mean an empty arc, except in the four-piece case, where they are taken as a full
  // turn.
  if (sweep <= 0) sweep = n == 4 ? 2 * M_PI : 0;
  const double phi = sweep / n;
  const double k = h * ArcHandle(std::cos(phi));
  out.count = 0;
  double px = s[0], py = s[1], theta = ta;
  for (int i = 0; i < n; ++i) {
    const double next = theta - phi;
    double qx = c[0] + h * std::cos(next), qy = c[1] + h * std::sin(next);
    // The last point is e itself rather than a computed one, so rounding leaves no gap to whatever
    // follows the arc.
    if (i == n - 1) qx = e[0], qy = e[1];
    // Clockwise tangents at both ends.
    const double c1x = px + k * std::sin(theta), c1y = py - k * std::cos(theta);
    const double c2x = qx - k * std::sin(next), c2y = qy + k * std::cos(next);
    out.points[out.count][0] = static_cast<float>(c1x), out.points[out.count++][1] = static_cast<float>(c1y);
    out.points[out.count][0] = static_cast<float>(c2x), out.points[out.count++][1] = static_cast<float>(c2y);
    out.points[out.count][0] = static_cast<float>(qx), out.points[out.count++][1] = static_cast<float>(qy);
    px = qx, py = qy, theta = next;
  }
}

// Half circle from c + r to c - r, passing through c + rp, built from two quarter cubics in the
// frame of r and rp without any trigonometry. With c = (0, 0) and r = (0, 5) it runs through (5,
// 0) to (0, -5).
void HalfCircleArc(TessArc& out, const double c[2], const double r[2]) {
  constexpr double k = 0.5522848;
  const double rp[2] = {r[1], -r[0]};  // r turned by -90 degrees
  const double coords[6][2] = {{1, k}, {k, 1}, {0, 1}, {-k, 1}, {-1, k}, {-1, 0}};
  out.count = 6;
  for (int i = 0; i < 6; ++i) {
    out.points[i][0] = static_cast<float>(c[0] + coords[i][0] * r[0] + coords[i][1] * rp[0]);
    out.points[i][1] = static_cast<float>(c[1] + coords[i][0] * r[1] + coords[i][1] * rp[1]);
  }
  out.points[5][0] = static_cast<float>(c[0] - r[0]);
  out.points[5][1] = static_cast<float>(c[1] - r[1]);
}

ThickContourStroker::ThickContourStroker(TessStrokeJob& job)
    : startCap_(job.startCap),
      endCap_(job.endCap),
      join_(job.join),
      miterLimit_(job.miterLimit),
      h_(job.strokeWidth / 2.0),
      tolerance_(TessStrokeJob::GetTolerance(job)),
      dashed_(job.dashCount != 0) {
  // Join compares this with the dot product of two offsets, h² · cos(angle). An arc over that
  // angle rises h · (1 - cos(angle/2)) above its chord; setting the rise equal to the tolerance
  // gives this expression. For h = 10 and tolerance 0.25 it is 90.125, so turns below about 25.7
  // degrees get a straight line instead of an arc.
  roundThreshold_ = h_ * h_ - 4 * h_ * tolerance_ + 2 * tolerance_ * tolerance_;
}

// Writes the whole outline of one line with the same cap at both ends. The shapes for a line with
// length are left for the caller to close; the zero-length circle closes itself.
void ThickContourStroker::StrokeSingleLine(const TessSegment& seg, float hf, uint32_t cap, TessStrokeOutline& out) {
  double x0, y0, x1, y1;
  seg.PointAt(seg.t0, x0, y0);
  seg.PointAt(seg.t1, x1, y1);
  const double h = hf;
  const double ddx = x1 - x0, ddy = y1 - y0;
  // A line without length has no direction, so only a round cap can draw something: a full circle
  // made of two half arcs.
  if (ddx == 0 && ddy == 0) {
    if (cap == TessStrokeJob::kRound && h > 0) {
      const double c[2] = {x0, y0}, r[2] = {0, h}, r2[2] = {0, -h};
      TessArc arc;
      out.MoveTo(static_cast<float>(x0), static_cast<float>(y0 + h));
      HalfCircleArc(arc, c, r);
      AppendArc(arc, out);
      HalfCircleArc(arc, c, r2);
      AppendArc(arc, out);
      out.Close();
    }
    return;
  }
  double dx, dy;
  // Axis-parallel lines skip the division by the length, so their offset is exactly h.
  if (ddx == 0) dx = 0, dy = ddy > 0 ? h : -h;
  else if (ddy == 0) dx = ddx > 0 ? h : -h, dy = 0;
  else {
    const double L = std::hypot(ddx, ddy);
    dx = ddx / L * h, dy = ddy / L * h;
  }
  // (dx, dy) is the direction scaled to h and (nx, ny) the same vector turned by +90 degrees. For
  // a line from (0, 0) to (10, 0) with h = 2 the square cap gives the corners (-2, 2), (12, 2),
  // (12, -2) and (-2, -2).
  const double nx = -dy, ny = dx;
  auto F = [](double v) { return static_cast<float>(v); };
  switch (cap) {
    case TessStrokeJob::kSquare:
      out.MoveTo(F(x0 - dx + nx), F(y0 - dy + ny));
      out.LineTo(F(x1 + dx + nx), F(y1 + dy + ny));
      out.LineTo(F(x1 + dx - nx), F(y1 + dy - ny));
      out.LineTo(F(x0 - dx - nx), F(y0 - dy - ny));
      break;
    case TessStrokeJob::kTriangle:
      out.MoveTo(F(x0 - dx), F(y0 - dy));
      out.LineTo(F(x0 + nx), F(y0 + ny));
      out.LineTo(F(x1 + nx), F(y1 + ny));
      out.LineTo(F(x1 + dx), F(y1 + dy));
      out.LineTo(F(x1 - nx), F(y1 - ny));
      out.LineTo(F(x0 - nx), F(y0 - ny));
      break;
    case TessStrokeJob::kRound: {
      TessArc arc;
      out.MoveTo(F(x0 + nx), F(y0 + ny));
      out.LineTo(F(x1 + nx), F(y1 + ny));
      const double c1[2] = {x1, y1}, r1[2] = {nx, ny};
      HalfCircleArc(arc, c1, r1);
      AppendArc(arc, out);
      out.LineTo(F(x0 - nx), F(y0 - ny));
      const double c0[2] = {x0, y0}, r0[2] = {-nx, -ny};
      HalfCircleArc(arc, c0, r0);
      AppendArc(arc, out);
      break;
    }
    default:
      out.MoveTo(F(x0 + nx), F(y0 + ny));
      out.LineTo(F(x1 + nx), F(y1 + ny));
      out.LineTo(F(x1 - nx), F(y1 - ny));
      out.LineTo(F(x0 - nx), F(y0 - ny));
      break;
  }
}

// Tries to replace the offset of the range ta..tb by one cubic: sample the exact offset, solve for
// the inner control points, then check direction and distance. On false the piece may be partly
// filled and must not be used.
bool ThickContourStroker::FitOffsetCubic(const TessSegment& seg, double ta, double tb, Piece& piece) const {
  const double h = h_;
  auto offset = [&](double t, double& x, double& y, double& bx, double& by) {
    double dx, dy;
    seg.DerivativeAt(t, dx, dy);
    const double L = std::hypot(dx, dy);
    // Without a tangent there is no normal, so a cusp or a stationary point inside the samples
    // rejects the range and makes the caller split it.
    if (!(L > 0)) return false;
    seg.PointAt(t, bx, by);
    x = bx - dy / L * h;
    y = by + dx / L * h;
    return true;
  };
  double A[2], E[2], VA[2], VE[2];
  if (!offset(ta, A[0], A[1], VA[0], VA[1]) || !offset(tb, E[0], E[1], VE[0], VE[1])) return false;
  constexpr int S = 6;
  double Q[S][2];
  for (int k = 1; k <= S; ++k) {
    double bx, by;
    if (!offset(ta + k * (tb - ta) / (S + 1), Q[k - 1][0], Q[k - 1][1], bx, by)) return false;
  }
  const double threshold = tolerance_ + kRel * (std::fabs(A[0]) + std::fabs(A[1]) + std::fabs(E[0]) + std::fabs(E[1]));
  piece.cubic = true;
  piece.s[0] = A[0], piece.s[1] = A[1], piece.e[0] = E[0], piece.e[1] = E[1];
  piece.vs[0] = VA[0], piece.vs[1] = VA[1], piece.ve[0] = VE[0], piece.ve[1] = VE[1];
  // The ends nearly coincide, so the control points are placed on them and the piece is a straight
  // run.
  if (std::fabs(A[0] - E[0]) + std::fabs(A[1] - E[1]) < threshold) {
    piece.c1[0] = A[0], piece.c1[1] = A[1], piece.c2[0] = E[0], piece.c2[1] = E[1];
    return true;
  }
  double P1[2] = {0, 0}, P2[2] = {0, 0};
  for (int k = 1; k <= S; ++k) {
    const double tau = static_cast<double>(k) / (S + 1), u = 1 - tau;
    for (int c = 0; c < 2; ++c) {
      // What remains of the sample after the end points' share is taken out is due to P1 and P2
      // alone.
      const double r = Q[k - 1][c] - u * u * u * A[c] - tau * tau * tau * E[c];
      P1[c] += kWeights[k - 1] * r;
      P2[c] += kWeights[S - k] * r;
    }
  }
  // The fitted curve must advance monotonically along the tangents at both ends.
  for (double t : {ta, tb}) {
    double dx, dy;
    seg.DerivativeAt(t, dx, dy);
    const double L = std::hypot(dx, dy);
    // The length cannot be 0 here, because offset() already succeeded at ta and tb.
    dx /= L, dy /= L;
    const double d0 = (P1[0] - A[0]) * dx + (P1[1] - A[1]) * dy;
    const double d1 = (P2[0] - P1[0]) * dx + (P2[1] - P1[1]) * dy;
    const double d2 = (E[0] - P2[0]) * dx + (E[1] - P2[1]) * dy;
    // The fitted curve's derivative along the tangent, up to a factor of 3, as a quadratic Bézier.
    // Its range over 0..1 comes from both ends and, if it lies inside, the extremum. For d0 = 1,
    // d1 = -1, d2 = 1 the extremum is at s = 0.5 with value 0, so the fit is refused.
    auto q = [&](double s) { return d0 * (1 - s) * (1 - s) + 2 * d1 * (1 - s) * s + d2 * s * s; };
    double lo = std::min(q(0), q(1)), hi = std::max(q(0), q(1));
    const double den = d0 - 2 * d1 + d2;
    if (den != 0) {
      const double s = (d0 - d1) / den;
      if (s > 0 && s < 1) lo = std::min(lo, q(s)), hi = std::max(hi, q(s));
    }
    // Wholly negative passes as well: where the curve bends tighter than h, the offset runs
    // backwards along the tangent.
    if (!(lo > 0 || hi < 0)) return false;
  }
  for (int k = 1; k <= S; ++k) {
    const double tau = static_cast<double>(k) / (S + 1), u = 1 - tau;
    const double b0 = u * u * u, b1 = 3 * u * u * tau, b2 = 3 * u * tau * tau, b3 = tau * tau * tau;
    const double x = b0 * A[0] + b1 * P1[0] + b2 * P2[0] + b3 * E[0];
    const double y = b0 * A[1] + b1 * P1[1] + b2 * P2[1] + b3 * E[1];
    // The distance is the sum of both axis differences, which is never below the true distance, so
    // the test errs on the strict side.
    if (std::fabs(x - Q[k - 1][0]) + std::fabs(y - Q[k - 1][1]) > threshold) return false;
  }
  piece.c1[0] = P1[0], piece.c1[1] = P1[1], piece.c2[0] = P2[0], piece.c2[1] = P2[1];
  return true;
}

// Appends the pieces of one side of the segment, the one at +90 degrees from its direction. The
// other side is obtained by passing the reversed segment.
void ThickContourStroker::Offsets(const TessSegment& seg, std::vector<Piece>& pieces) const {
  const bool startVertexBit = (seg.flags & TessSegment::kStartVertex) != 0;
  const bool endVertexBit = (seg.flags & TessSegment::kEndVertex) != 0;
  if (!seg.IsCubic()) {
    double x0, y0, x1, y1;
    seg.PointAt(seg.t0, x0, y0);
    seg.PointAt(seg.t1, x1, y1);
    // The direction comes from the untrimmed end points, so a short dash does not lose precision
    // in its normal.
    const double dx = seg.p[1][0] - seg.p[0][0], dy = seg.p[1][1] - seg.p[0][1];
    const double L = std::hypot(dx, dy);
    if (!(L > 0) || (x0 == x1 && y0 == y1)) return;
    const double nx = -dy / L * h_, ny = dx / L * h_;
    Piece p;
    p.s[0] = x0 + nx, p.s[1] = y0 + ny, p.e[0] = x1 + nx, p.e[1] = y1 + ny;
    p.vs[0] = x0, p.vs[1] = y0, p.ve[0] = x1, p.ve[1] = y1;
    // Only an untrimmed end counts as a vertex; a dash cut inside the segment does not.
    p.startsAtVertex = seg.t0 == 0 && startVertexBit;
    p.endsAtVertex = seg.t1 == 1 && endVertexBit;
    pieces.push_back(p);
    return;
  }
  double t = seg.t0;
  uint32_t made = 0;
  // Greedy subdivision: each round tries all that is left and halves it until a fit succeeds. From
  // 0 to 1 with the first try failing, 0..0.5 is tested, and after a success 0.5..1 is tried
  // whole. Every round moves t forward, so the loop ends.
  while (t < seg.t1 && made < kMaxPiecesPerSegment) {
    double range = seg.t1 - t;
    const bool shortFromStart = range < kMinRange;
    bool fitted = false;
    double tried = range;
    Piece p;
    while (range >= kMinRange) {
      tried = range;
      if (FitOffsetCubic(seg, t, t + range, p)) {
        fitted = true;
        break;
      }
      range /= 2;
    }
    if (fitted) {
      p.startsAtVertex = t == 0 && startVertexBit;
      p.endsAtVertex = t + range >= 1 && endVertexBit;
      pieces.push_back(p);
      ++made;
      // Pinning t to the end keeps rounding from leaving a tiny remainder.
      t = t + range >= seg.t1 ? seg.t1 : t + range;
      continue;
    }
    if (shortFromStart) {
      // A remainder too short for fitting is dropped in a solid stroke but drawn as its chord in a
      // dashed one, where it may be the entire dash.
      if (dashed_ && range >= kMinDashRange) {
        double ax, ay, bx, by;
        seg.PointAt(t, ax, ay);
        seg.PointAt(seg.t1, bx, by);
        const double L = std::hypot(bx - ax, by - ay);
        if (L > 0) {
          const double nx = -(by - ay) / L * h_, ny = (bx - ax) / L * h_;
          p = Piece{};
          p.s[0] = ax + nx, p.s[1] = ay + ny, p.e[0] = bx + nx, p.e[1] = by + ny;
          p.vs[0] = ax, p.vs[1] = ay, p.ve[0] = bx, p.ve[1] = by;
          pieces.push_back(p);
          ++made;
        }
      }
      t = seg.t1;
    } else {
      // Even the smallest range failed, so it is skipped without a piece. The neighbours then have
      // different centre points, and Join bridges the gap.
      t += tried;
    }
  }
}

// Expects the outline to stand at p.s, or within the tolerance of it, and leaves it at p.e.
void ThickContourStroker::EmitPiece(const Piece& p, TessStrokeOutline& out) const {
  auto F = [](double v) { return static_cast<float>(v); };
  if (!p.cubic) {
    out.LineTo(F(p.e[0]), F(p.e[1]));
    return;
  }
  // Where the two end normals cross within their length the curve bends tighter than the half
  // width on this side: the fold is drawn both ways so that the non-zero fill covers it.
  const double ax = p.s[0] - p.vs[0], ay = p.s[1] - p.vs[1], bx = p.e[0] - p.ve[0], by = p.e[1] - p.ve[1];
  const double den = Cross(ax, ay, bx, by);
  if (den != 0) {
    const double wx = p.ve[0] - p.vs[0], wy = p.ve[1] - p.vs[1];
    // Solves vs + s·a = ve + u·b. With vs = (0, 0), ve = (2, 0), a = (3, 4) and b = (-3, 4), den
    // is 24 and both s and u are 1/3, so the normals cross at (1, 4/3).
    const double s = Cross(wx, wy, bx, by) / den, u = Cross(wx, wy, ax, ay) / den;
    if (s > 0 && s < 1 && u > 0 && u < 1) {
      const float X[2] = {F(p.vs[0] + s * ax), F(p.vs[1] + s * ay)};
      out.LineTo(X[0], X[1]);
      out.LineTo(F(p.e[0]), F(p.e[1]));
      // The control points are swapped because the cubic is walked from its end to its start.
      out.CubicTo(F(p.c2[0]), F(p.c2[1]), F(p.c1[0]), F(p.c1[1]), F(p.s[0]), F(p.s[1]));
      out.LineTo(X[0], X[1]);
      out.LineTo(F(p.e[0]), F(p.e[1]));
      return;
    }
  }
  out.CubicTo(F(p.c1[0]), F(p.c1[1]), F(p.c2[0]), F(p.c2[1]), F(p.e[0]), F(p.e[1]));
}

// Connects the end of one piece to the start of the next on the same side. Except for gaps within
// the tolerance, which are left alone, the known join kinds all finish at next.s, where EmitPiece
// continues.
void ThickContourStroker::Join(const Piece& prev, const Piece& next, TessStrokeOutline& out) const {
  auto F = [](double v) { return static_cast<float>(v); };
  const double* E = prev.e;
  const double* V = prev.ve;
  const double* S = next.s;
  const double* Vn = next.vs;
  if (std::fabs(E[0] - S[0]) + std::fabs(E[1] - S[1]) <= tolerance_) return;
  const double ax = E[0] - V[0], ay = E[1] - V[1], bx = S[0] - Vn[0], by = S[1] - Vn[1];
  const double cross = Cross(ax, ay, bx, by);
  // The cross product is h² · sin(turn), so this is a turn towards the offset side of more than
  // about half a degree: the inner side of the corner. Going through the centre points keeps the
  // inner overlap covered and needs no join shape.
  if (cross >= 0.01 * h_ * h_) {
    out.LineTo(F(V[0]), F(V[1]));
    if (Vn[0] != V[0] || Vn[1] != V[1]) out.LineTo(F(Vn[0]), F(Vn[1]));
    out.LineTo(F(S[0]), F(S[1]));
    return;
  }
  uint32_t join = join_;
  // A seam between two pieces of the same curve is not a corner of the path, so the requested join
  // must not show there.
  if (!next.startsAtVertex && !prev.endsAtVertex) join = TessStrokeJob::kRoundJoin;
  switch (join) {
    case TessStrokeJob::kMiter: {
      // Nearly parallel tangents have no usable intersection; this also covers a reversal, which
      // ends as a plain line to S.
      if (std::fabs(cross) < 1.0 / 524288) break;
      // Lines through E and S along the tangents (perpendicular to the offsets).
      const double pax = -ay, pay = ax, pbx = -by, pby = bx;
      const double den = Cross(pax, pay, pbx, pby);
      if (den == 0) break;
      // For h = 2, turning from direction (1, 0) to (0, -1) at the origin, E is (0, 2) and S is
      // (2, 0). Then den = -4 and s = -1, so the tip is (2, 2), at distance 2.83, and needs a
      // limit of at least about 1.415.
      const double s = Cross(S[0] - E[0], S[1] - E[1], pbx, pby) / den;
      double X[2] = {E[0] + s * pax, E[1] + s * pay};
      if (std::hypot(X[0] - Vn[0], X[1] - Vn[1]) <= h_ * miterLimit_) {
        // Where one of the edges is parallel to an axis, the tip takes that edge's coordinate
        // unchanged, so the edge stays exactly straight.
        if (E[0] == V[0]) X[1] = E[1];
        else if (E[1] == V[1]) X[0] = E[0];
        else if (S[0] == Vn[0]) X[1] = S[1];
        else if (S[1] == Vn[1]) X[0] = S[0];
        out.LineTo(F(X[0]), F(X[1]));
      }
      // Past the limit no tip was added, and the line to S below makes it a bevel.
      break;
    }
    case TessStrokeJob::kRoundJoin: {
      if (ax * bx + ay * by > roundThreshold_) break;
      // The two centre points can differ slightly after a skipped stretch, so the arc is drawn
      // around their midpoint.
      const double c[2] = {(V[0] + Vn[0]) / 2, (V[1] + Vn[1]) / 2};
      TessArc arc;
      CircularArc(arc, c, E, S, h_);
      AppendArc(arc, out);
      return;
    }
    case TessStrokeJob::kBevel:
      break;
    default:
      return;
  }
  out.LineTo(F(S[0]), F(S[1]));
}

// Runs from v + r, where the side just drawn ends, around to v - r, where the other side begins;
// dir must have length 1 and point out of the stroke. For v = (10, 0), dir = (1, 0) and h = 2, the
// square cap visits (12, 2), (12, -2) and (10, -2).
void ThickContourStroker::Cap(uint32_t cap, const double v[2], const double dir[2], TessStrokeOutline& out) const {
  auto F = [](double x) { return static_cast<float>(x); };
  const double rx = -dir[1] * h_, ry = dir[0] * h_;  // P = V + r
  const double ux = dir[0] * h_, uy = dir[1] * h_;
  switch (cap) {
    case TessStrokeJob::kRound: {
      TessArc arc;
      const double r[2] = {rx, ry};
      // The half circle bulges along dir, since r turned by -90 degrees is dir · h, and it already
      // ends at v - r.
      HalfCircleArc(arc, v, r);
      AppendArc(arc, out);
      return;
    }
    case TessStrokeJob::kSquare:
      out.LineTo(F(v[0] + rx + ux), F(v[1] + ry + uy));
      out.LineTo(F(v[0] - rx + ux), F(v[1] - ry + uy));
      break;
    case TessStrokeJob::kTriangle:
      out.LineTo(F(v[0] + ux), F(v[1] + uy));
      break;
    default:
      break;
  }
  out.LineTo(F(v[0] - rx), F(v[1] - ry));
}

// Stands in for a contour that gave no pieces; the start cap alone decides its shape.
void ThickContourStroker::Dot(const TessSegment& seg, TessStrokeOutline& out) const {
  TessSegment dot = seg;
  double x, y;
  seg.PointAt(seg.t0, x, y);
  dot.flags = 0;
  dot.p[0][0] = dot.p[1][0] = static_cast<float>(x);
  dot.p[0][1] = dot.p[1][1] = static_cast<float>(y);
  dot.t0 = 0, dot.t1 = 1;
  StrokeSingleLine(dot, static_cast<float>(h_), startCap_, out);
}

void ThickContourStroker::StrokeContour(const TessContour& c, TessStrokeOutline& out) {
  if (c.segments.empty()) return;
  // One open line with equal caps needs no pieces or joins, so its outline is written directly.
  if (c.segments.size() == 1 && !c.segments[0].IsCubic() && startCap_ == endCap_ && !c.closed) {
    StrokeSingleLine(c.segments[0], static_cast<float>(h_), startCap_, out);
    out.Close();
    return;
  }
  std::vector<Piece> a, b;
  for (const TessSegment& s : c.segments)
    if (!s.IsDegenerate()) Offsets(s, a);
  // Reversed segments in reverse order put the same-handed offset on the opposite side, so b
  // continues from where the end cap leaves off.
  for (auto it = c.segments.rbegin(); it != c.segments.rend(); ++it)
    if (!it->IsDegenerate()) Offsets(it->Reversed(), b);
  if (a.empty() || b.empty()) {
    Dot(c.segments[0], out);
    return;
  }
  auto F = [](double v) { return static_cast<float>(v); };
  auto side = [&](const std::vector<Piece>& pieces, bool closedLoop) {
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) Join(pieces[i - 1], pieces[i], out);
      EmitPiece(pieces[i], out);
    }
    if (closedLoop) Join(pieces.back(), pieces.front(), out);
  };
  auto endDirection = [&](const Piece& p, double dir[2]) {
    const double nx = (p.e[0] - p.ve[0]) / h_, ny = (p.e[1] - p.ve[1]) / h_;
    // A direction (1, 0) has the normal (0, 1), which gives back (1, -0).
    dir[0] = ny, dir[1] = -nx;  // the normal (-dy, dx) turned back into the direction
  };
  // Both sides go into one subpath, linked through the start point; each link is walked out and
  // back, so it adds practically no area. The sides run in opposite directions: inside a ring
  // their windings cancel to 0, while the band between them keeps a non-zero winding and is
  // filled.
  if (c.closed) {
    double x0, y0;
    c.segments[0].PointAt(c.segments[0].t0, x0, y0);
    out.MoveTo(F(x0), F(y0));
    out.LineTo(F(a.front().s[0]), F(a.front().s[1]));
    side(a, true);
    out.LineTo(F(x0), F(y0));
    out.LineTo(F(b.front().s[0]), F(b.front().s[1]));
    side(b, true);
    out.LineTo(F(x0), F(y0));
    out.Close();
    return;
  }
  out.MoveTo(F(a.front().s[0]), F(a.front().s[1]));
  side(a, false);
  double dir[2];
  endDirection(a.back(), dir);
  Cap(endCap_, a.back().ve, dir, out);
  // The cap ends opposite the last piece of a. If the first stretch of b was skipped, b starts
  // elsewhere and a line has to bridge the distance.
  if (std::fabs(out.LastX() - b.front().s[0]) + std::fabs(out.LastY() - b.front().s[1]) > tolerance_)
    out.LineTo(F(b.front().s[0]), F(b.front().s[1]));
  side(b, false);
  endDirection(b.back(), dir);
  // b ends at the contour's start, so the start cap leads back to the first point of a.
  Cap(startCap_, b.back().ve, dir, out);
  out.Close();
}

}  // namespace gpu
