#include "velloria/imaging_model/EdgeAdder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"

namespace velloria::imaging_model {

void ChargeTimeSlice(int32_t units) { velloria::ConsumeTimeSlice(units); }

int32_t MatrixClass(const Matrix& m) {
  if (m.b == 0 && m.c == 0) {
    if (m.a > 0 && m.d > 0) return 1;
    if (m.a > 0 && m.d < 0) return 2;
    if (m.a < 0 && m.d > 0) return 3;
    if (m.a < 0 && m.d < 0) return 4;
    return 0;
  }
  if (m.a == 0 && m.d == 0) {
    if (m.b > 0 && m.c > 0) return 5;
    if (m.b > 0 && m.c < 0) return 6;
    if (m.b < 0 && m.c > 0) return 7;
    if (m.b < 0 && m.c < 0) return 8;
  }
  return 0;
}

void SplitSegment(const ClipBounds& bb, SplitEdgeReceiver& r, const DPoint& p, int32_t cp, const DPoint& q,
                  int32_t cq) {
  if (cp == cq) {
    r.TakePiece(p, q, cp);
    return;
  }
  struct Cut {
    double t;
    DPoint pt;
  };
  Cut cuts[4];
  int n = 0;
  const double dx = q.x - p.x, dy = q.y - p.y;
  auto vertical = [&](double X) {
    if ((p.x - X) * (q.x - X) < 0) {
      cuts[n++] = Cut{(X - p.x) / dx, DPoint{X, p.y + (X - p.x) * dy / dx}};
    }
  };
  auto horizontal = [&](double Y) {
    if ((p.y - Y) * (q.y - Y) < 0) {
      cuts[n++] = Cut{(Y - p.y) / dy, DPoint{p.x + (Y - p.y) * dx / dy, Y}};
    }
  };
  vertical(bb.left);
  vertical(bb.right);
  horizontal(bb.top);
  horizontal(bb.bottom);
  for (int i = 1; i < n; ++i) {  // at most four cuts, ordered along the segment
    const Cut c = cuts[i];
    int j = i;
    for (; j > 0 && cuts[j - 1].t > c.t; --j) cuts[j] = cuts[j - 1];
    cuts[j] = c;
  }
  DPoint a = p;
  for (int i = 0; i <= n; ++i) {
    const DPoint b = i < n ? cuts[i].pt : q;
    if (!(a == b)) r.TakePiece(a, b, bb.Code((a.x + b.x) * 0.5, (a.y + b.y) * 0.5));
    a = b;
  }
}

namespace {
inline int32_t FloorToInt(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(std::floor(v));
}
inline int32_t CeilToInt(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(std::ceil(v));
}
// floor(a) == floor(b); within +-2^31 the floors come from truncation, less one where it rounded up.
inline bool SameRow(double a, double b) {
  if (std::fabs(a) < 2147483648.0 && std::fabs(b) < 2147483648.0) {
    const auto ta = static_cast<int64_t>(a), tb = static_cast<int64_t>(b);
    return ta - (a < static_cast<double>(ta) ? 1 : 0) == tb - (b < static_cast<double>(tb) ? 1 : 0);
  }
  return std::floor(a) == std::floor(b);
}
// The least and the greatest of four values, the first of equal ones as std::min and std::max over
// a list give them (so a NaN or a signed zero picks the same value), without the list.
inline double Least(double a, double b, double c, double d) {
  double r = a;
  if (b < r) r = b;
  if (c < r) r = c;
  if (d < r) r = d;
  return r;
}
inline double Greatest(double a, double b, double c, double d) {
  double r = a;
  if (r < b) r = b;
  if (r < c) r = c;
  if (r < d) r = d;
  return r;
}
// Equal bit for bit (unlike ==, it tells -0 from +0 and finds a NaN equal to itself).
inline bool SameBits(const DPoint& a, const DPoint& b) { return std::memcmp(&a, &b, sizeof(DPoint)) == 0; }
}  // namespace

// The three split receivers: X (scales), Y (quarter turns) and arbitrary matrices.
class XSplitReceiver final : public SplitEdgeReceiver {
 public:
  XSplitReceiver(FilteringBezierSamplerEdgeAdder& a, bool x_sides, bool y_sides)
      : a_(a), x_(x_sides), y_(y_sides) {}
  void TakePiece(const DPoint& p, const DPoint& q, int32_t code) override {
    const ClipBounds& b = a_.bounds_;
    if (code == kCodeInside) {
      a_.AddPiece(p, q, true);
    } else if (x_ && code == kCodeLeft) {
      a_.AddPiece({b.left, p.y}, {b.left, q.y});
    } else if (x_ && code == kCodeRight) {
      a_.AddPiece({b.right, p.y}, {b.right, q.y});
    } else if (y_ && code == kCodeBelow) {
      a_.AddPiece({p.x, b.bottom}, {q.x, b.bottom});
    } else if (y_ && code == kCodeAbove) {
      a_.AddPiece({p.x, b.top}, {q.x, b.top});
    } else if (a_.class_ == 0) {
      a_.gap_ = true;
    }
  }

