#include "velloria/imaging_model/ContourStroker.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

namespace velloria::imaging_model::stroker {

namespace {

constexpr float kQuarterArc = 0.5522848f;  // control distance of a quarter circle of radius 1
constexpr double kMinInterval = 1.0 / 4096;  // 2^-12
constexpr int kMaxPiecesPerSegment = 16383;
constexpr double kPi = 3.14159265358979323846;

FloatPoint Add(FloatPoint a, FloatPoint b) { return {a.x + b.x, a.y + b.y}; }
FloatPoint Sub(FloatPoint a, FloatPoint b) { return {a.x - b.x, a.y - b.y}; }
FloatPoint Scale(FloatPoint a, float s) { return {a.x * s, a.y * s}; }
bool Same(FloatPoint a, FloatPoint b) { return a.x == b.x && a.y == b.y; }

std::array<float, 129> MakeArcFactors() {
  std::array<float, 129> t{};
  for (int i = 0; i <= 128; ++i) t[i] = static_cast<float>(4.0 / 3.0 * std::tan(std::acos(i / 128.0) / 4));
  t[128] = 0;
  return t;
}

// Proper crossing of segments ab and cd (straddle test); the crossing point in `x`.
bool SegmentsCross(FloatPoint a, FloatPoint b, FloatPoint c, FloatPoint d, FloatPoint& x) {
  auto cross = [](double ux, double uy, double vx, double vy) { return ux * vy - uy * vx; };
  const double d1 = cross(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y);
  const double d2 = cross(b.x - a.x, b.y - a.y, d.x - a.x, d.y - a.y);
  const double d3 = cross(d.x - c.x, d.y - c.y, a.x - c.x, a.y - c.y);
  const double d4 = cross(d.x - c.x, d.y - c.y, b.x - c.x, b.y - c.y);
  if (!(d1 * d2 < 0) || !(d3 * d4 < 0)) return false;
  const double s = d3 / (d3 - d4);
  x = {static_cast<float>(a.x + (double(b.x) - a.x) * s), static_cast<float>(a.y + (double(b.y) - a.y) * s)};
  return true;
}

}  // namespace

const std::array<float, 129> kArcFactorTable = MakeArcFactors();

namespace {
float ArcFactor(int i) { return kArcFactorTable[static_cast<size_t>(std::clamp(i, 0, 128))]; }
}  // namespace

void MakeArc(OutlineWriter& writer, FloatPoint centre, FloatPoint from, FloatPoint to, float radius) {
  if (!(radius > 0)) return;
  const double ux = double(from.x) - centre.x, uy = double(from.y) - centre.y;
  const double vx = double(to.x) - centre.x, vy = double(to.y) - centre.y;
  const double dot = ux * vx + uy * vy, cr = ux * vy - uy * vx;
  double sweep = std::atan2(cr, dot);
  if (dot < 0 && sweep > 0) sweep -= 2 * kPi;
  if (sweep == 0) {
    writer.Line(to);
    return;
  }
  const int n = std::clamp(static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9)), 1, 3);
  const double step = sweep / n;
  const float k = ArcFactor(static_cast<int>(std::floor(128 * std::cos(step) + 0.5)));
  const double a0 = std::atan2(uy, ux);
  const double dir = sweep > 0 ? 1 : -1;
  FloatPoint a = from;
  double angle = a0;
  for (int i = 0; i < n; ++i) {
    const double next = a0 + step * (i + 1);
    const FloatPoint b = i + 1 == n ? to
                                    : FloatPoint{static_cast<float>(centre.x + radius * std::cos(next)),
                                                 static_cast<float>(centre.y + radius * std::sin(next))};
    const FloatPoint ta{static_cast<float>(-std::sin(angle) * dir), static_cast<float>(std::cos(angle) * dir)};
    const FloatPoint tb{static_cast<float>(-std::sin(next) * dir), static_cast<float>(std::cos(next) * dir)};
    writer.Cubic(Add(a, Scale(ta, k * radius)), Sub(b, Scale(tb, k * radius)), b);
    a = b;
    angle = next;
  }
}

