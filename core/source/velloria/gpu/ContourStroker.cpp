/*
 * Turns a stroked path into an outline, one contour at a time. ContourReader cuts the path into
 * contours of lines and of cubics split at their extrema, DashContourStroker cuts a contour into
 * dashes or passes it on whole, and an inner stroker, thick or thin, writes the result.
 * StrokeToOutline builds this chain and also handles what goes round it: plain centre lines reuse
 * the input, wide strokes recurse at unit width, and a single line is stroked directly. A
 * segment's t0 and t1 mark the part in use, so dashes trim it without new control points.
 */
#include "velloria/gpu/ContourStroker.h"

#include <algorithm>
#include <cmath>

namespace gpu {

namespace {

constexpr double kRel = 16.0 / 8388608.0;  // 16 x 2^-23

// The tolerance is relative: around 1000 a difference of 0.0019 still passes, but against 0 only
// an exact 0 does.
bool Near(double a, double b, double tolerance = kRel) {
  return std::fabs(a - b) <= tolerance * std::max(std::fabs(a), std::fabs(b));
}
bool NearPoint(const float* a, const float* b) { return Near(a[0], b[0]) && Near(a[1], b[1]); }

void Subdivide(const float in[4][2], double ta, double tb, float out[4][2]) {
  // The piece of the cubic between ta and tb, by evaluating its polar form.
  auto blossom = [&](double u, double v, double w, int k) {
    double q[4];
    for (int i = 0; i < 4; ++i) q[i] = in[i][k];
    const double ts[3] = {u, v, w};
    // Each level interpolates with its own parameter. With three equal parameters this is de
    // Casteljau's method and gives the point on the curve.
    for (int level = 0; level < 3; ++level)
      for (int i = 0; i < 3 - level; ++i) q[i] = q[i] * (1 - ts[level]) + q[i + 1] * ts[level];
    return q[0];
  };
  for (int k = 0; k < 2; ++k) {
    out[0][k] = static_cast<float>(blossom(ta, ta, ta, k));
    out[1][k] = static_cast<float>(blossom(ta, ta, tb, k));
    out[2][k] = static_cast<float>(blossom(ta, tb, tb, k));
    out[3][k] = static_cast<float>(blossom(tb, tb, tb, k));
  }
}

// Parameters of the x and y extrema strictly inside the cubic, increasing, with which coordinate.
void Extrema(const float p[4][2], std::vector<std::pair<double, int>>& out) {
  for (int k = 0; k < 2; ++k) {
    const double a = p[0][k], b = p[1][k], c = p[2][k], d = p[3][k];
    // The derivative is A t^2 + B t + C. For the values 0, 1, 1, 0 that is A = 0, B = -6, C = 3,
    // with one extremum at t = 0.5.
    const double A = 3 * (d - 3 * c + 3 * b - a), B = 6 * (c - 2 * b + a), C = 3 * (b - a);
    const double largest = std::max({std::fabs(A), std::fabs(B), std::fabs(C)});
    // With a negligible A, dividing by 2A would blow up rounding errors, so the derivative is
    // solved as a line.
    if (std::fabs(A) <= kRel * largest) {
      if (B != 0) {
        const double t = -C / B;
        if (t > 0 && t < 1) out.push_back({t, 1 << k});
      }
      continue;
    }
    const double disc = B * B - 4 * A * C;
    if (disc < 0) continue;
    const double r = std::sqrt(disc);
    for (double t : {(-B - r) / (2 * A), (-B + r) / (2 * A)}) {
      // Roots within 1/524288 of an end are dropped, as they would cut off an almost empty piece.
      // The second value is a bit: 1 for x, 2 for y.
      if (t > 1.0 / 524288 && t < 1 - 1.0 / 524288) out.push_back({t, 1 << k});
    }
  }
  std::sort(out.begin(), out.end());
  // An x and a y extremum at exactly the same t become one split with both bits set, which avoids
  // a piece of no length.
  std::vector<std::pair<double, int>> merged;
  for (const auto& e : out) {
    if (!merged.empty() && merged.back().first == e.first) merged.back().second |= e.second;
    else merged.push_back(e);
  }
  out.swap(merged);
}

// Numbers the 3 x 3 cells around the rectangle r from 0 to 8, with 4 as the rectangle itself. A
// point to the left at middle height gives 1 * 3 + 0 = 3. Points on the edge count as inside.
bool Outside(const float* r, float x, float y, int& region) {
  const int h = x < r[0] ? 0 : (x > r[2] ? 2 : 1);
  const int v = y < r[1] ? 0 : (y > r[3] ? 2 : 1);
  region = v * 3 + h;
  return region != 4;
}

// Reads one contour for each call of Next and keeps its place in the path between calls. It refers
// to the job and its arrays without copying them, so they must outlive the reader.
class ContourReader {
 public:
  explicit ContourReader(const TessStrokeJob& job) : job_(job) {}
  bool Next(TessContour& c);

