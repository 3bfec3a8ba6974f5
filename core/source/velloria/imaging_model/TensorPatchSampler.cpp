/*
 * Draws patch meshes by recursive halving. A stream sampler's constructor reads patches one by one
 * and hands each to DrawPatch, which maps the control points through the matrix, measures them and
 * starts Subdivide. That asks ShouldSplit for a verdict and either halves the piece and recurses
 * or ends in DrawPiece. The settings in params_ steer a pass and carry back an abort, on which
 * DrawPatch subdivides again from an unmeasured root, with tighter inner limits and the priority
 * plane on. Pieces live on the stack and point to their parents, so an ancestor must stay alive
 * until its descendants are drawn.
 */
#include "velloria/imaging_model/TensorPatchSampler.h"

#include <algorithm>
#include <cmath>

#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::imaging_model {

namespace {

// Tensor index of each Coons boundary point, in stream order.
constexpr int32_t kCoonsToTensor[12] = {0, 1, 2, 3, 7, 11, 15, 14, 13, 12, 8, 4};

// Columns step through the points by 4 and rows by 1: curve 3 has points 3, 7, 11, 15 and curve 7
// has 12, 13, 14, 15.
inline int32_t ColumnIndex(int32_t j, int32_t k) { return 4 * k + j; }
inline int32_t RowIndex(int32_t i, int32_t k) { return 4 * i + k; }
// Control point k (0 to 3) of curve c: columns 0 to 3, then rows 0 to 3.
inline int32_t CurvePoint(int32_t c, int32_t k) { return c < 4 ? ColumnIndex(c, k) : RowIndex(c - 4, k); }

// De Casteljau at the midpoint. Both halves store the same m, so they meet exactly, and the outer
// end points are copied unrounded. For 0, 0, 8, 8 the halves are 0, 0, 2, 4 and 4, 6, 8, 8.
// `stride` is 1 for a row and 4 for a column.
void HalveCubic(const float* in, int32_t stride, float* a, float* b) {
  const float p0 = in[0], p1 = in[stride], p2 = in[2 * stride], p3 = in[3 * stride];
  // Halves summed rather than sums halved: no overflow near the float range's ends.
  const float ab = p0 / 2 + p1 / 2, bc = p1 / 2 + p2 / 2, cd = p2 / 2 + p3 / 2;
  const float abc = ab / 2 + bc / 2, bcd = bc / 2 + cd / 2, m = abc / 2 + bcd / 2;
  a[0] = p0, a[stride] = ab, a[2 * stride] = abc, a[3 * stride] = m;
  b[0] = m, b[stride] = bcd, b[2 * stride] = cd, b[3 * stride] = p3;
}

int32_t Sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// The crossing of segments p0-p1 and q0-q1 (a shared end point counts); false when they miss.
bool ChordCrossing(float p0x, float p0y, float p1x, float p1y, float q0x, float q0y, float q1x, float q1y,
                   float& x, float& y) {
  const float px[2] = {p0x, p1x}, py[2] = {p0y, p1y}, qx[2] = {q0x, q1x}, qy[2] = {q0y, q1y};
  // A shared end point is returned exactly, without a division whose rounding could move it.
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      if (px[i] == qx[j] && py[i] == qy[j]) {
        x = px[i], y = py[i];
        return true;
      }
    }
  }
  const double rx = p1x - p0x, ry = p1y - p0y, sx = q1x - q0x, sy = q1y - q0y;
  const double den = rx * sy - ry * sx;
  // Parallel or zero-length segments give den 0 and have no single crossing.
  if (den == 0 || !std::isfinite(den)) return false;
  const double wx = q0x - p0x, wy = q0y - p0y;
  const double t = (wx * sy - wy * sx) / den, u = (wx * ry - wy * rx) / den;
  // The negated test also turns a NaN in t or u into a miss.
  if (!(t >= 0 && t <= 1 && u >= 0 && u <= 1)) return false;
  x = static_cast<float>(p0x + t * rx), y = static_cast<float>(p0y + t * ry);
  return true;
}

}  // namespace

