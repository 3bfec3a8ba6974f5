/*
 * Builds contours of line and quadratic segments from drawing calls, with points and segments kept
 * in pooled blocks that are recycled between paths. Raw input points stay in current_, which feeds
 * curve splitting, while stored segments are chained end to end through snapped_ on a 1/32 grid.
 * Curves go through BezierHelper with the sink wrapped as its output, and pieces are stored by
 * LineSegment and QuadSegment. Close links a contour into a ring, then MarkLocalExtrema flags its
 * turning points and the contour is made to start at its lowest vertex.
 */
#include "velloria/gpu/qgrsource/beztessellator/includes/Shape.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "velloria/gpu/qgrsource/beztessellator/includes/BezierHelper.h"

namespace BTESS {

using Shape = CShape_T<float, 2>;

// Reset first moves the blocks and contours in use to the free lists, so the two loops here
// release everything.
Shape::~CShape_T() {
  Reset();
  while (freeBlocks_) {
    Block* next = freeBlocks_->next;
    delete freeBlocks_;
    freeBlocks_ = next;
  }
  for (sContour* c : freeContours_) delete c;
}

// Blocks change lists without being deleted or cleared; Allocate resets their fill level when it
// takes one again.
void Shape::ReleasePool(Pool& pool) {
  while (pool.current) {
    Block* next = pool.current->next;
    pool.current->next = freeBlocks_;
    freeBlocks_ = pool.current;
    pool.current = next;
  }
}

// Segment and point pointers handed out earlier must not be used after this, because their memory
// goes to the next Allocate calls.
void Shape::Reset() {
  ReleasePool(points_);
  ReleasePool(lines_);
  ReleasePool(quads_);
  for (sContour* c : contours_) freeContours_.push_back(c);
  contours_.clear();
  segmentCount_ = 0;
}

void Shape::TrimFreeBlocks(size_t keep) {
  // Holding the address of the link rather than the block lets the same code cut the list at its
  // head when keep is 0.
  Block** link = &freeBlocks_;
  for (size_t i = 0; *link && i < keep; ++i) link = &(*link)->next;
  while (*link) {
    Block* b = *link;
    *link = b->next;
    delete b;
  }
}

void* Shape::Allocate(Pool& pool, size_t bytes) {
  // Sizes round up to 16 bytes to keep later items aligned: three points take 24 bytes and occupy
  // 32. A rounded request must fit kBlockData, as a fresh block is not measured again.
  bytes = (bytes + 15) & ~static_cast<size_t>(15);
  if (!pool.current || pool.current->used + bytes > kBlockData) {
    Block* b = freeBlocks_;
    if (b) {
      freeBlocks_ = b->next;
    } else {
      b = new Block;  // std::bad_alloc is the runtime's allocation failure
      ++blocksObtained_;
    }
    b->used = 0;
    b->data = b->bytes;
    b->next = pool.current;
    pool.current = b;
  }
  void* p = pool.current->data + pool.current->used;
  pool.current->used += static_cast<uint32_t>(bytes);
  return p;
}

float (*Shape::NewPoints(int count))[2] {
  return static_cast<float(*)[2]>(Allocate(points_, sizeof(float) * 2 * static_cast<size_t>(count)));
}

Shape::sContour* Shape::NewContour() {
  sContour* c;
  if (!freeContours_.empty()) {
    c = freeContours_.back();
    freeContours_.pop_back();
  } else {
    c = new sContour;
  }
  // A recycled contour still points at released segments, and a null first is what marks it as
  // empty.
  c->first = c->last = nullptr;
  contours_.push_back(c);
  return c;
}

namespace {

// Vertices are ordered by y and then x, so (3,1) is lower than (5,1), and equal points are neither
// lower nor higher.
bool Lower(const float* a, const float* b) { return a[1] < b[1] || (a[1] == b[1] && a[0] < b[0]); }
bool Higher(const float* a, const float* b) { return a[1] > b[1] || (a[1] == b[1] && a[0] > b[0]); }

// A vertex is the start of one segment and the end of the one before, so both get a flag. This
// needs prev, hence a ring that is already closed.
void MarkMin(CSegment_T<float>* s) {
  s->flags |= CSegment_T<float>::kStartsAtLocalMin;
  s->prev->flags |= CSegment_T<float>::kEndsAtLocalMin;
}
void MarkMax(CSegment_T<float>* s) {
  s->flags |= CSegment_T<float>::kStartsAtLocalMax;
  s->prev->flags |= CSegment_T<float>::kEndsAtLocalMax;
}

}  // namespace

CSegment_T<float>* Shape::MarkLocalExtrema(CSegment_T<float>* ring) {
  // The lowest vertex, the earliest on full ties. Every walk is bounded by the ring's length.
  CSegment_T<float>* lowest = ring;
  size_t length = 1;
  for (CSegment_T<float>* s = ring->next; s && s != ring; s = s->next, ++length)
    if (Lower(s->P(0), lowest->P(0))) lowest = s;
  MarkMin(lowest);
  // A candidate becomes an extremum once the walk turns away from it. For vertices at y 0, 4, 2,
  // 5, the 4 is marked when 2 is reached, the 2 when 5 is reached, and the 5 after the loop.
  CSegment_T<float>* minCand = nullptr;
  CSegment_T<float>* maxCand = nullptr;
  CSegment_T<float>* highest = lowest;
  const float* prev = lowest->P(0);
  CSegment_T<float>* s = lowest->next;
  for (size_t i = 1; i < length; ++i, s = s->next) {
    const float* v = s->P(0);
    if (!Higher(highest->P(0), v)) highest = s;
    if (minCand) {
      if (Lower(v, minCand->P(0))) {
        minCand = s;
      } else if (Higher(v, minCand->P(0))) {
        MarkMin(minCand);
        minCand = nullptr;
      }
    }
    if (maxCand) {
      // On a full tie the maximum moves to the later vertex, in step with highest above; a minimum
      // stays on the earlier one.
      if (v[1] > maxCand->P(0)[1] || (v[1] == maxCand->P(0)[1] && v[0] >= maxCand->P(0)[0])) {
        maxCand = s;
      } else if (Lower(v, maxCand->P(0))) {
        MarkMax(maxCand);
        maxCand = nullptr;
      }
    }
    if (!minCand && Lower(v, prev)) minCand = s;
    if (!maxCand && Higher(v, prev)) maxCand = s;
    prev = v;
  }
  // The ring returns to the lowest vertex from here, so a pending maximum is real, while a pending
  // minimum is merely passed on the way down.
  if (maxCand) MarkMax(maxCand);
  // A ring of one segment skips the loop, so its single vertex is marked here as maximum as well
  // as minimum.
  if (!(highest->flags & CSegment_T<float>::kStartsAtLocalMax) &&
      !(highest->prev->flags & CSegment_T<float>::kEndsAtLocalMax))
    MarkMax(highest);
  return lowest;
}

// ---- the sink ----

float CShapeSink::Snap(float v) { return static_cast<float>(static_cast<int32_t>(std::rintf(32.0f * v))) * 0.03125f; }

bool CShapeSink::Usable(float v) { return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate; }

void CShapeSink::Append(CSegment_T<float>* segment) {
  if (!contour_->first) {
    contour_->first = contour_->last = segment;
    return;
  }
  contour_->last->next = segment;
  segment->prev = contour_->last;
  contour_->last = segment;
}

int32_t CShapeSink::MoveTo(float x, float y) {
  if (!Usable(x) || !Usable(y)) return 0;
  // Closing may add a line and move both current_ and snapped_, so it has to come before they are
  // set. A contour that is still empty is reused by the next move.
  Close();
  if (!contour_ || contour_->first) contour_ = shape_.NewContour();
  current_[0] = x, current_[1] = y;
  snapped_[0] = Snap(x), snapped_[1] = Snap(y);
  return 1;
}

void CShapeSink::ReopenAfterClose() {
  // Drawing after a close starts a new contour at the close point.
  if (contour_ && contour_->first && contour_->last->next == contour_->first) contour_ = shape_.NewContour();
}

int32_t CShapeSink::LineSegment(float x, float y) {
  if (!contour_ || !Usable(x) || !Usable(y)) return 0;
  ReopenAfterClose();
  const float ex = Snap(x), ey = Snap(y);
  // A step that rounds to the same grid point stores nothing, as from 0 to 0.01. The next segment
  // still starts at snapped_, so no gap appears.
  if (ex == snapped_[0] && ey == snapped_[1]) return 1;
  float(*p)[2] = shape_.NewPoints(2);
  p[0][0] = snapped_[0], p[0][1] = snapped_[1];
  p[1][0] = ex, p[1][1] = ey;
  auto* seg = new (shape_.Allocate(shape_.lines_, sizeof(CSegmentLine_T<float>)))
      CSegmentLine_T<float>(p, ++shape_.segmentCount_);
  snapped_[0] = ex, snapped_[1] = ey;
  Append(seg);
  return 1;
}

int32_t CShapeSink::QuadSegment(float cx, float cy, float x2, float y2) {
  if (!contour_) return 0;
  for (float v : {cx, cy, x2, y2})
    if (!Usable(v)) return 0;
  ReopenAfterClose();
  const float x0 = snapped_[0], y0 = snapped_[1];
  float c[2] = {Snap(cx), Snap(cy)};
  const float e[2] = {Snap(x2), Snap(y2)};
  const float s[2] = {x0, y0};
  const float reach = 4 * (tolerance_ + 0.03125f);
  for (int k = 0; k < 2; ++k) {
    // The product is positive when the control point lies outside the range of the two ends on
    // this axis. With ends 0 and 10 and a control at -0.125, it is pulled back to 0 if that is
    // within reach; larger overshoots stay.
    if (!((c[k] - s[k]) * (c[k] - e[k]) > 0)) continue;
    const bool beyondStart = std::fabs(c[k] - s[k]) < std::fabs(c[k] - e[k]);
    if (s[k] != e[k] && beyondStart && std::fabs(c[k] - s[k]) <= reach) c[k] = s[k];
    else if (s[k] != e[k] && !beyondStart && std::fabs(c[k] - e[k]) <= reach) c[k] = e[k];
    else if (std::fabs(c[k] - s[k]) <= reach) c[k] = s[k];
  }
  const float tol = tolerance_;
  const bool inBox = c[0] >= std::min(x0, e[0]) - tol && c[0] <= std::max(x0, e[0]) + tol &&
                     c[1] >= std::min(y0, e[1]) - tol && c[1] <= std::max(y0, e[1]) + tol;
  const float cross = std::fabs((c[0] - x0) * (e[1] - y0) - (e[0] - x0) * (c[1] - y0));
  // The cross product divided by the chord length is the control point's distance from the chord.
  // From (0,0) to (10,0) with control (5,0.125) and tolerance 0.25, 1.25 is below 2.5, so a line
  // is stored. The box test keeps out controls that lie along the chord but past its ends.
  if (inBox && static_cast<double>(cross) < tol * std::hypot(static_cast<double>(e[0]) - x0,
                                                              static_cast<double>(e[1]) - y0))
    return LineSegment(x2, y2);
  float(*p)[2] = shape_.NewPoints(3);
  p[0][0] = x0, p[0][1] = y0;
  p[1][0] = c[0], p[1][1] = c[1];
  p[2][0] = e[0], p[2][1] = e[1];
  auto* seg = new (shape_.Allocate(shape_.quads_, sizeof(CSegmentQuad_T<float>)))
      CSegmentQuad_T<float>(p, ++shape_.segmentCount_);
  snapped_[0] = e[0], snapped_[1] = e[1];
  Append(seg);
  return 1;
}

int32_t CShapeSink::LineTo(float x, float y) {
  const int32_t r = LineSegment(x, y);
  if (r == 1) current_[0] = x, current_[1] = y;
  return r;
}

int32_t CShapeSink::QuadTo(float x1, float y1, float x2, float y2) {
  if (!contour_) return 0;
  for (float v : {x1, y1, x2, y2})
    if (!Usable(v)) return 0;
  const double p0[2] = {current_[0], current_[1]}, p1[2] = {x1, y1}, p2[2] = {x2, y2};
  BezierHelper<float>::OutSinkWrapper out(this);
  const int32_t r = BezierHelper<float>::SplitQuad(p0, p1, p2, out, tolerance_);
  // The overloads that take a start point leave current_ alone, so the unrounded end is recorded
  // here.
  current_[0] = x2, current_[1] = y2;
  return r;
}

int32_t CShapeSink::CubicTo(float x1, float y1, float x2, float y2, float x3, float y3) {
  if (!contour_) return 0;
  for (float v : {x1, y1, x2, y2, x3, y3})
    if (!Usable(v)) return 0;
  const double p0[2] = {current_[0], current_[1]}, p1[2] = {x1, y1}, p2[2] = {x2, y2}, p3[2] = {x3, y3};
  BezierHelper<float>::OutSinkWrapper out(this);
  BezierHelperBase::sAdapterSink<2, false> adapter(out, tolerance_);
  const int32_t r = BezierHelper<float>::SplitCubic(p0, p1, p2, p3, adapter, tolerance_);
  current_[0] = x3, current_[1] = y3;
  return r;
}

// The given start point is ignored: a piece begins where the last stored one ended, which keeps
// the contour joined after rounding.
int32_t CShapeSink::LineTo(float, float, float x1, float y1) { return LineSegment(x1, y1); }
int32_t CShapeSink::QuadTo(float, float, float x1, float y1, float x2, float y2) { return QuadSegment(x1, y1, x2, y2); }

int32_t CShapeSink::CubicTo(float, float, float x1, float y1, float x2, float y2, float x3, float y3) {
  // Cubic pieces reach the shape as quadratic ones.
  const double p0[2] = {snapped_[0], snapped_[1]}, p1[2] = {x1, y1}, p2[2] = {x2, y2}, p3[2] = {x3, y3};
  BezierHelper<float>::OutSinkWrapper out(this);
  return BezierHelperBase::CubicToQuads(p0, p1, p2, p3, out, tolerance_);
}

int32_t CShapeSink::Close() {
  if (!contour_ || !contour_->first) return 1;
  const float* start = contour_->first->P(0);
  const float* end = contour_->last->P(contour_->last->degree);
  // Exact comparison works because both points are already on the grid.
  if (start[0] != end[0] || start[1] != end[1]) {
    const float sx = start[0], sy = start[1];
    LineSegment(sx, sy);
    current_[0] = sx, current_[1] = sy;
  }
  // Equality here means an earlier call closed the ring, so repeated calls change nothing.
  if (contour_->last->next == contour_->first) return 1;
  contour_->last->next = contour_->first;
  contour_->first->prev = contour_->last;
  // Both links of the ring must be in place first, since marking writes through prev.
  CSegment_T<float>* lowest = MarkLocalExtrema(contour_->first);
  contour_->first = lowest;
  contour_->last = lowest->prev;
  return 1;
}

}  // namespace BTESS
