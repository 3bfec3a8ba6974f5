/*
 * Converts a filled path into exact pixel coverage, row by row. The constructor maps the path to
 * device space and reduces lines, cubics and implied closing lines to edges sorted by top y.
 * SetYImpl only selects a row; the first SetXImpl on it calls ComputeRow, which cuts the row into
 * bands where edges keep their order, adds signed areas per column and turns them into runs.
 * SetXImpl then walks those runs. Rows are cheapest in ascending order, because stepping back
 * restarts the edge sweep.
 */
#include "velloria/imaging_model/BezierRasterPainter.h"

#include <algorithm>
#include <cmath>

#include "velloria/imaging_model/GpuPath.h"
#include "velloria/runtime/Error.h"

namespace velloria::imaging_model {

namespace {

// Mean of clamp(x, lo, hi) for x running linearly from xa to xb.
double ClampMean(double xa, double xb, double lo, double hi) {
  // The integral is split at lo and hi: the part below counts as lo, the middle as x itself, the
  // part above as hi. From 0 to 2 with limits 0 and 1 the sum is 0.5 + 1, and the mean 0.75.
  double x0 = std::min(xa, xb), x1 = std::max(xa, xb);
  if (x1 - x0 <= 1e-12 * (1.0 + std::fabs(x0))) return std::clamp((x0 + x1) * 0.5, lo, hi);
  double sum = 0;
  if (x0 < lo) sum += lo * (std::min(x1, lo) - x0);
  const double m0 = std::max(x0, lo), m1 = std::min(x1, hi);
  if (m1 > m0) sum += (m1 * m1 - m0 * m0) * 0.5;
  if (x1 > hi) sum += hi * (x1 - std::max(x0, hi));
  return sum / (x1 - x0);
}

// The limits are compared before the cast, so a value beyond the int32_t range is not converted.
// The negated tests also send NaN to lo.
inline int32_t ClampColumn(double v, int32_t lo, int32_t hi) {
  if (!(v > lo)) return lo;
  if (!(v < hi)) return hi;
  return static_cast<int32_t>(v);
}

inline bool Finite(double v) { return std::isfinite(v); }

constexpr double kEpsilon = 1e-9;

}  // namespace

template <class T>
void BezierRasterPainter<T>::CompositeClip(gpu::gpuDrawState* state, gpu::gpuPaint* paint) {
  AddPathOnGpu(state, paint, path_, matrix_, even_odd_, kGpuFillFlagsBezier, false);
}

template <class T>
BezierRasterPainter<T>::BezierRasterPainter(TransientHeap& heap, gpu::gpuRenderContext* gpu,
                                            const DeviceRegion& region, PathRange path, const Matrix& m,
                                            bool even_odd)
    : heap_(heap), path_(path), clip_(region.rect), even_odd_(even_odd), matrix_(m) {
  if (gpu) ThrowRuntimeError(kVellorRuntimeUnsupportedErr, "GPU painting is not available");
  bounds = clip_;
  flags = 0;
  full_shape = full_alpha = 0;
  empty_ = clip_.Empty();
  const int32_t width = empty_ ? 0 : clip_.x1 - clip_.x0;
  const size_t w = static_cast<size_t>(width) + 1;

  coverage_ = NewArray<uint8_t>(heap, w);
  coverage_geo_ = PlaneGeometry{-1, 0, 0, 1, 0, 1};
  coverage_origin_ = IntRect{clip_.x0, 0, clip_.x1, 1};
  // The three sets follow the order of kRunEmpty, kRunFull and kRunPartial, so a run's kind serves
  // directly as current_set.
  walkers_[0] = GenericRasterXWalker::FromPlane(ConstantZeroPlane());
  walkers_[1] = GenericRasterXWalker::FromPlane(ConstantOnePlane());
  walkers_[2] = GenericRasterXWalker::FromPlane(PlaneRef{&coverage_origin_, &coverage_geo_, coverage_, 0});
  for (int i = 0; i < 3; ++i) sets_[i] = GraphicXWalker{&walkers_[i], nullptr, nullptr};
  plane_sets = sets_;
  plane_set_count = 3;

  edges_.Init(&heap, 32);
  active_.Init(&heap, 16);
  bands_.Init(&heap, 16);
  order_.Init(&heap, 16);
  xs_.Init(&heap, 16);
  touched_.Init(&heap, 16);
  run_start_.Init(&heap, 8);
  run_kind_.Init(&heap, 8);
  if (empty_) {
    run_start_.PushBack(INT32_MIN);
    run_kind_.PushBack(kRunEmpty);
    run_start_.PushBack(INT32_MAX);
    run_kind_.PushBack(kRunEmpty);
    return;
  }
  cover_ = NewArray<double>(heap, w);
  delta_ = NewArray<double>(heap, w);
  exact_ = NewArray<double>(heap, w);
  stamp_ = NewArray<int32_t>(heap, w);
  for (size_t i = 0; i < w; ++i) {
    cover_[i] = delta_[i] = 0;
    stamp_[i] = 0;
  }

  // Build the edge list from the path in device space.
  if (path.empty() || path[0].kind == kPathLine || path[0].kind == kPathCubic) return;
  auto map = [&](const PathPoint& p, double& x, double& y) {
    x = static_cast<double>(m.a) * p.x + static_cast<double>(m.c) * p.y + m.e;
    y = static_cast<double>(m.b) * p.x + static_cast<double>(m.d) * p.y + m.f;
  };
  double sx = 0, sy = 0, cx = 0, cy = 0;
  bool open = false;
  const size_t count = path.size();
  for (size_t i = 0; i < count;) {
    ChargeTimeSlice(500);
    const PathPoint& p = path[i];
    double x, y;
    switch (p.kind) {
      case kPathMove:
        // Filling needs closed outlines, so a subpath left open gets a line back to its start
        // before the next one begins.
        if (open) AddLine(cx, cy, sx, sy);
        map(p, x, y);
        sx = cx = x;
        sy = cy = y;
        open = true;
        ++i;
        break;
      case kPathLine:
        map(p, x, y);
        AddLine(cx, cy, x, y);
        cx = x;
        cy = y;
        open = true;
        ++i;
        break;
      case kPathCubic: {
        // A cubic takes three points; a truncated one ends the walk, and the subpath before it is
        // still closed below.
        if (i + 2 >= count) {
          i = count;
          break;
        }
        double q[8] = {cx, cy};
        map(path[i], q[2], q[3]);
        map(path[i + 1], q[4], q[5]);
        map(path[i + 2], q[6], q[7]);
        AddCubic(q);
        cx = q[6];
        cy = q[7];
        open = true;
        i += 3;
        break;
      }
      case kPathClose:
        if (open) AddLine(cx, cy, sx, sy);
        cx = sx;
        cy = sy;
        open = false;
        ++i;
        break;
      default:
        ++i;
        break;
    }
  }
  if (open) AddLine(cx, cy, sx, sy);
  // ComputeRow admits edges with one forward index, which relies on this order.
  std::sort(edges_.data(), edges_.data() + edges_.size(),
            [](const Edge& a, const Edge& b) { return a.top_y < b.top_y; });
}

template <class T>
void BezierRasterPainter<T>::AddLine(double x0, double y0, double x1, double y1) {
  if (!Finite(x0) || !Finite(y0) || !Finite(x1) || !Finite(y1)) return;
  if (y0 == y1) return;
  Edge e;
  // Edges are stored top to bottom, and the path's own sense goes into direction. A line from (0,
  // 2) to (4, 0) becomes top (4, 0), bottom (0, 2), direction -1 and inv_slope -2.
  const bool down = y1 > y0;
  e.direction = down ? 1 : -1;
  e.top_x = down ? x0 : x1;
  e.top_y = down ? y0 : y1;
  e.bottom_x = down ? x1 : x0;
  e.bottom_y = down ? y1 : y0;
  // Only rows decide here: an edge left of the clip must stay, since it still sets the winding of
  // the columns after it.
  if (e.bottom_y <= clip_.y0 || e.top_y >= clip_.y1) return;
  e.inv_slope = (e.bottom_x - e.top_x) / (e.bottom_y - e.top_y);
  if (!Finite(e.inv_slope)) return;
  edges_.PushBack(e);
}

template <class T>
void BezierRasterPainter<T>::AddCubic(const double* q) {
  for (int i = 0; i < 8; ++i)
    if (!Finite(q[i])) return;
  auto same = [&](int a, int b) { return q[2 * a] == q[2 * b] && q[2 * a + 1] == q[2 * b + 1]; };
  if ((same(1, 0) || same(1, 3)) && (same(2, 3) || same(2, 0))) {
    AddLine(q[0], q[1], q[6], q[7]);
    return;
  }
  const double minx = std::min({q[0], q[2], q[4], q[6]}), maxx = std::max({q[0], q[2], q[4], q[6]});
  const double miny = std::min({q[1], q[3], q[5], q[7]}), maxy = std::max({q[1], q[3], q[5], q[7]});
  if (maxy <= clip_.y0 || miny >= clip_.y1) return;  // adds no area to any row of the clip
  if (maxx <= clip_.x0 || minx >= clip_.x1) {         // beside the clip only its rows matter
    AddLine(q[0], q[1], q[6], q[7]);
    return;
  }
  struct Piece {
    double p[8];
    int depth;
  };
  constexpr int kMaxDepth = 16;
  // Splitting replaces one piece by two and the left one is taken first, so at most kMaxDepth + 1
  // pieces wait at once.
  Piece stack[kMaxDepth + 2];
  int sp = 0;
  stack[sp] = Piece{{}, 0};
  std::copy(q, q + 8, stack[sp].p);
  ++sp;
  const double tol = T::kCurveTolerance;
  while (sp > 0) {
    const Piece pc = stack[--sp];
    const double* c = pc.p;
    bool split = false;
    // A piece beside the clip (or above or below it) contributes as its chord does.
    const bool beside = std::max({c[0], c[2], c[4], c[6]}) <= clip_.x0 || std::min({c[0], c[2], c[4], c[6]}) >= clip_.x1 ||
                        std::max({c[1], c[3], c[5], c[7]}) <= clip_.y0 || std::min({c[1], c[3], c[5], c[7]}) >= clip_.y1;
    if (pc.depth < kMaxDepth && !beside) {
      const double dx = c[6] - c[0], dy = c[7] - c[1];
      const double len = std::sqrt(dx * dx + dy * dy);
      auto dist = [&](double x, double y) {
        if (len < 1e-12) return std::hypot(x - c[0], y - c[1]);
        return std::fabs((x - c[0]) * dy - (y - c[1]) * dx) / len;
      };
      // Distance alone misses a control point that lies on the chord's line but past its ends:
      // with ends at x 0 and 1 and a control point at x 10 the curve overshoots, so the piece must
      // be split.
      auto outside = [&](double x, double y) {
        return x < std::min(c[0], c[6]) - tol || x > std::max(c[0], c[6]) + tol || y < std::min(c[1], c[7]) - tol ||
               y > std::max(c[1], c[7]) + tol;
      };
      split = dist(c[2], c[3]) > tol || dist(c[4], c[5]) > tol || outside(c[2], c[3]) || outside(c[4], c[5]);
    }
    if (!split) {
      AddLine(c[0], c[1], c[6], c[7]);
      continue;
    }
    double l[8], r[8];
    for (int k = 0; k < 2; ++k) {
      // Halves the curve by repeated averages: 0, 0, 8, 8 gives the left half 0, 0, 2, 4 and the
      // right half 4, 6, 8, 8. Both share mid, so no gap opens between them.
      const double p0 = c[k], p1 = c[2 + k], p2 = c[4 + k], p3 = c[6 + k];
      const double ab = (p0 + p1) * 0.5, bc = (p1 + p2) * 0.5, cd = (p2 + p3) * 0.5;
      const double abc = (ab + bc) * 0.5, bcd = (bc + cd) * 0.5, mid = (abc + bcd) * 0.5;
      l[k] = p0, l[2 + k] = ab, l[4 + k] = abc, l[6 + k] = mid;
      r[k] = mid, r[2 + k] = bcd, r[4 + k] = cd, r[6 + k] = p3;
    }
    stack[sp] = Piece{{}, pc.depth + 1};
    std::copy(r, r + 8, stack[sp].p);
    ++sp;
    stack[sp] = Piece{{}, pc.depth + 1};
    std::copy(l, l + 8, stack[sp].p);
    ++sp;
  }
}

// Lists a column once per row; comparing stamps saves clearing the array between rows. The column
// must lie inside the clip.
template <class T>
void BezierRasterPainter<T>::Touch(int32_t c) {
  const size_t i = static_cast<size_t>(c - clip_.x0);
  if (stamp_[i] != stamp_now_) {
    stamp_[i] = stamp_now_;
    touched_.PushBack(c);
  }
}

// Adds the area right of the edge between ya and yb, with sign 1 where a filled span begins and -1
// where it ends; the two together leave the span's area.
template <class T>
void BezierRasterPainter<T>::AccumulateEdge(const Edge& e, double ya, double yb, double sign) {
  const double h = yb - ya;
  const double xa = e.XAt(ya), xb = e.XAt(yb);
  const double xmin = std::min(xa, xb), xmax = std::max(xa, xb);
  // For x from 2.25 to 3.5 and height 1, columns 2 and 3 get 0.225 and 0.9, and column 4 starts a
  // step of 1. An edge left of the clip collapses to a step at the clip's first column, and one to
  // the right adds nothing.
  const int32_t c0 = ClampColumn(std::floor(xmin), clip_.x0, clip_.x1);
  const int32_t c1 = ClampColumn(std::ceil(xmax), clip_.x0, clip_.x1);
  // Columns the edge passes through get the part of the band right of it; columns wholly right
  // of it the full band height, through the running step.
  for (int32_t c = c0; c < c1; ++c) {
    const double right = h * (c + 1.0 - ClampMean(xa, xb, c, c + 1.0));
    cover_[c - clip_.x0] += sign * right;
    Touch(c);
  }
  if (c1 < clip_.x1) {
    delta_[c1 - clip_.x0] += sign * h;
    Touch(c1);
  }
}

template <class T>
void BezierRasterPainter<T>::PushRun(int32_t start, int32_t kind) {
  // Neighbouring partial stretches merge even when their values differ, because the values are
  // held per pixel in the coverage row.
  if (!run_kind_.empty() && run_kind_.back() == kind) return;
  run_start_.PushBack(start);
  run_kind_.PushBack(kind);
}

template <class T>
void BezierRasterPainter<T>::ComputeRow(int32_t r) {
  if (r < computed_row_) {  // rows asked for again from the top: restart the sweep
    // Edges that ended above the last row have left active_, so going back has to rebuild it from
    // the first edge.
    next_edge_ = 0;
    active_.Clear();
  }
  computed_row_ = r;
  ++stamp_now_;
  touched_.Clear();
  const double y0 = r, y1 = static_cast<double>(r) + 1.0;

  while (next_edge_ < edges_.size() && edges_[next_edge_].top_y < y1)
    active_.PushBack(static_cast<int32_t>(next_edge_++));
  size_t w = 0;
  for (size_t i = 0; i < active_.size(); ++i)
    if (edges_[static_cast<size_t>(active_[i])].bottom_y > y0) active_[w++] = active_[i];
  active_.Resize(w);

  // Band limits: the row, the ends of edges inside it, and the crossings of edges inside it.
  bands_.Clear();
  bands_.PushBack(y0);
  bands_.PushBack(y1);
  xs_.Resize(2 * w);
  order_.Resize(w);
  for (size_t i = 0; i < w; ++i) {
    const Edge& e = edges_[static_cast<size_t>(active_[i])];
    if (e.top_y > y0) bands_.PushBack(e.top_y);
    if (e.bottom_y < y1) bands_.PushBack(e.bottom_y);
    const double ta = std::max(y0, e.top_y), tb = std::min(y1, e.bottom_y);
    const double xa = e.XAt(ta), xb = e.XAt(tb);
    xs_[2 * i] = std::min(xa, xb);
    xs_[2 * i + 1] = std::max(xa, xb);
    order_[i] = static_cast<int32_t>(i);
  }
  std::sort(order_.data(), order_.data() + w, [&](int32_t a, int32_t b) { return xs_[2 * a] < xs_[2 * b]; });
  for (size_t oi = 0; oi < w; ++oi) {
    const size_t i = static_cast<size_t>(order_[oi]);
    const Edge& a = edges_[static_cast<size_t>(active_[i])];
    for (size_t oj = oi + 1; oj < w; ++oj) {
      const size_t j = static_cast<size_t>(order_[oj]);
      if (xs_[2 * j] > xs_[2 * i + 1]) break;  // x ranges no longer overlap
      ChargeTimeSlice(200);
      const Edge& b = edges_[static_cast<size_t>(active_[j])];
      const double ya = std::max({y0, a.top_y, b.top_y}), yb = std::min({y1, a.bottom_y, b.bottom_y});
      if (!(yb > ya)) continue;
      const double da = a.XAt(ya) - b.XAt(ya), db = a.XAt(yb) - b.XAt(yb);
      // A change of sign in the x distance means a crossing, and its height follows by linear
      // interpolation: -1 at y 0 and 3 at y 1 give 0.25. Edges that merely meet at an end need no
      // cut.
      if ((da < 0 && db > 0) || (da > 0 && db < 0)) {
        const double yc = ya + (yb - ya) * (da / (da - db));
        if (yc > ya && yc < yb) bands_.PushBack(yc);
      }
    }
  }
  std::sort(bands_.data(), bands_.data() + bands_.size());

  // Each band: edges do not cross inside it; spans by the fill rule get the exact area.
  for (size_t b = 0; b + 1 < bands_.size(); ++b) {
    const double e = bands_[b], d = bands_[b + 1];
    if (!(d > e)) continue;
    ChargeTimeSlice(1000);
    const double mid = (e + d) * 0.5;
    size_t n = 0;
    for (size_t i = 0; i < w; ++i) {
      const Edge& ed = edges_[static_cast<size_t>(active_[i])];
      // Bands are cut at the edge ends inside the row, so an edge either spans a band or misses
      // it. From here order_ holds indexes into edges_, and xs_ one x per edge.
      if (ed.top_y <= e && ed.bottom_y >= d) {
        order_[n] = active_[i];
        xs_[n] = ed.XAt(mid);
        ++n;
      }
    }
    // Sort the band's edges by x at the band's middle (insertion sort keeps xs_ paired).
    for (size_t i = 1; i < n; ++i) {
      const int32_t oe = order_[i];
      const double ox = xs_[i];
      size_t j = i;
      for (; j > 0 && xs_[j - 1] > ox; --j) {
        order_[j] = order_[j - 1];
        xs_[j] = xs_[j - 1];
      }
      order_[j] = oe;
      xs_[j] = ox;
    }
    int32_t winding = 0;
    for (size_t i = 0; i < n; ++i) {
      const Edge& ed = edges_[static_cast<size_t>(order_[i])];
      // Only edges that switch between outside and inside count. Directions 1, 1, -1, -1 give
      // windings 1, 2, 1, 0, so the nonzero rule uses the first and last edge, while even-odd uses
      // all four.
      const bool before = even_odd_ ? (winding & 1) : winding != 0;
      winding += even_odd_ ? 1 : ed.direction;
      const bool after = even_odd_ ? (winding & 1) : winding != 0;
      if (!before && after) AccumulateEdge(ed, e, d, 1.0);
      if (before && !after) AccumulateEdge(ed, e, d, -1.0);
    }
  }

  // Runs of the row: stretches between touched columns have the running full-height value.
  std::sort(touched_.data(), touched_.data() + touched_.size());
  run_start_.Clear();
  run_kind_.Clear();
  run_start_.PushBack(INT32_MIN);
  run_kind_.PushBack(kRunEmpty);
  uint8_t* buf = coverage_ - clip_.x0;
  double running = 0;
  int32_t pos = clip_.x0;
  auto emit = [&](int32_t from, int32_t to, double v) {
    v = std::clamp(v, 0.0, 1.0);
    if (v <= kEpsilon) {
      PushRun(from, kRunEmpty);
    } else if (v >= 1.0 - kEpsilon) {
      PushRun(from, kRunFull);
    } else {
      PushRun(from, kRunPartial);
      // Rounding down keeps a partial pixel below 255; a coverage of 0.5 becomes 127. The
      // unrounded value is kept for CoverageAt.
      const uint8_t byte = static_cast<uint8_t>(std::floor(v * 255.0));
      for (int32_t x = from; x < to; ++x) {
        buf[x] = byte;
        exact_[x - clip_.x0] = v;
      }
    }
  };
  // For a full-height rectangle from x 1.5 to 3, column 1 has 0.5 in cover_, and delta_ holds 1 at
  // column 2 and -1 at column 3. The sweep yields partial, full, then empty.
  for (size_t i = 0; i < touched_.size(); ++i) {
    const int32_t t = touched_[i];
    const size_t k = static_cast<size_t>(t - clip_.x0);
    if (pos < t) emit(pos, t, running);
    running += delta_[k];
    emit(t, t + 1, cover_[k] + running);
    // Clearing the touched columns is enough to leave both arrays zero for the next row.
    cover_[k] = delta_[k] = 0;
    pos = t + 1;
  }
  if (pos < clip_.x1) emit(pos, clip_.x1, running);
  PushRun(clip_.x1, kRunEmpty);
  // Pushed directly, since PushRun would merge it into the empty run before it and SetXImpl would
  // lose the end mark that stops its search.
  run_start_.PushBack(INT32_MAX);
  run_kind_.PushBack(kRunEmpty);
  cursor_ = 0;
  row_ready_ = true;
}

template <class T>
void BezierRasterPainter<T>::SetYImpl(int32_t y) {
  row_ = y;
  in_range_ = !empty_ && clip_.y0 <= y && y < clip_.y1;
  row_ready_ = false;
  cursor_ = 0;
  current_set = 0;
}

template <class T>
void BezierRasterPainter<T>::IncrementYImpl() {
  SetYImpl(row_ + 1);
}

// Selects the plane set for x and returns the end of its run, capped at limit, so a caller can
// handle the whole stretch at once.
template <class T>
int32_t BezierRasterPainter<T>::SetXImpl(int32_t x, int32_t limit) {
  if (!in_range_) {
    current_set = 0;
    return limit;
  }
  if (!row_ready_) ComputeRow(row_);
  if (x < run_start_[cursor_]) cursor_ = 0;
  while (run_start_[cursor_ + 1] <= x) ++cursor_;
  current_set = run_kind_[cursor_];
  return std::min(limit, run_start_[cursor_ + 1]);
}

template <class T>
double BezierRasterPainter<T>::CoverageAt(int32_t x) {
  if (!in_range_) return 0;
  // Computes the row if needed, and moves the cursor and current_set as a side effect. exact_ is
  // current only in partial runs, hence the returns for the other kinds.
  SetXImpl(x, x + 1);
  if (current_set == kRunFull) return 1;
  if (current_set == kRunEmpty) return 0;
  return exact_[x - clip_.x0];
}

template class BezierRasterPainter<FillPathSamplerTraits>;

}  // namespace velloria::imaging_model