// ---------------------------------------------------------------------------------------------
// SegmentOffsetter

SegmentOffsetter::SegmentOffsetter(const StrokeContext& context, const ContourSegment& s, int side) : ctx_(context) {
  count_ = s.count;
  const int last = count_ - 1;
  ox_ = (double(s.p[0].x) + s.p[last].x) * 0.5;
  oy_ = (double(s.p[0].y) + s.p[last].y) * 0.5;
  double extent = 0;
  for (int i = 0; i < count_; ++i) {
    const FloatPoint& q = side ? s.p[last - i] : s.p[i];
    p_[i][0] = q.x - ox_;
    p_[i][1] = q.y - oy_;
    extent = std::max({extent, std::fabs(p_[i][0]), std::fabs(p_[i][1])});
  }
  if (side) {
    t_ = 1.0 - s.t1;
    tb_ = 1.0 - s.t0;
    vertex_flags_ = static_cast<uint8_t>(((s.vertex_flags & 1) << 1) | ((s.vertex_flags & 2) >> 1));
  } else {
    t_ = s.t0;
    tb_ = s.t1;
    vertex_flags_ = s.vertex_flags;
  }
  allowance_ = (std::fabs(ox_) + std::fabs(oy_) + extent + ctx_.half_width) * (1.0 / 2097152);  // 2^-21
}

void SegmentOffsetter::Eval(double t, double& x, double& y) const {
  if (count_ == 2) {
    x = p_[0][0] + (p_[1][0] - p_[0][0]) * t;
    y = p_[0][1] + (p_[1][1] - p_[0][1]) * t;
    return;
  }
  const double u = 1 - t, b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
  x = b0 * p_[0][0] + b1 * p_[1][0] + b2 * p_[2][0] + b3 * p_[3][0];
  y = b0 * p_[0][1] + b1 * p_[1][1] + b2 * p_[2][1] + b3 * p_[3][1];
}

bool SegmentOffsetter::Tangent(double t, double& tx, double& ty) const {
  const double u = 1 - t;
  double d[3][2];
  for (int k = 0; k < 2; ++k) {
    const double p0 = p_[0][k], p1 = p_[1][k], p2 = p_[2][k], p3 = p_[3][k];
    d[0][k] = 3 * u * u * (p1 - p0) + 6 * u * t * (p2 - p1) + 3 * t * t * (p3 - p2);
    d[1][k] = 6 * u * (p2 - 2 * p1 + p0) + 6 * t * (p3 - 2 * p2 + p1);
    d[2][k] = 6 * (p3 - 3 * p2 + 3 * p1 - p0);
  }
  const double chx = p_[3][0] - p_[0][0], chy = p_[3][1] - p_[0][1];
  for (int i = 0; i < 3; ++i) {
    double x = d[i][0], y = d[i][1];
    if (std::fabs(x) + std::fabs(y) <= allowance_ * 1e-3) continue;
    if (i > 0 && x * chx + y * chy < 0) x = -x, y = -y;
    const double len = std::hypot(x, y);
    tx = x / len;
    ty = y / len;
    return true;
  }
  return false;
}