void CoonsToTensor(const CoonsPatch& cp, TensorPatch& tp) {
  for (int32_t i = 0; i < 12; ++i) tp.x[kCoonsToTensor[i]] = cp.x[i], tp.y[kCoonsToTensor[i]] = cp.y[i];
  // Each inner point is a weighted sum of eight boundary points. The weights add up to 9, so after
  // the division a shifted patch gets equally shifted inner points. On an even grid with x = j,
  // v[5] becomes (0 + 6 - 6 + 12 - 3) / 9 = 1, its place in the grid.
  auto inner = [](const float* p, int32_t corner, int32_t n1, int32_t n2, int32_t adj1, int32_t adj2,
                  int32_t opp1, int32_t opp2, int32_t far) {
    return (-4 * p[corner] + 6 * (p[n1] + p[n2]) - 2 * (p[adj1] + p[adj2]) + 3 * (p[opp1] + p[opp2]) - p[far]) / 9;
  };
  for (float* v : {tp.x, tp.y}) {
    v[5] = inner(v, 0, 1, 4, 3, 12, 13, 7, 15);     // p(1,1)
    v[6] = inner(v, 3, 2, 7, 0, 15, 14, 4, 12);     // p(1,2)
    v[9] = inner(v, 12, 13, 8, 15, 0, 1, 11, 3);    // p(2,1)
    v[10] = inner(v, 15, 14, 11, 12, 3, 2, 8, 0);   // p(2,2)
  }
  for (int32_t k = 0; k < 4; ++k) tp.c[k] = cp.c[k];
}

TensorPatchSampler::TensorPatchSampler(TransientHeap& h, const SmoothShadeSetup& s, const SmoothShadeParams& p,
                                       int32_t n)
    : GouraudPolygonSampler(h, s, p, n) {
  // These arrays are made once and overwritten for each piece drawn; n below 1 still gets one
  // float.
  for (float*& c : corner_colors_) {
    c = NewArray<float>(h, static_cast<size_t>(std::max(n, 1)));
    std::fill(c, c + std::max(n, 1), 0.0f);
  }
}

// A Bezier surface stays within the hull of its control points, so their extremes bound the whole
// piece, here with two pixels of margin on each side. The clamp is needed because finite float
// positions can lie far beyond the int32_t range.
IntRect TensorPatchSampler::DeviceBox(const Piece& pc) const {
  float minx = pc.x[0], maxx = pc.x[0], miny = pc.y[0], maxy = pc.y[0];
  for (int32_t i = 1; i < 16; ++i) {
    minx = std::min(minx, pc.x[i]), maxx = std::max(maxx, pc.x[i]);
    miny = std::min(miny, pc.y[i]), maxy = std::max(maxy, pc.y[i]);
  }
  return IntRect{ClampToInt(std::floor(static_cast<double>(minx)) - 2, INT32_MIN, INT32_MAX),
                 ClampToInt(std::floor(static_cast<double>(miny)) - 2, INT32_MIN, INT32_MAX),
                 ClampToInt(std::ceil(static_cast<double>(maxx)) + 2, INT32_MIN, INT32_MAX),
                 ClampToInt(std::ceil(static_cast<double>(maxy)) + 2, INT32_MIN, INT32_MAX)};
}

// Sign of the turn at a corner, between the tangents toward the next and the previous corner in
// the order 0, 3, 15, 12. A sign that differs between corners shows a fold; 0 means a collapsed
// tangent or two on one line. On a grid with x = j, y = i each corner gives 1.
int32_t TensorPatchSampler::Orientation(const Piece& pc, int32_t corner) {
  static constexpr int32_t kCorner[4][3] = {{0, 1, 4}, {3, 7, 2}, {15, 14, 11}, {12, 8, 13}};
  const int32_t c = kCorner[corner][0], nx = kCorner[corner][1], pv = kCorner[corner][2];
  const double ax = static_cast<double>(pc.x[nx]) - pc.x[c], ay = static_cast<double>(pc.y[nx]) - pc.y[c];
  const double bx = static_cast<double>(pc.x[pv]) - pc.x[c], by = static_cast<double>(pc.y[pv]) - pc.y[c];
  return Sign(ax * by - ay * bx);
}