 private:
  FilteringBezierSamplerEdgeAdder& a_;
  bool x_, y_;
};

FilteringBezierSamplerEdgeAdder::FilteringBezierSamplerEdgeAdder(TransientHeap& heap, const EdgeAdderParams& params,
                                                                 int32_t n, const IntRect& region)
    : heap_(heap), params_(params), n_(n), thin_(params.thin), region_(region) {
  SetUp(region);
}

void FilteringBezierSamplerEdgeAdder::SetUp(const IntRect& region) {
  const int64_t w = static_cast<int64_t>(region.x1) - region.x0;
  const int64_t h = static_cast<int64_t>(region.y1) - region.y0;
  if (w * n_ > (int64_t{1} << 29) || h * n_ > (int64_t{1} << 29)) ThrowOverflowError();
  const int64_t cx = (static_cast<int64_t>(region.x0) + region.x1) / 2;
  const int64_t cy = (static_cast<int64_t>(region.y0) + region.y1) / 2;
  cx_ = static_cast<double>(cx);
  cy_ = static_cast<double>(cy);
  origin_x_ = static_cast<int32_t>(cx);
  origin_y_ = static_cast<int32_t>(cy);
  class_ = MatrixClass(params_.matrix);
  // The region in sampler space, one sub-sample row and column wider on every side.
  region_sx0_ = (static_cast<double>(region.x0) - cx_) * n_ - 1;
  region_sx1_ = (static_cast<double>(region.x1) - cx_) * n_ + 1;
  region_sy0_ = (static_cast<double>(region.y0) - cy_) * n_ - (thin_ ? n_ + 1 : 1);
  region_sy1_ = (static_cast<double>(region.y1) - cy_) * n_ + (thin_ ? n_ + 1 : 1);

  Matrix inv;
  if (params_.inverse) {
    inv = *params_.inverse;
  } else if (!InvertMatrix(inv, params_.matrix)) {
    no_clip_ = true;
    return;
  }
  FloatRect dev{static_cast<float>(region.x0), static_cast<float>(region.y0), static_cast<float>(region.x1),
                static_cast<float>(region.y1)};
  if (thin_) {
    dev.top -= 1.0f;
    dev.bottom += 1.0f;
  }
  FloatRect p;
  TransformRect(p, inv, dev);  // {min x, max y, max x, min y}
  const double lo_x = p.left, hi_x = p.right, lo_y = p.bottom, hi_y = p.top;
  if (!std::isfinite(lo_x) || !std::isfinite(hi_x) || !std::isfinite(lo_y) || !std::isfinite(hi_y) ||
      std::fabs(lo_x) > 2.0e9 || std::fabs(hi_x) > 2.0e9 || std::fabs(lo_y) > 2.0e9 || std::fabs(hi_y) > 2.0e9) {
    no_clip_ = true;
    return;
  }
  ibox_ = IntRect{FloorToInt(lo_x), FloorToInt(lo_y), CeilToInt(hi_x), CeilToInt(hi_y)};
  if (ibox_.x0 > ibox_.x1 || ibox_.y0 > ibox_.y1) {
    bounds_ = ClipBounds{};
  } else {
    bounds_ = ClipBounds{ibox_.x0 - 1.0, ibox_.y0 - 1.0, ibox_.x1 + 1.0, ibox_.y1 + 1.0};
  }
}

DPoint FilteringBezierSamplerEdgeAdder::ToSampler(const DPoint& p) const {
  const Matrix& m = params_.matrix;
  const double x = static_cast<double>(m.a) * p.x + static_cast<double>(m.c) * p.y + m.e;
  const double y = static_cast<double>(m.b) * p.x + static_cast<double>(m.d) * p.y + m.f;
  return DPoint{(x - cx_) * n_, (y - cy_) * n_};
}

void FilteringBezierSamplerEdgeAdder::AddPath(PathRange path) {
  if (path.empty() || path[0].kind == kPathLine || path[0].kind == kPathCubic) return;
  const size_t count = path.size();
  for (size_t i = 0; i < count;) {
    const PathPoint& pt = path[i];
    const DPoint p{pt.x, pt.y};
    switch (pt.kind) {
      case kPathMove:
        MoveTo(p);
        ++i;
        break;
      case kPathLine:
        AddLine(p);
        ++i;
        break;
      case kPathCubic:
        if (i + 2 >= count) {
          i = count;  // a truncated cubic ends the path
          break;
        }
        AddCurve(p, DPoint{path[i + 1].x, path[i + 1].y}, DPoint{path[i + 2].x, path[i + 2].y});
        i += 3;
        break;
      case kPathClose:
        FinishContour();
        current_ = start_;
        ++i;
        break;
      default:
        ++i;  // unknown element kinds are skipped
        break;
    }
  }
  FinishContour();
}

void FilteringBezierSamplerEdgeAdder::MoveTo(const DPoint& p) {
  FinishContour();
  start_ = current_ = p;
}

void FilteringBezierSamplerEdgeAdder::AddLine(const DPoint& end) {
  ChargeTimeSlice(500);
  if (!contour_open_) {
    contour_open_ = true;
    start_ = current_;
    gap_ = false;
  }
  if (end == current_ && !thin_) return;
  if (no_clip_) {
    AddPiece(current_, end);
  } else {
    AddClippedLine(current_, end);
  }
  current_ = end;
}

void FilteringBezierSamplerEdgeAdder::AddClippedLine(const DPoint& p, const DPoint& q) {
  const ClipBounds& b = bounds_;
  // A line starts where the one before ended: its sampler point is reused, not mapped again.
  line_[0] = have_mapped_ && SameBits(p, mapped_from_) ? mapped_to_ : ToSampler(p);
  line_[1] = ToSampler(q);
  have_mapped_ = true;
  mapped_from_ = q;
  mapped_to_ = line_[1];
  // The common case first: both ends inside (region code kCodeInside, written as its comparisons),
  // nothing to cut.
  auto inside = [&](const DPoint& v) {
    return !(v.x < b.left) && !(v.x > b.right) && !(v.y > b.bottom) && !(v.y < b.top);
  };
  if (inside(p) && inside(q)) {
    AddSamplerPiece(line_[0], line_[1], true);
    return;
  }
  const int32_t cp = b.Code(p.x, p.y), cq = b.Code(q.x, q.y);
  const int32_t xp = cp & 7, xq = cq & 7, yp = cp >> 3, yq = cq >> 3;
  if (class_ >= 1 && class_ <= 4) {
    if ((yp == 4 && yq == 4) || (yp == 1 && yq == 1)) return;
    auto cy = [&](double y) { return std::clamp(y, b.top, b.bottom); };
    if (xp == 1 && xq == 1) return AddPiece({b.left, cy(p.y)}, {b.left, cy(q.y)});
    if (xp == 4 && xq == 4) return AddPiece({b.right, cy(p.y)}, {b.right, cy(q.y)});
    XSplitReceiver r(*this, true, false);
    SplitSegment(b, r, p, cp, q, cq);
  } else if (class_ >= 5) {
    if ((xp == 1 && xq == 1) || (xp == 4 && xq == 4)) return;
    auto cx = [&](double x) { return std::clamp(x, b.left, b.right); };
    if (yp == 4 && yq == 4) return AddPiece({cx(p.x), b.top}, {cx(q.x), b.top});
    if (yp == 1 && yq == 1) return AddPiece({cx(p.x), b.bottom}, {cx(q.x), b.bottom});
    XSplitReceiver r(*this, false, true);
    SplitSegment(b, r, p, cp, q, cq);
  } else {
    XSplitReceiver r(*this, true, true);
    SplitSegment(b, r, p, cp, q, cq);
  }
}

void FilteringBezierSamplerEdgeAdder::AddPiece(const DPoint& a, const DPoint& b, bool on_line) {
  AddSamplerPiece(ToSampler(a), ToSampler(b), on_line);
}

void FilteringBezierSamplerEdgeAdder::AddSamplerPiece(const DPoint& sa, const DPoint& sb, bool on_line) {
  // Non-finite or absurd coordinates (hostile path data) are dropped like pieces outside the clip.
  constexpr double kLimit = 1.0e15;
  if (!(std::fabs(sa.x) < kLimit && std::fabs(sa.y) < kLimit && std::fabs(sb.x) < kLimit &&
        std::fabs(sb.y) < kLimit)) {
    gap_ = true;
    return;
  }
  if (sa == sb) return;
  if (gap_ && class_ == 0 && have_last_added_ && !(last_added_ == sa)) AddEdge(last_added_, sa);
  gap_ = false;
  // The ends of the line being split were checked above when they are the piece's own ends.
  const bool own_ends = &sa == &line_[0] && &sb == &line_[1];
  const bool use_line = on_line && std::fabs(line_[0].y - line_[1].y) > 0 &&
                        (own_ends || (std::fabs(line_[0].x) < kLimit && std::fabs(line_[1].x) < kLimit &&
                                      std::fabs(line_[0].y) < kLimit && std::fabs(line_[1].y) < kLimit));
  AddEdge(sa, sb, use_line ? line_ : nullptr);
  if (!have_first_added_) {
    have_first_added_ = true;
    first_added_ = sa;
  }
}

SamplerEdge* FilteringBezierSamplerEdgeAdder::MakeEdge(const DPoint& s, const DPoint& e, const DPoint* line) {
  // Built here and copied into the heap whole, so that the record is not cleared first.
  SamplerEdge v;
  SamplerEdge* edge = &v;
  if (SameRow(s.y, e.y)) {
    edge->top_x = std::min(s.x, e.x);
    edge->bottom_x = std::max(s.x, e.x);
    edge->top_y = std::min(s.y, e.y);
    edge->bottom_y = std::max(s.y, e.y);
    edge->direction = 0;
    edge->slope = 0;
    edge_weight_ += 2;
  } else {
    const bool down = s.y < e.y;
    const DPoint& t = down ? s : e;
    const DPoint& b = down ? e : s;
    edge->top_x = t.x;
    edge->top_y = t.y;
    edge->bottom_x = b.x;
    edge->bottom_y = b.y;
    edge->direction = down ? -1 : 1;
    if (line) {
      const DPoint& lt = line[0].y < line[1].y ? line[0] : line[1];
      const DPoint& lb = line[0].y < line[1].y ? line[1] : line[0];
      edge->slope = (lb.x - lt.x) / (lb.y - lt.y);
      edge->ref_x = lt.x;
      edge->ref_y = lt.y;
    } else {
      edge->slope = (b.x - t.x) / (b.y - t.y);
      edge->ref_x = t.x;
      edge->ref_y = t.y;
    }
    edge_weight_ += 1;
  }
  edge->hidden = closing_ ? 1 : 0;
  if (edge_count_ == 0) {
    min_y_ = edge->top_y;
    max_y_ = edge->bottom_y;
  } else {
    min_y_ = std::min(min_y_, edge->top_y);
    max_y_ = std::max(max_y_, edge->bottom_y);
  }
  if (edge_count_ == INT32_MAX) ThrowOverflowError();
  ++edge_count_;
  return NewRecord<SamplerEdge>(heap_, v);
}

void FilteringBezierSamplerEdgeAdder::PushHead(SamplerEdge* e) {
  if (e->is_head) return;
  e->is_head = 1;
  e->next = heads_;
  heads_ = e;
  ++head_count_;
}

void FilteringBezierSamplerEdgeAdder::AddEdge(const DPoint& s, const DPoint& e, const DPoint* line) {
  SamplerEdge* l = last_;
  if (l && last_in_row_ && SameRow(s.y, l->top_y) && SameRow(e.y, l->top_y)) {
    l->top_x = std::min({l->top_x, s.x, e.x});
    l->bottom_x = std::max({l->bottom_x, s.x, e.x});
    l->top_y = std::min({l->top_y, s.y, e.y});
    l->bottom_y = std::max({l->bottom_y, s.y, e.y});
    min_y_ = std::min(min_y_, l->top_y);
    max_y_ = std::max(max_y_, l->bottom_y);
    have_last_added_ = true;
    last_added_ = e;
    return;
  }
  SamplerEdge* nn = MakeEdge(s, e, line);
  last_in_row_ = nn->direction == 0;  // MakeEdge's test of the ends' rows, before linking sets it
  if (first_) {
    auto link = [&](int8_t dir) {
      if (dir == 1) nn->chain = l;
      else l->chain = nn;
    };
    if (l->direction == 0 || l->direction == nn->direction) {
      l->direction = nn->direction;
      link(nn->direction);
    } else if (nn->direction == 0) {
      nn->direction = l->direction;
      link(l->direction);
    } else if (l->direction == 1 && nn->direction == -1) {
      PushHead(l);
      PushHead(nn);
    }
  } else {
    first_ = nn;
  }
  last_ = nn;
  have_last_added_ = true;
  last_added_ = e;
}

void FilteringBezierSamplerEdgeAdder::FinishContour() {
  if (!contour_open_) return;
  closing_ = true;
  AddLine(start_);
  if (class_ == 0 && gap_ && have_first_added_ && have_last_added_ &&
      !(last_added_ == first_added_)) {
    AddEdge(last_added_, first_added_);
  }
  closing_ = false;
  contour_open_ = false;
  SamplerEdge* f = first_;
  SamplerEdge* l = last_;
  if (f) {
    if (f == l) {
      PushHead(f);
    } else {
      if (l->direction == 0) l->direction = f->direction;
      if (f->direction == 0) f->direction = l->direction;
      if (l->direction == 1 && f->direction != 1) {
        PushHead(l);
        PushHead(f);
      } else if (l->direction == -1 && f->direction == 1) {
        // a bottom vertex: nothing to link
      } else if (l->direction == 1 && f->direction == 1) {
        f->chain = l;
      } else if (f->chain != l) {
        l->chain = f;
      } else {
        if (SameRow(l->top_y, l->bottom_y)) {
          l->direction = 1;
          f->direction = -1;
        } else {
          f->direction = 1;
        }
        f->chain = nullptr;
        PushHead(l);
        PushHead(f);
      }
    }
  }
  first_ = last_ = nullptr;
  have_first_added_ = false;
  have_last_added_ = false;
  gap_ = false;
}

int32_t FilteringBezierSamplerEdgeAdder::ClipTestCurve(const DPoint& p0, const DPoint& c1, const DPoint& c2,
                                                       const DPoint& p3) const {
  const int32_t t = ClipTestCurveBox(p0, c1, c2, p3);
  return t == 0 ? 1 : t;
}

int32_t FilteringBezierSamplerEdgeAdder::ClipTestCurveBox(const DPoint& p0, const DPoint& c1, const DPoint& c2,
                                                          const DPoint& p3) const {
  if (no_clip_) return 1;
  const double min_x = Least(p0.x, c1.x, c2.x, p3.x), min_y = Least(p0.y, c1.y, c2.y, p3.y);
  const double max_x = Greatest(p0.x, c1.x, c2.x, p3.x), max_y = Greatest(p0.y, c1.y, c2.y, p3.y);
  // The common case first: the box lies within the integer clip box (compared in doubles, which for
  // integer bounds is the comparison of the box's floor and ceiling below).
  if (ibox_.x0 <= min_x && max_x <= ibox_.x1 && ibox_.y0 <= min_y && max_y <= ibox_.y1) return 0;
  const int32_t x0 = FloorToInt(min_x);
  const int32_t y0 = FloorToInt(min_y);
  const int32_t x1 = CeilToInt(max_x);
  const int32_t y1 = CeilToInt(max_y);
  if (x0 == x1 || y0 == y1) return 1;
  if (ibox_.x0 <= x0 && x1 <= ibox_.x1 && ibox_.y0 <= y0 && y1 <= ibox_.y1) return 1;
  if (x0 < ibox_.x1 && ibox_.x0 < x1 && y0 < ibox_.y1 && ibox_.y0 < y1) return 3;
  return 2;
}

void FilteringBezierSamplerEdgeAdder::AddCurve(const DPoint& c1, const DPoint& c2, const DPoint& end) {
  if (!contour_open_) {
    contour_open_ = true;
    start_ = current_;
    gap_ = false;
  }
  const int32_t t = ClipTestCurveBox(current_, c1, c2, end);
  if (t == 2) {
    AddLine(end);
    return;
  }
  FlattenCurve(current_, c1, c2, end, t == 3, t == 0);
}

void FilteringBezierSamplerEdgeAdder::AddLineInClip(const DPoint& end, const DPoint& mapped_end) {
  // AddLine and AddClippedLine for a line of an open contour whose ends lie within the clip bounds.
  ChargeTimeSlice(500);
  if (end == current_ && !thin_) return;
  line_[0] = have_mapped_ && SameBits(current_, mapped_from_) ? mapped_to_ : ToSampler(current_);
  line_[1] = mapped_end;
  have_mapped_ = true;
  mapped_from_ = end;
  mapped_to_ = line_[1];
  AddSamplerPiece(line_[0], line_[1], true);
  current_ = end;
}

void FilteringBezierSamplerEdgeAdder::FlattenCurve(const DPoint& p0, const DPoint& c1, const DPoint& c2,
                                                   const DPoint& p3, bool clipped, bool in_clip) {
  // The curve is halved in path space and, alongside, in sampler space (the map is affine), where
  // the flatness is judged. The pieces waiting on the stack are plain coordinates: the stack is
  // written only as pieces are pushed, and a piece is halved in place.
  struct Pt {
    double x, y;
  };
  struct Piece {
    Pt p[4];
    Pt s[4];
    int depth;
    bool last;  // ends at the curve's end: s[3] is that end's sampler point as ToSampler gives it
  };
  constexpr int kMaxDepth = 15;
  Piece stack[kMaxDepth + 2];
  auto put = [](Pt* q, const DPoint& a, const DPoint& b, const DPoint& c, const DPoint& d) {
    q[0] = {a.x, a.y}, q[1] = {b.x, b.y}, q[2] = {c.x, c.y}, q[3] = {d.x, d.y};
  };
  put(stack[0].p, p0, c1, c2, p3);
  put(stack[0].s, ToSampler(p0), ToSampler(c1), ToSampler(c2), ToSampler(p3));
  stack[0].depth = 0;
  stack[0].last = true;
  int sp = 1;
  const double tol = params_.tolerance;
  // A curve whose box lies within the clip bounds has every piece's ends within them.
  auto add_line = [&](const Piece& pc) {
    const DPoint end{pc.p[3].x, pc.p[3].y};
    if (!in_clip) AddLine(end);
    else if (pc.last) AddLineInClip(end, DPoint{pc.s[3].x, pc.s[3].y});
    else AddLineInClip(end, ToSampler(end));
  };
  // Halving keeps every piece within the box of the one it came from (a midpoint never leaves the
  // interval of its ends), so when the whole curve lies within the region no piece misses it.
  const Pt* s0 = stack[0].s;
  const bool within = std::min({s0[0].x, s0[1].x, s0[2].x, s0[3].x}) >= region_sx0_ &&
                      std::max({s0[0].x, s0[1].x, s0[2].x, s0[3].x}) <= region_sx1_ &&
                      std::min({s0[0].y, s0[1].y, s0[2].y, s0[3].y}) >= region_sy0_ &&
                      std::max({s0[0].y, s0[1].y, s0[2].y, s0[3].y}) <= region_sy1_;
  // q becomes its second half and f its first.
  auto halve = [](Pt* q, Pt* f) {
    auto mid = [](const Pt& a, const Pt& b) { return Pt{(a.x + b.x) * 0.5, (a.y + b.y) * 0.5}; };
    const Pt ab = mid(q[0], q[1]), bc = mid(q[1], q[2]), cd = mid(q[2], q[3]);
    const Pt abc = mid(ab, bc), bcd = mid(bc, cd), m = mid(abc, bcd);
    f[0] = q[0], f[1] = ab, f[2] = abc, f[3] = m;
    q[0] = m, q[1] = bcd, q[2] = cd;
  };
  while (sp > 0) {
    Piece& pc = stack[sp - 1];
    const Pt* q = pc.p;
    bool split = false;
    if (pc.depth < kMaxDepth) {
      if (clipped && ClipTestCurve(DPoint{q[0].x, q[0].y}, DPoint{q[1].x, q[1].y}, DPoint{q[2].x, q[2].y},
                                   DPoint{q[3].x, q[3].y}) == 2) {
        --sp;
        AddLine(DPoint{q[3].x, q[3].y});
        continue;
      }
      const Pt* s = pc.s;
      // A piece whose box misses the region (in sampler space) adds the same winding to every
      // pixel of the region as its chord: no need to flatten it, clipped or not.
      if (!within && (std::max({s[0].x, s[1].x, s[2].x, s[3].x}) < region_sx0_ ||
          std::min({s[0].x, s[1].x, s[2].x, s[3].x}) > region_sx1_ ||
          std::max({s[0].y, s[1].y, s[2].y, s[3].y}) < region_sy0_ ||
          std::min({s[0].y, s[1].y, s[2].y, s[3].y}) > region_sy1_)) {
        --sp;
        add_line(pc);
        continue;
      }
      const double bx0 = std::min(s[0].x, s[3].x) - tol, bx1 = std::max(s[0].x, s[3].x) + tol;
      const double by0 = std::min(s[0].y, s[3].y) - tol, by1 = std::max(s[0].y, s[3].y) + tol;
      auto outside = [&](const Pt& v) { return v.x < bx0 || v.x > bx1 || v.y < by0 || v.y > by1; };
      if (outside(s[1]) || outside(s[2])) {
        split = true;
      } else {
        const double dx = s[3].x - s[0].x, dy = s[3].y - s[0].y;
        const double len2 = dx * dx + dy * dy;
        if (len2 > tol * tol * 0.0625) {
          const double d1 = std::fabs((s[1].x - s[0].x) * dy - (s[1].y - s[0].y) * dx);
          const double d2 = std::fabs((s[2].x - s[0].x) * dy - (s[2].y - s[0].y) * dx);
          const double lim = tol * tol * len2;
          split = d1 * d1 > lim || d2 * d2 > lim;
        }
      }
    }
    if (!split) {
      --sp;
      add_line(pc);
      continue;
    }
    // The second half goes below the first, which stays on top of the stack.
    Piece& right = stack[sp - 1];
    Piece& left = stack[sp];
    halve(right.p, left.p);
    halve(right.s, left.s);
    left.depth = right.depth = pc.depth + 1;
    left.last = false;
    ++sp;
  }
}

bool FilteringBezierSamplerEdgeAdder::Finish() {
  FinishContour();
  // Every edge belongs to at most one chain and chains never loop: a link into an edge already
  // reached is cut (only degenerate contours produce one).
  for (SamplerEdge* h = heads_; h; h = h->next) {
    if (h->visited) {
      h->is_head = 0;  // already reached through another chain
      continue;
    }
    h->visited = 1;
    for (SamplerEdge* e = h; e->chain;) {
      if (e->chain->visited) {
        e->chain = nullptr;
        break;
      }
      e = e->chain;
      e->visited = 1;
    }
  }
  if (edge_count_ == 0) return false;
  const double first_row = (static_cast<double>(region_.y0) - cy_) * n_;
  const double end_row = (static_cast<double>(region_.y1) - cy_) * n_;
  return max_y_ >= first_row - 1 && min_y_ < end_row + 1;
}

}  // namespace velloria::imaging_model