bool SegmentOffsetter::FitOffsetCubic(double ta, double tb, OffsetPiece& piece) const {
  const double hw = ctx_.half_width;
  double p0x, p0y, p3x, p3y, t0x, t0y, t3x, t3y;
  Eval(ta, p0x, p0y);
  Eval(tb, p3x, p3y);
  if (!Tangent(ta, t0x, t0y) || !Tangent(tb, t3x, t3y)) return false;
  const double q0x = p0x - t0y * hw, q0y = p0y + t0x * hw;
  const double q3x = p3x - t3y * hw, q3y = p3y + t3x * hw;
  auto abs_pt = [&](double x, double y) { return FloatPoint{float(x + ox_), float(y + oy_)}; };
  piece.centre_start = abs_pt(p0x, p0y);
  piece.centre_end = abs_pt(p3x, p3y);
  piece.start = abs_pt(q0x, q0y);
  piece.end = abs_pt(q3x, q3y);
  piece.valid = true;
  const double tol = ctx_.tolerance + allowance_;
  const int32_t r0 = RegionCode(ctx_.clip, piece.start);
  if ((r0 != 0 && r0 == RegionCode(ctx_.clip, piece.end)) || std::fabs(q3x - q0x) + std::fabs(q3y - q0y) <= tol) {
    piece.cubic = false;
    return true;
  }
  // Least squares for the tangent lengths a, b of c1 = q0 + a t0, c2 = q3 - b t3.
  const int n = std::clamp(ctx_.offset_sample_count, 2, 6);
  double samples[6][3];  // u, x, y of the true offset
  double saa = 0, sab = 0, sbb = 0, sar = 0, sbr = 0;
  for (int k = 0; k < n; ++k) {
    const double u = double(k + 1) / (n + 1), t = ta + (tb - ta) * u;
    double cx, cy, tx, ty;
    Eval(t, cx, cy);
    if (!Tangent(t, tx, ty)) return false;
    const double ox = cx - ty * hw, oy = cy + tx * hw;
    samples[k][0] = u, samples[k][1] = ox, samples[k][2] = oy;
    const double v = 1 - u, b0 = v * v * v, b1 = 3 * v * v * u, b2 = 3 * v * u * u, b3 = u * u * u;
    const double rx = ox - (q0x * (b0 + b1) + q3x * (b2 + b3)), ry = oy - (q0y * (b0 + b1) + q3y * (b2 + b3));
    const double ax = t0x * b1, ay = t0y * b1, bx = -t3x * b2, by = -t3y * b2;
    saa += ax * ax + ay * ay, sab += ax * bx + ay * by, sbb += bx * bx + by * by;
    sar += ax * rx + ay * ry, sbr += bx * rx + by * ry;
  }
  const double det = saa * sbb - sab * sab;
  if (!(std::fabs(det) > 1e-30)) return false;
  const double a = (sar * sbb - sab * sbr) / det, b = (saa * sbr - sab * sar) / det;
  // Negative tangent lengths make a loop; such a stretch is split further.
  if (!(a >= 0) || !(b >= 0) || !std::isfinite(a) || !std::isfinite(b)) return false;
  const double c1x = q0x + a * t0x, c1y = q0y + a * t0y, c2x = q3x - b * t3x, c2y = q3y - b * t3y;
  auto check = [&](double u, double ox, double oy) {
    const double v = 1 - u, b0 = v * v * v, b1 = 3 * v * v * u, b2 = 3 * v * u * u, b3 = u * u * u;
    const double fx = b0 * q0x + b1 * c1x + b2 * c2x + b3 * q3x, fy = b0 * q0y + b1 * c1y + b2 * c2y + b3 * q3y;
    return std::fabs(fx - ox) + std::fabs(fy - oy) <= tol;
  };
  for (int k = 0; k < n; ++k)
    if (!check(samples[k][0], samples[k][1], samples[k][2])) return false;
  if (n == 2) {
    double cx, cy, tx, ty;
    Eval((ta + tb) * 0.5, cx, cy);
    if (!Tangent((ta + tb) * 0.5, tx, ty) || !check(0.5, cx - ty * hw, cy + tx * hw)) return false;
  }
  piece.c1 = abs_pt(c1x, c1y);
  piece.c2 = abs_pt(c2x, c2y);
  piece.cubic = true;
  return true;
}