// Bits are only added, and 8 ends the measuring: a curve gets it by being small, or by being flat
// with evenly spaced points. Flat alone is not enough. Points at x = 0, 0, 30, 30 on one line are
// flat, but point 1 lies 10 from its even place, over the limit of 4, so the parameter would not
// advance evenly along the chord.
void TensorPatchSampler::MeasureCurve(Piece& pc, int32_t c, bool boundary) {
  uint8_t& f = pc.curve[c];
  if (f & 8) return;
  const int32_t kind = boundary ? 0 : 1;
  float px[4], py[4];
  for (int32_t k = 0; k < 4; ++k) px[k] = pc.x[CurvePoint(c, k)], py[k] = pc.y[CurvePoint(c, k)];
  if (!(f & 1)) {
    const float w = std::max({px[0], px[1], px[2], px[3]}) - std::min({px[0], px[1], px[2], px[3]});
    const float h = std::max({py[0], py[1], py[2], py[3]}) - std::min({py[0], py[1], py[2], py[3]});
    if (std::max(w, h) <= params_.small[kind]) f |= 1 | 8;
  }
  const float lim = params_.flat[kind];
  if (!(f & 2)) {
    const double dx = static_cast<double>(px[3]) - px[0], dy = static_cast<double>(py[3]) - py[0];
    const double len = std::hypot(dx, dy);
    bool flat;
    // The distance from the chord divides by its length, so a short or closed curve is measured by
    // how far its inner points stray from its start instead.
    if (len >= lim) {
      auto dist = [&](int32_t k) { return std::fabs((px[k] - px[0]) * dy - (py[k] - py[0]) * dx) / len; };
      flat = dist(1) <= lim && dist(2) <= lim;
    } else {
      auto l1 = [&](int32_t k) { return std::fabs(px[k] - px[0]) + std::fabs(py[k] - py[0]); };
      flat = l1(1) <= lim && l1(2) <= lim;
    }
    if (flat) f |= 2;
  }
  if ((f & 2) && !(f & 4)) {
    const float e1 = std::fabs(px[1] - (2 * px[0] + px[3]) / 3) + std::fabs(py[1] - (2 * py[0] + py[3]) / 3);
    const float e2 = std::fabs(px[2] - (px[0] + 2 * px[3]) / 3) + std::fabs(py[2] - (py[0] + 2 * py[3]) / 3);
    if (e1 <= params_.even[kind] && e2 <= params_.even[kind]) f |= 4 | 8;
  }
}