 private:
  void AddLine(TessContour& c, const float* a, const float* b);
  void AddCubic(TessContour& c, const float p[4][2]);
  void Append(TessContour& c, const TessSegment& s);
  bool SameRegion(std::initializer_list<const float*> pts) const;

  const TessStrokeJob& job_;
  uint32_t i_ = 0;
  float start_[2] = {0, 0};
  // Moves on past segments that were skipped as well, so the next kept one starts at the right
  // place.
  float current_[2] = {0, 0};
  bool haveStart_ = false;
};

// True when all points share one outer cell. A cell is convex, so a line or cubic with its control
// points there cannot reach the rectangle. Points in different cells give false, even if the
// segment would miss the rectangle.
bool ContourReader::SameRegion(std::initializer_list<const float*> pts) const {
  if (!job_.clip) return false;
  int first = -1;
  for (const float* p : pts) {
    int region;
    if (!Outside(job_.clipRect, p[0], p[1], region)) return false;
    if (first < 0) first = region;
    else if (region != first) return false;
  }
  return true;
}

// Keeps the contour connected: where skipped segments left a gap, a straight connector is put in
// first. The ends are compared exactly, so callers must hand on coordinates unchanged to avoid
// needless connectors.
void ContourReader::Append(TessContour& c, const TessSegment& s) {
  if (!c.segments.empty()) {
    const TessSegment& last = c.segments.back();
    const float* end = last.IsCubic() ? last.p[3] : last.p[1];
    if (end[0] != s.p[0][0] || end[1] != s.p[0][1]) {
      TessSegment connector;
      connector.p[0][0] = end[0], connector.p[0][1] = end[1];
      connector.p[1][0] = s.p[0][0], connector.p[1][1] = s.p[0][1];
      c.segments.push_back(connector);
    }
  }
  c.segments.push_back(s);
}

void ContourReader::AddLine(TessContour& c, const float* a, const float* b) {
  if (SameRegion({a, b})) return;
  TessSegment s;
  s.p[0][0] = a[0], s.p[0][1] = a[1], s.p[1][0] = b[0], s.p[1][1] = b[1];
  s.flags = TessSegment::kStartVertex | TessSegment::kEndVertex;
  Append(c, s);
}

void ContourReader::AddCubic(TessContour& c, const float p[4][2]) {
  if (SameRegion({p[0], p[1], p[2], p[3]})) return;
  // With both inner control points on the ends the curve is a straight line.
  if (NearPoint(p[1], p[0]) && NearPoint(p[2], p[3])) return AddLine(c, p[0], p[3]);
  std::vector<std::pair<double, int>> splits;
  Extrema(p, splits);
  double previous = 0;
  float start[2] = {p[0][0], p[0][1]};
  bool appended = false;
  // There is one piece more than there are splits; the last runs to t = 1 and ends exactly on
  // p[3].
  for (size_t k = 0; k <= splits.size(); ++k) {
    const double t = k < splits.size() ? splits[k].first : 1.0;
    TessSegment s;
    s.flags = TessSegment::kCubic;
    Subdivide(p, previous, t, s.p);
    // Starting from the stored end of the previous piece, not the recomputed point, keeps Append
    // from seeing a gap.
    s.p[0][0] = start[0], s.p[0][1] = start[1];
    // At an extremum the tangent has no component in that coordinate, so the control point must
    // share it with the end point. Setting it exactly removes rounding that could make the piece
    // turn back.
    if (k > 0 && (splits[k - 1].second & 1)) s.p[1][0] = start[0];
    if (k > 0 && (splits[k - 1].second & 2)) s.p[1][1] = start[1];
    if (k < splits.size()) {
      if (splits[k].second & 1) s.p[2][0] = s.p[3][0];
      if (splits[k].second & 2) s.p[2][1] = s.p[3][1];
    } else {
      s.p[3][0] = p[3][0], s.p[3][1] = p[3][1];
    }
    // The vertex flags mark the ends of the original cubic; the splits in between are not path
    // vertices.
    if (previous == 0 || !appended) s.flags |= TessSegment::kStartVertex;
    if (t == 1.0) s.flags |= TessSegment::kEndVertex;
    const bool degenerate = NearPoint(s.p[1], s.p[0]) && NearPoint(s.p[2], s.p[3]) && NearPoint(s.p[0], s.p[3]);
    // A leading piece that is too small is folded into the next one. If all pieces are that small,
    // the last is still appended, so the cubic does not vanish.
    if (degenerate && !appended && k < splits.size()) {
      previous = t;  // the next piece starts at the cubic's start point
      continue;
    }
    // A tiny last piece is not added either: the piece before it is stretched to the end point and
    // takes over the end flag.
    if (degenerate && appended && k == splits.size()) {
      TessSegment& last = c.segments.back();
      last.p[3][0] = p[3][0], last.p[3][1] = p[3][1];
      last.flags |= TessSegment::kEndVertex;
      break;
    }
    Append(c, s);
    appended = true;
    start[0] = s.p[3][0], start[1] = s.p[3][1];
    previous = t;
  }
}

// Gathers segments until a move or a close ends the contour, and returns false when the path holds
// no more. A contour without segments is never returned.
bool ContourReader::Next(TessContour& c) {
  c.segments.clear();
  c.closed = false;
  const uint32_t n = job_.count;
  while (i_ < n) {
    const float* p = job_.points + 2 * static_cast<size_t>(i_);
    switch (job_.ops[i_]) {
      case TessPath::kOpMove:
        // The move is not consumed here; the next call reads it again with an empty contour.
        if (!c.segments.empty()) return true;
        start_[0] = current_[0] = p[0];
        start_[1] = current_[1] = p[1];
        haveStart_ = true;
        ++i_;
        break;
      case TessPath::kOpLine:
        AddLine(c, current_, p);
        current_[0] = p[0], current_[1] = p[1];
        ++i_;
        break;
      case TessPath::kOpCubic: {
        // A cubic cut short ends the reading, but segments gathered before it are still returned
        // below.
        if (i_ + 2 >= n) {
          i_ = n;
          break;
        }
        const float q[4][2] = {{current_[0], current_[1]}, {p[0], p[1]}, {p[2], p[3]}, {p[4], p[5]}};
        AddCubic(c, q);
        current_[0] = p[4], current_[1] = p[5];
        i_ += 3;
        break;
      }
      case TessPath::kOpClose: {
        ++i_;
        if (haveStart_) {
          // When the pen is already almost at the start, the last end is snapped onto it; a
          // closing line would be too short to have a useful direction.
          if (NearPoint(current_, start_)) {
            if (!c.segments.empty()) {
              TessSegment& last = c.segments.back();
              float* end = last.IsCubic() ? last.p[3] : last.p[1];
              end[0] = start_[0], end[1] = start_[1];
            }
          } else {
            AddLine(c, current_, start_);
          }
          int region;
          // If the start lies outside the clip rectangle, the contour is handed on as open.
          c.closed = !(job_.clip && Outside(job_.clipRect, start_[0], start_[1], region));
          current_[0] = start_[0], current_[1] = start_[1];
        }
        // If clipping removed all of the contour, reading goes on with the next one.
        if (!c.segments.empty()) return true;
        c.closed = false;
        break;
      }
      default:
        ++i_;
        break;
    }
  }
  return !c.segments.empty();
}

// Measures cubics along their control polygon, which is never shorter than the curve, so the dash
// estimate built on it errs towards more dashes.
double PathLength(const TessStrokeJob& job) {
  double total = 0, cx = 0, cy = 0;
  for (uint32_t i = 0; i < job.count; ++i) {
    const float* p = job.points + 2 * static_cast<size_t>(i);
    if (job.ops[i] == TessPath::kOpCubic && i + 2 < job.count) {
      for (int k = 0; k < 3; ++k) {
        total += std::hypot(p[2 * k] - cx, p[2 * k + 1] - cy);
        cx = p[2 * k], cy = p[2 * k + 1];
      }
      i += 2;
      continue;
    }
    if (job.ops[i] != TessPath::kOpMove) total += std::hypot(p[0] - cx, p[1] - cy);
    cx = p[0], cy = p[1];
  }
  return total;
}

}  // namespace

// ---- job ----

void TessStrokeJob::Init(TessStrokeJob& job, uint32_t count, const float* points, const uint32_t* ops, float width,
                         uint32_t startCap, uint32_t join, float miterLimit, float dashPhase, uint32_t dashCount,
                         const float* dashes, const TessMatrix& m, bool centreLine, const float* clip,
                         uint32_t endCap) {
  // Starts from a fresh job, so no clip or cached tolerance survives from an earlier use. The
  // point, op and dash arrays are borrowed.
  job = TessStrokeJob{};
  job.count = count;
  job.points = points;
  job.ops = ops;
  job.width = job.strokeWidth = width;
  job.startCap = startCap;
  job.endCap = endCap == kSameAsStart ? startCap : endCap;
  job.join = join;
  job.miterLimit = miterLimit;
  job.dashPhase = dashPhase;
  job.dashCount = dashCount;
  job.dashes = dashes;
  job.matrix[0] = m.a, job.matrix[1] = m.b, job.matrix[2] = m.c, job.matrix[3] = m.d;
  job.matrix[4] = m.tx, job.matrix[5] = m.ty;
  job.centreLine = centreLine ? 1 : 0;
  // Dashed strokes are not clipped, since leaving out segments would shift the pattern on those
  // that follow. The rectangle grows by what a join can add: width 3 with miter limit 10 gives 3 *
  // 20 = 60, with round joins 3 * 2 = 6.
  if (clip && dashCount == 0 && !(join == kMiter && miterLimit > 20)) {
    const float s = join == kMiter ? miterLimit : 1.0f;
    const float grow = width * std::max(2.0f, 2 * s);
    job.clipRect[0] = clip[0] - grow;
    job.clipRect[1] = clip[1] - grow;
    job.clipRect[2] = clip[2] + grow;
    job.clipRect[3] = clip[3] + grow;
    job.clip = 1;
  }
}

float TessStrokeJob::LargerScale() const {
  TessMatrix m;
  m.a = matrix[0], m.b = matrix[1], m.c = matrix[2], m.d = matrix[3];
  return TessMatrix::GetMaxScale(m);
}

// Computed on first use and cached, with 0 meaning not yet known. The device tolerance is divided
// by the scale: 0.25 at scale 2 becomes 0.125. The lower bound keeps huge scales from asking for
// endless subdivision.
float TessStrokeJob::GetTolerance(TessStrokeJob& job) {
  if (job.tolerance == 0) {
    const float s = job.LargerScale();
    float t = s > 0 ? job.deviceTolerance / s : 1.0f;
    job.tolerance = std::max(t, 1.0f / 32768);
  }
  return job.tolerance;
}

// ---- outline ----

void TessStrokeOutline::Reserve(uint32_t n, bool startsWithMove) {
  // Once writable is false, the writing methods here do nothing. It is cleared when an outline
  // would begin with something other than a move.
  if (!writable) return;
  if (ops.empty() && !startsWithMove) {
    writable = false;
    return;
  }
  ops.reserve(ops.size() + n);
  points.reserve(points.size() + 2 * static_cast<size_t>(n));
}

void TessStrokeOutline::MoveTo(float x, float y) {
  if (!writable) return;
  moveIndex = static_cast<int32_t>(ops.size());
  ops.push_back(TessPath::kOpMove);
  points.insert(points.end(), {x, y});
}

void TessStrokeOutline::LineTo(float x, float y) {
  if (!writable) return;
  if (ops.empty()) {
    writable = false;
    return;
  }
  ops.push_back(TessPath::kOpLine);
  points.insert(points.end(), {x, y});
}

void TessStrokeOutline::CubicTo(float x1, float y1, float x2, float y2, float x3, float y3) {
  if (!writable) return;
  if (ops.empty()) {
    writable = false;
    return;
  }
  // Three op entries for three points keep both arrays parallel, so op i has its point at 2i.
  ops.insert(ops.end(), {TessPath::kOpCubic, TessPath::kOpCubic, TessPath::kOpCubic});
  points.insert(points.end(), {x1, y1, x2, y2, x3, y3});
}

// The close stores the contour's start point in its own slot, which keeps ops and points parallel.
void TessStrokeOutline::Close() {
  if (!writable || ops.empty() || moveIndex < 0) return;
  const float x = points[2 * static_cast<size_t>(moveIndex)], y = points[2 * static_cast<size_t>(moveIndex) + 1];
  ops.push_back(TessPath::kOpClose);
  points.insert(points.end(), {x, y});
}

// ---- segments ----

void TessSegment::PointAt(double t, double& x, double& y) const {
  // Both ends are returned as stored, without arithmetic, so that neighbouring segments meet
  // exactly.
  if (!IsCubic()) {
    if (t == 0) x = p[0][0], y = p[0][1];
    else if (t == 1) x = p[1][0], y = p[1][1];
    else x = p[0][0] + (p[1][0] - p[0][0]) * t, y = p[0][1] + (p[1][1] - p[0][1]) * t;
    return;
  }
  if (t == 0) {
    x = p[0][0], y = p[0][1];
    return;
  }
  if (t == 1) {
    x = p[3][0], y = p[3][1];
    return;
  }
  const double u = 1 - t, b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
  x = b0 * p[0][0] + b1 * p[1][0] + b2 * p[2][0] + b3 * p[3][0];
  y = b0 * p[0][1] + b1 * p[1][1] + b2 * p[2][1] + b3 * p[3][1];
}

void TessSegment::DerivativeAt(double t, double& x, double& y) const {
  if (!IsCubic()) {
    x = p[1][0] - p[0][0], y = p[1][1] - p[0][1];
    return;
  }
  const double u = 1 - t;
  for (int k = 0; k < 2; ++k) {
    const double d = 3 * (u * u * (p[1][k] - p[0][k]) + 2 * u * t * (p[2][k] - p[1][k]) + t * t * (p[3][k] - p[2][k]));
    (k == 0 ? x : y) = d;
  }
}

bool TessSegment::IsDegenerate() const {
  const int n = IsCubic() ? 4 : 2;
  for (int i = 1; i < n; ++i)
    if (p[i][0] != p[0][0] || p[i][1] != p[0][1]) return false;
  return true;
}

// The used range is mirrored with the points: 0.2 to 0.5 becomes 0.5 to 0.8. The start and end
// flags change places.
TessSegment TessSegment::Reversed() const {
  TessSegment r = *this;
  const int n = IsCubic() ? 4 : 2;
  for (int i = 0; i < n; ++i) r.p[i][0] = p[n - 1 - i][0], r.p[i][1] = p[n - 1 - i][1];
  r.t0 = 1 - t1;
  r.t1 = 1 - t0;
  r.flags = flags & kCubic;
  if (flags & kStartVertex) r.flags |= kEndVertex;
  if (flags & kEndVertex) r.flags |= kStartVertex;
  return r;
}

// Moves on from t by the arc length x and returns the new parameter; what does not fit before t1
// goes to *left. On a line of length 10 from t = 0.25, x = 3 gives 0.55, while x = 9 gives t1 = 1
// with 1.5 left. The step s has to be positive for cubics, or the walk makes no progress.
double TessSegment::Advance(double x, double s, double t, double* left) const {
  *left = 0;
  if (x == 0) return t;
  if (t >= t1) {
    *left = x;
    return t1;
  }
  if (!IsCubic()) {
    const double L = std::hypot(p[1][0] - p[0][0], p[1][1] - p[0][1]);
    const double rest = L * (t1 - t);
    // A line of no length returns here too, before the division by L.
    if (x >= rest) {
      *left = x - rest;
      return t1;
    }
    return std::min<double>(t + x / L, t1);
  }
  auto speed = [&](double u) {
    double dx, dy;
    DerivativeAt(u, dx, dy);
    return std::hypot(dx, dy);
  };
  double a = t, Ls = speed(a);
  while (a < t1) {
    const double b = std::min<double>(a + s, t1), step = b - a;
    const double Ns = speed(b);
    // The length of the step is its parameter width times the mean of the speeds at both ends.
    const double O = step * (Ls + Ns) / 2;
    if (x > O) {
      x -= O;
      a = b;
      Ls = Ns;
      continue;
    }
    double dt;
    // With almost constant speed the slope k is close to 0 and could not be divided by, so x takes
    // a proportional share of the step.
    if (100 * std::fabs(Ns - Ls) < Ls) {
      dt = O > 0 ? x * step / O : 0;
    } else {
      const double k = (Ns - Ls) / step;  // speed slope per parameter
      // Solves Ls * dt + k * dt^2 / 2 = x for a speed that changes evenly. For Ls = 2, k = 2 and x
      // = 3, dt is (4 - 2) / 2 = 1.
      dt = std::max(0.0, (std::sqrt(Ls * Ls + 2 * x * k) - Ls) / k);
    }
    return std::min(1.0, a + dt);
  }
  *left = x;
  return t1;
}

// ---- thin stroker ----

void ThinContourStroker::StrokeContour(const TessContour& c, TessStrokeOutline& out) {
  bool first = true;
  for (const TessSegment& s : c.segments) {
    float q[4][2];
    // The inner control points must be recomputed for a trimmed cubic; the end points come from
    // PointAt, which is exact at 0 and 1.
    if (s.IsCubic()) Subdivide(s.p, s.t0, s.t1, q);
    double x0, y0, x1, y1;
    s.PointAt(s.t0, x0, y0);
    s.PointAt(s.t1, x1, y1);
    if (first) out.MoveTo(static_cast<float>(x0), static_cast<float>(y0));
    first = false;
    if (s.IsCubic()) out.CubicTo(q[1][0], q[1][1], q[2][0], q[2][1], static_cast<float>(x1), static_cast<float>(y1));
    else out.LineTo(static_cast<float>(x1), static_cast<float>(y1));
  }
  if (c.closed && out.LastOp() != TessPath::kOpClose) out.Close();
}

// ---- dash stroker ----

DashContourStroker::DashContourStroker(ContourStroker& inner, const TessStrokeJob& job, bool solid)
    : inner_(inner), step_(job.dashStep), centreLine_(job.centreLine != 0), solid_(solid) {
  if (job.dashCount == 0 || !job.dashes) {
    solid_ = true;
    return;
  }
  dashes_.assign(job.dashes, job.dashes + job.dashCount);
  // An odd pattern is doubled so that even entries are dashes and odd ones gaps throughout: 1 2 3
  // becomes 1 2 3 1 2 3.
  if (dashes_.size() % 2) dashes_.insert(dashes_.end(), job.dashes, job.dashes + job.dashCount);
  double total = 0;
  bool invalid = false;
  for (float d : dashes_) {
    // Written as a negated comparison so that NaN is caught as well.
    if (!(d >= 0) || !std::isfinite(d)) invalid = true;
    total += d;
  }
  // A pattern with a negative entry or without length cannot be walked: the stroke is solid.
  if (invalid || !(total > 0) || !std::isfinite(total)) {
    solid_ = true;
    return;
  }
  const double scale = job.LargerScale();
  // p is the size of one device pixel in path units. The two gap fields hold the longest gap that
  // is treated as hidden, which depends on how far the caps reach into it.
  const double p = scale > 0 ? 1 / scale : 1, w = job.strokeWidth;
  switch (job.startCap) {
    case TessStrokeJob::kButt:
      straightGap_ = p;
      curvedGap_ = w / 2 > p ? 0 : p - w;
      break;
    case TessStrokeJob::kRound:
      // For wide strokes this is the chord of the round cap at depth p: w = 10 and p = 1 give 2 *
      // sqrt(9) = 6.
      straightGap_ = curvedGap_ = w / 2 > p ? 2 * std::sqrt(p * (w - p)) : p + w;
      break;
    case TessStrokeJob::kSquare:
      // Square caps reach w / 2 into the gap from each side, so a gap of p + w shows one pixel.
      straightGap_ = p + w;
      curvedGap_ = 0.207 * w > p ? 0 : p + w;
      break;
    case TessStrokeJob::kTriangle:
      straightGap_ = curvedGap_ = p;
      break;
    default:
      break;
  }
  if (centreLine_) {
    straightGap_ = curvedGap_ = p;
    if (GapsHidden(p)) solid_ = true;
  }
  // Brings the phase into one pattern length, also from below: -1 with a total of 5 becomes 4.
  // StrokeContour relies on this range to end its skipping loop.
  phase_ = job.dashPhase - total * std::floor(job.dashPhase / total);
  if (!(phase_ >= 0 && phase_ < total)) phase_ = 0;
}

bool DashContourStroker::GapsHidden(double minimum) const {
  for (size_t i = 1; i < dashes_.size(); i += 2)
    if (dashes_[i] > minimum) return false;
  return true;
}

// Copies segments s0 to s1 and trims the outer two. A cut end loses its vertex flag because the
// path has no corner there. Empty pieces are dropped unless the dash lies within one segment, so a
// dash of no length still reaches the inner stroker.
TessContour DashContourStroker::Extract(const TessContour& c, size_t s0, double t0, size_t s1, double t1) const {
  TessContour out;
  for (size_t i = s0; i <= s1 && i < c.segments.size(); ++i) {
    TessSegment s = c.segments[i];
    if (i == s0) {
      s.t0 = static_cast<float>(t0);
      if (t0 != 0) s.flags &= ~TessSegment::kStartVertex;
    }
    if (i == s1) {
      s.t1 = static_cast<float>(t1);
      if (t1 != 1) s.flags &= ~TessSegment::kEndVertex;
    }
    if (s.t1 > s.t0 || (i == s0 && i == s1)) out.segments.push_back(s);
  }
  return out;
}

void DashContourStroker::StrokeContour(const TessContour& c, TessStrokeOutline& out) {
  if (solid_ || c.segments.empty()) return inner_.StrokeContour(c, out);
  if (c.segments.size() == 1 || centreLine_) {
    // A single cubic is enough to apply the limit for curves.
    const bool curved = std::any_of(c.segments.begin(), c.segments.end(), [](const TessSegment& s) { return s.IsCubic(); });
    if (GapsHidden(curved ? curvedGap_ : straightGap_)) return inner_.StrokeContour(c, out);
  }
  // Skip whole entries of the phase.
  size_t entry = 0;
  double remaining = phase_;
  while (remaining > 0 && remaining >= dashes_[entry]) {
    remaining -= dashes_[entry];
    entry = (entry + 1) % dashes_.size();
  }
  // What is left of the entry the phase falls in. With pattern 3 2 and phase 4, the 3 is skipped
  // and the walk starts in the gap with 2 - 1 = 1 to go.
  double length = dashes_[entry] - remaining;
  const bool startsOn = entry % 2 == 0;
  size_t seg = 0;
  double t = c.segments[0].t0;
  bool first = true;
  // On a closed contour that starts inside a dash, the first dash is held back, so that it can be
  // joined to the last one instead of getting caps at the start point.
  TessContour held;
  bool holding = false;
  for (;;) {
    const size_t s0 = seg;
    const double t0 = t;
    // Walk `length` along the contour.
    double left = std::max(0.0, length);
    bool end = false;
    for (;;) {
      double rest;
      // A length ending exactly on a segment's end leaves t at t1. The next walk then passes
      // straight to the following segment, and Extract drops the empty piece.
      t = c.segments[seg].Advance(left, step_, t, &rest);
      left = rest;
      if (left <= 0) break;
      if (seg + 1 >= c.segments.size()) {
        end = true;
        break;
      }
      ++seg;
      t = c.segments[seg].t0;
    }
    const bool on = entry % 2 == 0;
    if (on) {
      TessContour piece = Extract(c, s0, t0, seg, t);
      if (first && startsOn && c.closed) {
        // The original contour is used, not the piece, so that it stays closed.
        if (end) return inner_.StrokeContour(c, out);  // the first dash covers the whole contour
        held = std::move(piece);
        holding = true;
      } else if (end && holding) {
        piece.segments.insert(piece.segments.end(), held.segments.begin(), held.segments.end());
        holding = false;
        inner_.StrokeContour(piece, out);
      } else {
        inner_.StrokeContour(piece, out);
      }
    }
    first = false;
    if (end) break;
    entry = (entry + 1) % dashes_.size();
    length = dashes_[entry];
  }
  // The contour ended in a gap, so the first dash had nothing to join and is stroked alone.
  if (holding) inner_.StrokeContour(held, out);
}

// ---- driver ----

void StrokeToOutline(TessStrokeOutline& outline, TessStrokeJob& job) {
  // The outline just points at the input here, so the job's arrays must outlive it.
  if (job.centreLine && job.dashCount == 0) {
    outline.useInput = true;
    outline.inputCount = job.count;
    outline.inputPoints = job.points;
    outline.inputOps = job.ops;
    return;
  }
  const uint32_t per = job.centreLine ? 0 : (job.dashCount ? 32 : 8);
  outline.ops.reserve(std::min<size_t>(static_cast<size_t>(per) * job.count, 1u << 16));
  if (job.width > 64) {
    // Wide strokes are made at unit width and scaled back, so that tolerances stay in pixels.
    const float f = job.width;
    std::vector<float> scaled(job.points, job.points + 2 * static_cast<size_t>(job.count));
    for (float& v : scaled) v /= f;
    std::vector<float> dashes(job.dashes, job.dashes + job.dashCount);
    for (float& d : dashes) d /= f;
    TessStrokeJob copy = job;
    copy.points = scaled.data();
    // Width 1 is below the limit, so the recursion is one level deep.
    copy.width = copy.strokeWidth = 1;
    copy.dashPhase = job.dashPhase / f;
    copy.dashes = dashes.data();
    for (float& v : copy.clipRect) v /= f;
    copy.tolerance = job.tolerance / f;
    // Points shrink by f and the linear part grows by f, so device sizes stay the same. The
    // translation is already in device units and is left alone.
    for (int i = 0; i < 4; ++i) copy.matrix[i] = job.matrix[i] * f;
    copy.centreLine = 0;
    TessStrokeOutline temporary;
    StrokeToOutline(temporary, copy);
    if (!temporary.writable) return;
    for (size_t i = 0; i < temporary.ops.size(); ++i) {
      const float x = temporary.points[2 * i] * f, y = temporary.points[2 * i + 1] * f;
      switch (temporary.ops[i]) {
        case TessPath::kOpMove: outline.MoveTo(x, y); break;
        case TessPath::kOpClose:
          if (outline.LastOp() != TessPath::kOpClose) outline.Close();
          break;
        default:
          // Cubic points arrive one slot at a time, so they are copied raw; CubicTo would need all
          // three together.
          outline.ops.push_back(temporary.ops[i]);
          outline.points.insert(outline.points.end(), {x, y});
          break;
      }
    }
    return;
  }
  // A pattern too fine for the path's length is drawn solid.
  bool solid = false;
  if (job.dashCount && job.dashes) {
    double total = 0, on = 0;
    for (uint32_t i = 0; i < job.dashCount; ++i) total += std::max(0.0f, job.dashes[i]);
    for (uint32_t i = 0; i < job.dashCount; i += 2) on += 1;
    if (job.dashCount % 2) on = job.dashCount;
    // Passes through the pattern times dashes in each: a path of length 1000 with pattern 3 2
    // gives 1000 / 5 * 1 = 200.
    if (total > 0 && PathLength(job) / total * on > TessStrokeJob::kMaxDashes) solid = true;
  }
  if (job.count == 2 && job.ops[0] == TessPath::kOpMove && job.ops[1] == TessPath::kOpLine &&
      (job.dashCount == 0 || solid) && job.startCap == job.endCap && !job.centreLine) {
    TessSegment s;
    s.p[0][0] = job.points[0], s.p[0][1] = job.points[1], s.p[1][0] = job.points[2], s.p[1][1] = job.points[3];
    s.flags = TessSegment::kStartVertex | TessSegment::kEndVertex;
    ThickContourStroker::StrokeSingleLine(s, job.width / 2, job.startCap, outline);
    return;
  }
  ThickContourStroker thick(job);
  ThinContourStroker thin;
  ContourStroker& inner = job.centreLine ? static_cast<ContourStroker&>(thin) : thick;
  // Stays in the chain for undashed strokes too, where it passes contours straight to the inner
  // stroker.
  DashContourStroker dash(inner, job, solid);
  ContourReader reader(job);
  TessContour contour;
  while (reader.Next(contour)) dash.StrokeContour(contour, outline);
}

}  // namespace gpu