bool SegmentOffsetter::Next(OffsetPiece& piece) {
  if (done_ || calls_ >= kMaxPiecesPerSegment) return false;
  ++calls_;
  piece = OffsetPiece{};
  const double hw = ctx_.half_width;
  if (count_ == 2) {
    done_ = true;
    double ax, ay, bx, by;
    Eval(t_, ax, ay);
    Eval(tb_, bx, by);
    piece.start_at_vertex = t_ == 0 && (vertex_flags_ & 1);
    piece.end_at_vertex = tb_ == 1 && (vertex_flags_ & 2);
    const double dx = p_[1][0] - p_[0][0], dy = p_[1][1] - p_[0][1];
    const double len = std::hypot(dx, dy);
    if (len == 0 || (ax == bx && ay == by)) return true;  // not valid: zero length
    double nx = -dy / len * hw, ny = dx / len * hw;
    if (dx == 0) nx = dy > 0 ? -hw : hw, ny = 0;
    if (dy == 0) ny = dx > 0 ? hw : -hw, nx = 0;
    piece.centre_start = {float(ax + ox_), float(ay + oy_)};
    piece.centre_end = {float(bx + ox_), float(by + oy_)};
    piece.start = {float(ax + nx + ox_), float(ay + ny + oy_)};
    piece.end = {float(bx + nx + ox_), float(by + ny + oy_)};
    piece.valid = true;
    return true;
  }
  if (t_ >= tb_) {
    done_ = true;
    return false;
  }
  const double ta = t_;
  double next = tb_;
  if (hw == 0) {
    ContourSegment seg;
    for (int i = 0; i < 4; ++i) seg.p[i] = {float(p_[i][0]), float(p_[i][1])};
    seg.count = 4;
    FloatPoint q[4];
    seg.SubCubic(float(ta), float(tb_), q);
    auto abs_pt = [&](FloatPoint p) { return FloatPoint{float(p.x + ox_), float(p.y + oy_)}; };
    piece.start = piece.centre_start = abs_pt(q[0]);
    piece.c1 = abs_pt(q[1]);
    piece.c2 = abs_pt(q[2]);
    piece.end = piece.centre_end = abs_pt(q[3]);
    piece.cubic = piece.valid = true;
  } else {
    for (;;) {
      if (FitOffsetCubic(ta, next, piece)) break;
      if (next - ta < kMinInterval) {
        piece = OffsetPiece{};  // a stretch that cannot be offset: left out
        break;
      }
      next = (ta + next) * 0.5;
    }
  }
  if (hw == 0) next = tb_;
  piece.start_at_vertex = ta == 0 && (vertex_flags_ & 1);
  piece.end_at_vertex = next == 1 && (vertex_flags_ & 2);
  t_ = next;
  return true;
}

// ---------------------------------------------------------------------------------------------
// ContourStrokerThick