void TensorPatchSampler::MeasureCurves(Piece& pc) {
  if (pc.flags & 2) return;
  if (!(pc.flags & 4)) {
    // The box is compared unclamped: far outside the integer range is still outside the region.
    double minx = pc.x[0], maxx = pc.x[0], miny = pc.y[0], maxy = pc.y[0];
    for (int32_t i = 1; i < 16; ++i) {
      minx = std::min<double>(minx, pc.x[i]), maxx = std::max<double>(maxx, pc.x[i]);
      miny = std::min<double>(miny, pc.y[i]), maxy = std::max<double>(maxy, pc.y[i]);
    }
    minx = std::floor(minx) - 2, miny = std::floor(miny) - 2, maxx = std::ceil(maxx) + 2, maxy = std::ceil(maxy) + 2;
    const IntRect& r = setup.region.rect;
    if (r.Empty() || maxx <= r.x0 || minx >= r.x1 || maxy <= r.y0 || miny >= r.y1) {
      pc.flags |= 2;
      return;
    }
    // Halves stay within their parent's hull, so they inherit bit 4 and skip the box test.
    if (minx >= r.x0 && miny >= r.y0 && maxx <= r.x1 && maxy <= r.y1) pc.flags |= 4;
  }
  // An edge on the patch's own outline, here v 0 or 1, gets the boundary limits; a cut made inside
  // the patch gets the inner ones.
  MeasureCurve(pc, 0, pc.vmin == 0);
  MeasureCurve(pc, 3, pc.vmax == 1);
  // Inner curves matter only once both outer ones are straight, as ShouldSplit splits the piece
  // until then anyway.
  if ((pc.curve[0] & 8) && (pc.curve[3] & 8)) {
    MeasureCurve(pc, 1, false);
    MeasureCurve(pc, 2, false);
  }
  MeasureCurve(pc, 4, pc.umin == 0);
  MeasureCurve(pc, 7, pc.umax == 1);
  if ((pc.curve[4] & 8) && (pc.curve[7] & 8)) {
    MeasureCurve(pc, 5, false);
    MeasureCurve(pc, 6, false);
  }
}

TensorPatchSampler::Decision TensorPatchSampler::ShouldSplit(Piece& pc) {
  const int32_t o0 = Orientation(pc, 0);
  // In the first pass a turn unlike the root's means that the patch folds. The abort unwinds the
  // recursion and leads to the priority pass, where this test is off.
  if (!params_.priority_pass && o0 != params_.root_orientation) {
    params_.abort = true;
    return kStop;
  }
  const bool cols = (pc.curve[0] & pc.curve[1] & pc.curve[2] & pc.curve[3] & 8) != 0;
  const bool rows = (pc.curve[4] & pc.curve[5] & pc.curve[6] & pc.curve[7] & 8) != 0;
  // SplitColumns sets bit 8 and SplitRows clears it, so the direction alternates while both still
  // need splitting.
  if (pc.flags & 8) {
    if (!rows) return kSplitRows;
    if (!cols) return kSplitColumns;
  } else {
    if (!cols) return kSplitColumns;
    if (!rows) return kSplitRows;
  }
  // From here on all eight curves are straight. Four small outer edges are enough to draw,
  // whatever the colours do. A larger piece must also have its twist within the limit, because two
  // triangles interpolate linearly, and then needs one small edge or four corners that turn alike.
  const bool s0 = pc.curve[0] & 1, s3 = pc.curve[3] & 1, r0 = pc.curve[4] & 1, r3 = pc.curve[7] & 1;
  if (s0 && s3 && r0 && r3) return kDraw;
  if (pc.twist <= params_.twist_limit) {
    if (s0 || s3 || r0 || r3) return kDraw;
    if (Orientation(pc, 1) == o0 && Orientation(pc, 2) == o0 && Orientation(pc, 3) == o0) return kDraw;
  }
  return (pc.flags & 8) ? kSplitRows : kSplitColumns;
}

// Halves each row, so the cut is a new column at the middle v. New columns are blends of the
// parent's four and start with just the bits that all four share; the two outer columns keep their
// own bits, and half a row keeps its row's.
void TensorPatchSampler::SplitRows(const Piece& pc, Piece& a, Piece& b) {
  for (int32_t i = 0; i < 4; ++i) {
    HalveCubic(pc.x + 4 * i, 1, a.x + 4 * i, b.x + 4 * i);
    HalveCubic(pc.y + 4 * i, 1, a.y + 4 * i, b.y + 4 * i);
  }
  const float mid = (pc.vmin + pc.vmax) / 2;
  const uint8_t all = pc.curve[0] & pc.curve[1] & pc.curve[2] & pc.curve[3];
  for (Piece* p : {&a, &b}) {
    p->parent = &pc;
    p->flags = pc.flags & ~8;
    // Halving one parameter range halves the bilinear colour term, so a twist of 0.25 needs three
    // splits, in either direction, to reach 0.03125.
    p->twist = pc.twist / 2;
    p->umin = pc.umin, p->umax = pc.umax;
    for (int32_t k = 4; k < 8; ++k) p->curve[k] = pc.curve[k];
  }
  a.vmin = pc.vmin, a.vmax = mid, b.vmin = mid, b.vmax = pc.vmax;
  a.curve[0] = pc.curve[0], a.curve[1] = a.curve[2] = a.curve[3] = all;
  b.curve[0] = b.curve[1] = b.curve[2] = all, b.curve[3] = pc.curve[3];
  MeasureCurves(a);
  MeasureCurves(b);
}

// SplitRows with rows and columns exchanged: the cut is at the middle u, and bit 8 is set so that
// rows go first next time.
void TensorPatchSampler::SplitColumns(const Piece& pc, Piece& a, Piece& b) {
  for (int32_t j = 0; j < 4; ++j) {
    HalveCubic(pc.x + j, 4, a.x + j, b.x + j);
    HalveCubic(pc.y + j, 4, a.y + j, b.y + j);
  }
  const float mid = (pc.umin + pc.umax) / 2;
  const uint8_t all = pc.curve[4] & pc.curve[5] & pc.curve[6] & pc.curve[7];
  for (Piece* p : {&a, &b}) {
    p->parent = &pc;
    p->flags = pc.flags | 8;
    p->twist = pc.twist / 2;
    p->vmin = pc.vmin, p->vmax = pc.vmax;
    for (int32_t k = 0; k < 4; ++k) p->curve[k] = pc.curve[k];
  }
  a.umin = pc.umin, a.umax = mid, b.umin = mid, b.umax = pc.umax;
  a.curve[4] = pc.curve[4], a.curve[5] = a.curve[6] = a.curve[7] = all;
  b.curve[4] = b.curve[5] = b.curve[6] = all, b.curve[7] = pc.curve[7];
  MeasureCurves(a);
  MeasureCurves(b);
}

void TensorPatchSampler::Subdivide(const Piece& piece, int32_t depth) {
  // Tested on entry so that sibling calls still pending after an abort return at once.
  if (params_.abort || (piece.flags & 2)) return;
  CheckStackBudget();
  ChargeTimeSlice(50);
  // The halves keep a pointer to this copy and DrawPiece climbs those pointers; it lives until
  // both recursive calls have returned.
  Piece pc = piece;
  Decision d = ShouldSplit(pc);
  if (d == kStop || params_.abort) return;
  if (d != kDraw && depth < kMaxSubdivisionDepth) {
    Piece a{}, b{};
    if (d == kSplitRows) SplitRows(pc, a, b);
    else SplitColumns(pc, a, b);
    Subdivide(a, depth + 1);
    Subdivide(b, depth + 1);
    return;
  }
  DrawPiece(pc);
}