namespace stroker_detail {

ContourStrokerThick::ContourStrokerThick(const StrokeContext& context) : ctx_(context) {
  const float hw = context.half_width, tol = context.tolerance;
  round_join_threshold_ = hw * hw - 4 * hw * tol + 2 * tol * tol;
}

void ContourStrokerThick::ResetState() {
  count_ = 0;
  last_ = vertex_ = FloatPoint{};
  end_at_vertex_ = prev_degenerate_ = last_piece_line_ = false;
}

int ContourStrokerThick::StrokeContour(Contour& contour, OutlineWriter& writer) {
  if (contour.empty()) return 0;
  if (contour.size() == 1 && !contour.segment(0).IsCubic()) {
    StrokeSingleLine(contour.segment(0), writer);
    return 0;
  }
  ResetState();
  const FloatPoint s = contour.segment(0).Start();
  if (contour.closed) {
    writer.Move(s);
    const bool a = StrokeSide(contour, writer, 0, kLineFirst, false);
    const bool b = a && StrokeSide(contour, writer, 0, kNone, true);
    writer.Line(s);
    ResetState();
    const bool c = a && StrokeSide(contour, writer, 1, kLineFirst, false);
    const bool d = c && StrokeSide(contour, writer, 1, kNone, true);
    writer.Line(s);
    if (a && b && c && d) {
      writer.Close();
      return 4;
    }
    if (!a) StrokeDot(s, writer);
    return 0;
  }
  if (!StrokeSide(contour, writer, 0, kMoveFirst, false)) {
    StrokeDot(s, writer);
    return 0;
  }
  if (StrokeSide(contour, writer, 1, kNone, false)) StrokeSide(contour, writer, 0, kNone, true);
  writer.Close();
  return 4;
}

bool ContourStrokerThick::StrokeSide(Contour& contour, OutlineWriter& writer, int side, FirstMode mode,
                                     bool closing) {
  bool emitted = false;
  const size_t n = contour.size();
  for (size_t k = 0; k < n; ++k) {
    const ContourSegment& seg = contour.segment(side ? n - 1 - k : k);
    bool all_same = true;
    for (int i = 1; i < seg.count; ++i) all_same = all_same && Same(seg.p[i], seg.p[0]);
    if (all_same) continue;
    SegmentOffsetter offsetter(ctx_, seg, side);
    OffsetPiece piece;
    while (offsetter.Next(piece)) {
      if (!piece.valid) {
        prev_degenerate_ = true;
        continue;
      }
      if (!emitted) {
        if (mode == kMoveFirst) writer.Move(piece.start);
        if (mode == kLineFirst) writer.Line(piece.start);
      }
      if (closing) {
        Join(writer, piece, true);
        return true;
      }
      Join(writer, piece, false);
      EmitPiece(writer, piece);
      emitted = true;
      ++count_;
      last_ = piece.end;
      vertex_ = piece.centre_end;
      end_at_vertex_ = piece.end_at_vertex;
      prev_degenerate_ = false;
      last_piece_line_ = !piece.cubic;
    }
  }
  if (!emitted) return false;
  if (!contour.closed) Cap(writer);
  return true;
}

void ContourStrokerThick::EmitPiece(OutlineWriter& writer, const OffsetPiece& piece) {
  if (!piece.cubic) {
    writer.Line(piece.end);
    return;
  }
  FloatPoint x;
  if (SegmentsCross(piece.centre_start, piece.start, piece.centre_end, piece.end, x)) {
    // A curve tighter than the half width on this side: its offset folds over; go round the fold.
    writer.Line(x);
    writer.Cubic(piece.c2, piece.c1, piece.start);
    writer.Line(x);
    writer.Line(piece.end);
    return;
  }
  writer.Cubic(piece.c1, piece.c2, piece.end);
}

void ContourStrokerThick::Join(OutlineWriter& writer, const OffsetPiece& piece, bool closing) {
  if (count_ == 0) return;
  const FloatPoint p = last_, v = vertex_, n0 = piece.start;
  const FloatPoint w = prev_degenerate_ ? piece.centre_start : v;
  const float e4 = 4 * kEpsilon23;
  if (std::fabs(p.x - n0.x) <= p.x * e4 && std::fabs(p.y - n0.y) <= p.y * e4) return;
  const float hw = ctx_.half_width;
  const double cross = (double(n0.y) - w.y) * (double(p.x) - v.x) - (double(n0.x) - w.x) * (double(p.y) - v.y);
  if (cross >= 0.01 * double(hw) * hw) {
    InnerJoin(writer, piece, w, closing);
  } else if (end_at_vertex_ || piece.start_at_vertex) {
    const int32_t join = ctx_.params->join;
    if (join == 0)
      MiterJoin(writer, piece, w, closing);
    else if (join == 1)
      RoundJoin(writer, n0, w);
    else
      writer.Line(n0);
  } else {
    RoundJoin(writer, n0, w);
  }
  ++count_;
  last_ = n0;
  vertex_ = w;
  end_at_vertex_ = false;
}

void ContourStrokerThick::InnerJoin(OutlineWriter& writer, const OffsetPiece& piece, FloatPoint w, bool closing) {
  OutlineOp& newer = writer.newer();
  const OutlineOp& older = writer.older();
  if (!closing && newer.type == OutlineOp::kLine && !piece.cubic && older.type != OutlineOp::kEmpty &&
      older.type != OutlineOp::kClose) {
    FloatPoint x;
    if (SegmentsCross(older.End(), newer.End(), piece.start, piece.end, x)) {
      newer.SetEnd(x);
      return;
    }
  }
  writer.Line(vertex_);
  if (!Same(w, vertex_)) writer.Line(w);
  writer.Line(piece.start);
}

void ContourStrokerThick::MiterJoin(OutlineWriter& writer, const OffsetPiece& piece, FloatPoint w, bool closing) {
  const FloatPoint p = last_, v = vertex_, n0 = piece.start;
  const double ux = double(p.x) - v.x, uy = double(p.y) - v.y;
  const double vx = double(n0.x) - w.x, vy = double(n0.y) - w.y;
  const double det = ux * vy - uy * vx;
  const float hw = ctx_.half_width;
  if (std::fabs(det) < kEpsilon23) {
    writer.Line(n0);
    return;
  }
  const double up = ux * p.x + uy * p.y, vn = vx * n0.x + vy * n0.y;
  FloatPoint m{static_cast<float>((up * vy - uy * vn) / det), static_cast<float>((ux * vn - up * vx) / det)};
  if (p.x == v.x) m.y = p.y;
  else if (w.x == n0.x) m.y = n0.y;
  if (p.y == v.y) m.x = p.x;
  else if (w.y == n0.y) m.x = n0.x;
  const double reach = std::hypot(double(m.x) - w.x, double(m.y) - w.y);
  if (!std::isfinite(m.x) || !std::isfinite(m.y) || !(reach <= double(hw) * ctx_.params->miter_limit)) {
    writer.Line(n0);
    return;
  }
  OutlineOp& newer = writer.newer();
  const OutlineOp& older = writer.older();
  bool extended = false;
  if (newer.type == OutlineOp::kLine && older.type != OutlineOp::kClose && older.type != OutlineOp::kEmpty) {
    const FloatPoint f = newer.End(), a = older.End();
    const float dx = f.x - a.x, dy = f.y - a.y;
    const float l = 0.75f * (std::fabs(dx) + std::fabs(dy));
    if (l > 1 && std::fabs((dx / l) * (m.y - f.y) - (dy / l) * (m.x - f.x)) < ctx_.tolerance) {
      newer.SetEnd(m);
      extended = true;
    }
  }
  if (!extended) writer.Line(m);
  if (closing || piece.cubic) writer.Line(n0);
}

void ContourStrokerThick::RoundJoin(OutlineWriter& writer, FloatPoint n0, FloatPoint w) {
  const FloatPoint p = last_, v = vertex_;
  const double dot = (double(n0.x) - w.x) * (double(p.x) - v.x) + (double(n0.y) - w.y) * (double(p.y) - v.y);
  if (dot > round_join_threshold_) {
    writer.Line(n0);
    return;
  }
  MakeArc(writer, {(v.x + w.x) * 0.5f, (v.y + w.y) * 0.5f}, p, n0, ctx_.half_width);
}

void ContourStrokerThick::Cap(OutlineWriter& writer) {
  const FloatPoint p = last_, v = vertex_;
  const FloatPoint q{2 * v.x - p.x, 2 * v.y - p.y};
  const float hw = ctx_.half_width;
  const float dx = p.x - v.x, dy = p.y - v.y;
  const float len = std::hypot(dx, dy);
  const int32_t cap = ctx_.params->cap;
  if (len == 0 || cap < 0 || cap > 2) {
    if (cap == 0 || len == 0) writer.Line(q);
    last_ = q;
    return;
  }
  const FloatPoint t{dy / len, -dx / len};  // unit tangent out of the contour
  const FloatPoint nd{dx / len, dy / len};
  if (cap == 0) {
    writer.Line(q);
  } else if (cap == 1) {
    const FloatPoint tip = Add(v, Scale(t, hw));
    const float k = kQuarterArc * hw;
    writer.Cubic(Add(p, Scale(t, k)), Add(tip, Scale(nd, k)), tip);
    writer.Cubic(Sub(tip, Scale(nd, k)), Add(q, Scale(t, k)), q);
  } else {
    const FloatPoint a = Add(p, Scale(t, hw)), b = Add(q, Scale(t, hw));
    OutlineOp& newer = writer.newer();
    if (newer.type == OutlineOp::kLine && last_piece_line_ && Same(newer.End(), p))
      newer.SetEnd(a);  // the side's last line runs on to the cap's corner
    else
      writer.Line(a);
    writer.Line(b);
    writer.Line(q);
  }
  last_ = q;
}

void ContourStrokerThick::StrokeSingleLine(const ContourSegment& seg, OutlineWriter& writer) {
  const FloatPoint a = seg.Start(), b = seg.End();
  const float dx = seg.p[1].x - seg.p[0].x, dy = seg.p[1].y - seg.p[0].y;
  if (dx == 0 && dy == 0) {
    StrokeDot(a, writer);
    return;
  }
  const float hw = ctx_.half_width;
  FloatPoint o;
  if (dx == 0) o = {0, dy > 0 ? hw : -hw};
  else if (dy == 0) o = {dx > 0 ? hw : -hw, 0};
  else {
    const float len = std::hypot(dx, dy);
    o = {hw * dx / len, hw * dy / len};
  }
  const FloatPoint nrm{-o.y, o.x};
  const int32_t cap = ctx_.params->cap;
  if (cap == 1) {
    const float k = kQuarterArc;
    const FloatPoint bt = Add(b, o), at = Sub(a, o);
    writer.Move(Add(a, nrm));
    writer.Line(Add(b, nrm));
    writer.Cubic(Add(Add(b, nrm), Scale(o, k)), Add(bt, Scale(nrm, k)), bt);
    writer.Cubic(Sub(bt, Scale(nrm, k)), Add(Sub(b, nrm), Scale(o, k)), Sub(b, nrm));
    writer.Line(Sub(a, nrm));
    writer.Cubic(Sub(Sub(a, nrm), Scale(o, k)), Sub(at, Scale(nrm, k)), at);
    writer.Cubic(Add(at, Scale(nrm, k)), Sub(Add(a, nrm), Scale(o, k)), Add(a, nrm));
    writer.Close();
    return;
  }
  const FloatPoint a2 = cap == 2 ? Sub(a, o) : a, b2 = cap == 2 ? Add(b, o) : b;
  writer.Move(Add(a2, nrm));
  writer.Line(Add(b2, nrm));
  writer.Line(Sub(b2, nrm));
  writer.Line(Sub(a2, nrm));
  writer.Close();
}

void ContourStrokerThick::StrokeDot(FloatPoint p, OutlineWriter& writer) {
  if (ctx_.params->cap != 1) return;
  const float hw = ctx_.half_width, k = kQuarterArc * hw;
  const FloatPoint top{p.x, p.y + hw}, right{p.x + hw, p.y}, bottom{p.x, p.y - hw}, left{p.x - hw, p.y};
  writer.Move(top);
  writer.Cubic({top.x + k, top.y}, {right.x, right.y + k}, right);
  writer.Cubic({right.x, right.y - k}, {bottom.x + k, bottom.y}, bottom);
  writer.Cubic({bottom.x - k, bottom.y}, {left.x, left.y - k}, left);
  writer.Cubic({left.x, left.y + k}, {top.x - k, top.y}, top);
  writer.Close();
}

}  // namespace stroker_detail
}  // namespace velloria::imaging_model::stroker