void TensorPatchSampler::DrawPiece(const Piece& pc) {
  ++pieces_drawn;
  float cx[4] = {pc.x[0], pc.x[3], pc.x[15], pc.x[12]};  // A, B, C, D
  float cy[4] = {pc.y[0], pc.y[3], pc.y[15], pc.y[12]};

  // The coarsest ancestor whose edge lies on the same parameter line and is straight.
  auto climb = [&](int32_t curve, auto same) {
    const Piece* a = &pc;
    while (a->parent && same(*a->parent) && (a->parent->curve[curve] & 8)) a = a->parent;
    return a;
  };
  const Piece* col0 = climb(0, [&](const Piece& p) { return p.vmin == pc.vmin; });
  const Piece* col3 = climb(3, [&](const Piece& p) { return p.vmax == pc.vmax; });
  const Piece* row0 = climb(4, [&](const Piece& p) { return p.umin == pc.umin; });
  const Piece* row3 = climb(7, [&](const Piece& p) { return p.umax == pc.umax; });
  // This is 16 in the first pass and 4 in the priority pass. A crossing farther off, as nearly
  // parallel chords can give, is ignored and the corner keeps its place.
  const float limit = 4 * std::max(params_.flat[0], params_.flat[1]);
  struct Corner {
    const Piece* col;
    int32_t column;
    const Piece* row;
    int32_t r;
  } corners[4] = {{col0, 0, row0, 0}, {col3, 3, row0, 0}, {col3, 3, row3, 3}, {col0, 0, row3, 3}};
  for (int32_t k = 0; k < 4; ++k) {
    const Corner& c = corners[k];
    // With both edges from one piece the corner is already that piece's own, since halving copies
    // end points unchanged.
    if (c.col == c.row) continue;
    const int32_t j = c.column, i = c.r;
    float x, y;
    if (!ChordCrossing(c.col->x[j], c.col->y[j], c.col->x[12 + j], c.col->y[12 + j], c.row->x[4 * i],
                       c.row->y[4 * i], c.row->x[4 * i + 3], c.row->y[4 * i + 3], x, y))
      continue;
    if (std::fabs(x - cx[k]) + std::fabs(y - cy[k]) <= limit) cx[k] = x, cy[k] = y;
  }

  const float us[4] = {pc.umin, pc.umin, pc.umax, pc.umax};
  const float vs[4] = {pc.vmin, pc.vmax, pc.vmax, pc.vmin};
  const TensorPatch& root = *patch_;
  // Colours are computed from the patch's corners at this piece's u and v, so pieces of different
  // depth agree at a common corner. At u 0.5, v 1 the result is the mean of c[1] and c[2].
  for (int32_t k = 0; k < 4; ++k) {
    const float u = us[k], v = vs[k];
    for (int32_t n = 0; n < components; ++n) {
      corner_colors_[k][n] = v * (u * root.c[2][n] + (1 - u) * root.c[1][n]) +
                             (1 - v) * (u * root.c[3][n] + (1 - u) * root.c[0][n]);
    }
  }
  GouraudVertex A{cx[0], cy[0], pc.vmin, corner_colors_[0]}, B{cx[1], cy[1], pc.vmax, corner_colors_[1]};
  GouraudVertex C{cx[2], cy[2], pc.vmax, corner_colors_[2]}, D{cx[3], cy[3], pc.vmin, corner_colors_[3]};
  // The two triangles share the diagonal from A to C.
  DrawTriangle(A, B, C, false);
  DrawTriangle(C, D, A, false);
}

void TensorPatchSampler::DrawPatch(const TensorPatch& patch) {
  if (nothing_to_draw) return;
  DisablePriority();
  patch_ = &patch;
  Piece root{};
  for (int32_t i = 0; i < 16; ++i) {
    const float x = patch.x[i], y = patch.y[i];
    root.x[i] = matrix.a * x + matrix.c * y + matrix.e;
    root.y[i] = matrix.b * x + matrix.d * y + matrix.f;
    // A patch with a point that is not a finite device position cannot be subdivided: skip it.
    if (!std::isfinite(root.x[i]) || !std::isfinite(root.y[i])) return;
  }
  root.umax = root.vmax = 1;
  float twist = 0;
  for (int32_t k = 0; k < components; ++k) {
    // Half the uv term of the bilinear colour, relative to the component's range; the largest
    // component decides. Corners 0, 1, 0, 1 over a range of 1 give 1, which takes five splits to
    // come down to 0.03125.
    float t = std::fabs(patch.c[0][k] - patch.c[1][k] + patch.c[2][k] - patch.c[3][k]) * 0.5f;
    if (params.component_ranges && !params.function) {
      const float w = params.component_ranges[2 * k + 1] - params.component_ranges[2 * k];
      if (w != 0) t /= std::fabs(w);
    } else if (params.component_ranges && params.function) {
      const float w = params.component_ranges[1] - params.component_ranges[0];
      if (w != 0) t /= std::fabs(w);
    }
    // The negated test lets a NaN through, which then counts as a twist of 1.
    if (!(t <= twist)) twist = std::isnan(t) ? 1.0f : t;
  }
  root.twist = twist;

  // Set afresh for each patch, because a priority pass changes the inner limits and the flags.
  params_ = Params{{3, 5}, {1, 4}, {4, 4}, 0.03125f, 0, false, false};
  // Measuring works on a copy: bits are never taken back, so the priority pass has to begin from a
  // root that has none.
  Piece first = root;
  MeasureCurves(first);
  params_.root_orientation = Orientation(first, 0);
  // Corners that disagree from the start skip the first pass altogether.
  for (int32_t c = 1; c < 4; ++c)
    if (Orientation(first, c) != params_.root_orientation) params_.abort = true;
  if (!params_.abort) Subdivide(first, 0);
  if (params_.abort) {
    ++priority_passes;
    IntRect box = DeviceBox(root);
    EnablePriority(box);
    // Cuts inside the patch now get the boundary limits: small falls from 5 to 3 and flat from 4
    // to 1.
    params_.small[1] = params_.small[0];
    params_.flat[1] = params_.flat[0];
    params_.even[1] = params_.even[0];
    params_.abort = false;
    params_.priority_pass = true;
    Piece again = root;
    MeasureCurves(again);
    Subdivide(again, 0);
    DisablePriority();
  }
  patch_ = nullptr;
}

TensorPatchStreamSampler::TensorPatchStreamSampler(TransientHeap& h, const SmoothShadeSetup& s,
                                                   const SmoothShadeParams& p, TensorPatchStreamBase& stream,
                                                   int32_t n)
    : TensorPatchSampler(h, s, p, n) {
  if (nothing_to_draw) return;
  // One record serves the whole stream, because ReadPatch expects to find the previous patch in
  // it; its colour arrays are therefore made once, before the loop.
  TensorPatch patch;
  for (float*& c : patch.c) {
    c = NewArray<float>(h, static_cast<size_t>(std::max(n, 1)));
    std::fill(c, c + std::max(n, 1), 0.0f);
  }
  while (stream.ReadPatch(patch, n)) DrawPatch(patch);
}

CoonsPatchStreamSampler::CoonsPatchStreamSampler(TransientHeap& h, const SmoothShadeSetup& s,
                                                 const SmoothShadeParams& p, CoonsPatchStreamBase& stream, int32_t n)
    : TensorPatchSampler(h, s, p, n) {
  if (nothing_to_draw) return;
  CoonsPatch patch;
  for (float*& c : patch.c) {
    c = NewArray<float>(h, static_cast<size_t>(std::max(n, 1)));
    std::fill(c, c + std::max(n, 1), 0.0f);
  }
  // Converting into a second record leaves the Coons points as the next read needs them.
  TensorPatch tensor;
  while (stream.ReadPatch(patch, n)) {
    CoonsToTensor(patch, tensor);
    DrawPatch(tensor);
  }
}

RasterPainter* MakeTensorPatchShadingPainter(TransientHeap& heap, const SmoothShadeSetup& setup,
                                             const SmoothShadeParams& params, TensorPatchStreamBase& stream,
                                             int32_t n) {
  // The sampler type decides how patches are read: this one takes all sixteen points from the
  // stream, while the Coons one derives the four inner points.
  return MakeMeshPainter<TensorPatchStreamSampler>(heap, setup, params, stream, n);
}

RasterPainter* MakeCoonsPatchShadingPainter(TransientHeap& heap, const SmoothShadeSetup& setup,
                                            const SmoothShadeParams& params, CoonsPatchStreamBase& stream,
                                            int32_t n) {
  return MakeMeshPainter<CoonsPatchStreamSampler>(heap, setup, params, stream, n);
}

}  // namespace velloria::imaging_model
