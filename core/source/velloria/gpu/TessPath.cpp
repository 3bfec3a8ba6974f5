/*
 * Keeps vector paths and their stroke styles for tessellation, together with the matrix arithmetic
 * they need. SetPath cleans up a list of ops and points, works out a bounding box that includes
 * the stroke, and passes both to Create, which packs them into a new TessPath. Paths and styles
 * live in slots that own them: a new object replaces the old one only once it is complete, and a
 * style moves from its slot into the path. Their memory comes from pools kept per thread. Whether
 * a path is a rectangle is worked out on first request and remembered in its flags.
 */
#include "velloria/gpu/TessPath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "velloria/runtime/Error.h"

namespace gpu {

namespace {

// A free list of fixed-size records: blocks of two records, kept until the thread ends. Each GL
// context paints on its own thread, so each thread has its own pool and no lock is needed.
template <size_t Size>
class FreeListPool {
 public:
  // Frees the blocks whole, so a record still in use at this point would dangle.
  ~FreeListPool() {
    while (blocks_) {
      Block* next = blocks_->next;
      std::free(blocks_);
      blocks_ = next;
    }
  }
  // An empty list gets a new block, both of whose records go through Give before one is taken. The
  // record most recently given back is handed out first.
  void* Take() {
    if (!free_) {
      auto* block = static_cast<Block*>(std::malloc(sizeof(Block)));
      if (!block) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOutOfMemoryErr);
      block->next = blocks_;
      blocks_ = block;
      for (auto& slot : block->records) Give(slot.bytes);
    }
    FreeRecord* r = free_;
    free_ = r->next;
    return r;
  }
  // The link is written over the record's first bytes, so the object in it must already be
  // destroyed. A record has to come back on the thread that took it, since its block is freed with
  // that thread's pool.
  void Give(void* p) {
    if (!p) return;
    auto* r = static_cast<FreeRecord*>(p);
    r->next = free_;
    free_ = r;
  }

 private:
  struct FreeRecord {
    FreeRecord* next;
  };
  // The alignment suits any ordinary type and also makes each slot large enough for the free-list
  // link.
  struct alignas(std::max_align_t) Slot {
    unsigned char bytes[Size];
  };
  struct Block {
    Block* next;
    Slot records[2];
  };
  FreeRecord* free_ = nullptr;
  Block* blocks_ = nullptr;
};

FreeListPool<sizeof(TessPath)>& PathPool() {
  thread_local FreeListPool<sizeof(TessPath)> pool;
  return pool;
}
FreeListPool<sizeof(TessStrokeStyle)>& StylePool() {
  thread_local FreeListPool<sizeof(TessStrokeStyle)> pool;
  return pool;
}

constexpr float kEps23 = 1.1920929e-07f;  // 2^-23
constexpr float kEps21 = 4.7683716e-07f;  // 2^-21

// Boxes are stored as least x, least y, greatest x, greatest y.
void Extend(float (&b)[4], float x, float y) {
  b[0] = std::min(b[0], x);
  b[1] = std::min(b[1], y);
  b[2] = std::max(b[2], x);
  b[3] = std::max(b[3], y);
}
void ExtendBox(float (&b)[4], float x, float y, float h) {
  Extend(b, x - h, y - h);
  Extend(b, x + h, y + h);
}

}  // namespace

// ---- TessMatrix ----

const TessMatrix TessMatrix::kIdentity{};

// Has to run after the entries change, because TransformPoint reads only those its type calls for.
// The diagonal test precedes the axis-swap test, so an all-zero matrix counts as a scale.
void TessMatrix::UpdateType(TessMatrix& m) {
  if (m.a == 1 && m.d == 1 && m.b == 0 && m.c == 0) m.type = (m.tx != 0 || m.ty != 0) ? kTranslation : kIdentityType;
  else if (m.b == 0 && m.c == 0) m.type = kScale;
  else if (m.a == 0 && m.d == 0) m.type = kAxisSwap;
  else m.type = kGeneral;
}

// Gives x' = a x + c y and y' = b x + d y, through temporaries so that the second line still sees
// the old x. The translation is added only when addTranslation is exactly 1; other values
// transform a direction.
void TessMatrix::TransformPoint(const TessMatrix& m, float& x, float& y, int32_t addTranslation) {
  float nx = x, ny = y;
  switch (m.type) {
    case kScale: nx = m.a * x; ny = m.d * y; break;
    case kAxisSwap: nx = m.c * y; ny = m.b * x; break;
    case kGeneral: nx = m.a * x + m.c * y; ny = m.b * x + m.d * y; break;
    default: break;
  }
  if (addTranslation == 1) {
    nx += m.tx;
    ny += m.ty;
  }
  x = nx;
  y = ny;
}

void TessMatrix::Concatenate(const TessMatrix& first, const TessMatrix& second, TessMatrix& out, int32_t) {
  // Every variant gives the general product; the terms a simple operand zeroes add nothing.
  TessMatrix r;
  // The result applies first and then second. Moving by 3 and then scaling by 2 gives tx = 3 * 2 =
  // 6, while scaling first gives tx = 3. It is built in a local, so out may be either operand.
  r.a = first.a * second.a + first.b * second.c;
  r.b = first.a * second.b + first.b * second.d;
  r.c = first.c * second.a + first.d * second.c;
  r.d = first.c * second.b + first.d * second.d;
  r.tx = first.tx * second.a + first.ty * second.c + second.tx;
  r.ty = first.tx * second.b + first.ty * second.d + second.ty;
  UpdateType(r);
  out = r;
}

// Finds the largest and smallest factor by which the matrix stretches a length. Simple matrices
// and those with perpendicular axes need only the lengths of the axes.
void TessMatrix::GetScales(const TessMatrix& m, float& larger, float& smaller) {
  float s1, s2;
  if (m.b == 0 && m.c == 0) {
    s1 = std::fabs(m.a);
    s2 = std::fabs(m.d);
  } else if (m.a == 0 && m.d == 0) {
    s1 = std::fabs(m.b);
    s2 = std::fabs(m.c);
  } else if (std::fabs(m.a * m.c + m.b * m.d) < 16.0f * kEps23 * std::fabs(m.a * m.c)) {
    s1 = std::sqrt(m.a * m.a + m.b * m.b);
    s2 = std::sqrt(m.c * m.c + m.d * m.d);
  } else {
    // The general case takes the roots of the eigenvalues of the matrix times its transpose. The
    // shear a = c = d = 1, b = 0 has p = 1, q = 2, r = 1 and root 2.236, giving 1.618 and 0.618.
    // Rounding can push the smaller eigenvalue just below zero, hence the clamp before its square
    // root.
    const float p = m.a * m.a + m.b * m.b, q = m.c * m.c + m.d * m.d, r = m.a * m.c + m.b * m.d;
    const float root = std::sqrt((p - q) * (p - q) + 4 * r * r);
    s1 = std::sqrt((p + q + root) / 2);
    s2 = std::sqrt(std::max(0.0f, (p + q - root) / 2));
  }
  larger = std::max(s1, s2);
  smaller = std::min(s1, s2);
}

float TessMatrix::GetMaxScale(const TessMatrix& m) {
  float l, s;
  GetScales(m, l, s);
  return l;
}

// ---- TessStrokeStyle ----

void* TessStrokeStyle::operator new(size_t) { return StylePool().Take(); }
void TessStrokeStyle::operator delete(void* p) { StylePool().Give(p); }

// Frees the dash array only if it is a heap block, then points back at the inline array, so a
// second call does nothing. dashCount is left as it was.
void TessStrokeStyle::ReleaseDashes() {
  if (dashes != inlineDashes) std::free(dashes);
  dashes = inlineDashes;
  dashCapacity = kInlineDashes;
}

// Null outputs are skipped. The dash pointer refers to the style's own storage, so it is good only
// while the style lives and keeps its dashes.
void TessStrokeStyle::Get(const TessStrokeStyle& s, float* width, float* dashPhase, uint32_t* dashCount,
                          const float** dashes, uint32_t* startCap, uint32_t* endCap, uint32_t* join,
                          float* miterLimit, uint8_t* strokeAdjust, float* flatness) {
  if (width) *width = s.lineWidth;
  if (dashPhase) *dashPhase = s.dashPhase;
  if (dashCount) *dashCount = s.dashCount;
  if (dashes) *dashes = s.dashes;
  if (startCap) *startCap = s.startCap;
  if (endCap) *endCap = s.endCap;
  if (join) *join = s.lineJoin;
  if (miterLimit) *miterLimit = s.miterLimit;
  if (strokeAdjust) *strokeAdjust = s.strokeAdjust;
  if (flatness) *flatness = s.flatness;
}

TessStrokeStyle* TessStrokeStyle::DefaultHairline() {
  struct Holder {
    // Creating the style brings this thread's style pool to life before the holder is complete. At
    // thread end the holder therefore goes first and gives its record back to a pool that still
    // exists.
    TessStrokeStyle* style = new TessStrokeStyle;
    ~Holder() { delete style; }
  };
  thread_local Holder holder;
  // Set on each call, so a change a caller made to the shared style's width does not last. The
  // holder keeps ownership; callers must not delete the result.
  holder.style->lineWidth = 0;
  return holder.style;
}

// ---- TessPath ----

void* TessPath::operator new(size_t) { return PathPool().Take(); }
void TessPath::operator delete(void* p) { PathPool().Give(p); }

TessPath::~TessPath() {
  // Create puts ops and points in one block that starts at ops, so this frees both; points must
  // not be freed separately.
  std::free(ops);
  ops = nullptr;
  points = nullptr;
  delete style;
  style = nullptr;
}

void TessPath::DestroySlot(TessPath** slot) {
  // Clearing the slot afterwards makes a repeated call harmless, as deleting null does nothing.
  delete *slot;
  *slot = nullptr;
}

void TessPath::DestroyStyleSlot(TessStrokeStyle** slot) {
  delete *slot;
  *slot = nullptr;
}

void TessPath::SetStrokeStyle(TessStrokeStyle** styleSlot, float width, float dashPhase, uint32_t dashCount,
                              const float* dashes, uint32_t startCap, uint32_t endCap, uint32_t join,
                              float miterLimit, uint8_t strokeAdjust, float flatness) {
  auto* s = new TessStrokeStyle;
  // Without dashes, count and phase keep their defaults, whatever phase was passed.
  if (dashes && dashCount) {
    // Counts below kInlineDashes fit in the style itself; from that number on, the dashes get a
    // heap block.
    if (dashCount >= TessStrokeStyle::kInlineDashes) {
      auto* block = static_cast<float*>(std::malloc(sizeof(float) * static_cast<size_t>(dashCount)));
      if (!block) {
        delete s;
        velloria::ThrowRuntimeError(velloria::kVellorRuntimeOutOfMemoryErr);
      }
      s->dashes = block;
      s->dashCapacity = dashCount;
    }
    std::memcpy(s->dashes, dashes, sizeof(float) * dashCount);
    s->dashCount = dashCount;
    s->dashPhase = dashPhase;
  }
  s->lineWidth = width;
  s->startCap = startCap;
  s->endCap = endCap;
  s->lineJoin = join;
  s->miterLimit = miterLimit;
  s->strokeAdjust = strokeAdjust;
  s->flatness = flatness;
  // The old style goes last: dashes may point into it, as Get hands out, and a failed allocation
  // above leaves the slot untouched.
  delete *styleSlot;
  *styleSlot = s;
}

// The pointers refer to the path's own block and end with the path; null outputs are skipped.
uint32_t TessPath::GetData(const TessPath& path, const float** points, const uint32_t** ops, bool* evenOdd,
                           bool* noRectangle) {
  if (points) *points = path.points;
  if (ops) *ops = path.ops;
  if (evenOdd) *evenOdd = (path.flags & kFlagEvenOdd) != 0;
  if (noRectangle) *noRectangle = (path.flags & kFlagNoRectangle) != 0;
  return path.count;
}

void TessPath::Create(TessPath** pathSlot, uint32_t k, const float* points, const uint32_t* ops, bool evenOdd,
                      TessStrokeStyle** styleSlot, float width, bool noRectangle, const float (&bounds)[4],
                      bool boundsValid) {
  // Of several leading moves only the last matters, and trailing moves draw nothing, so the kept
  // range shrinks from both ends but holds at least one entry. Move, move, line, move keeps
  // entries 1 and 2.
  uint32_t first = 0, last = k;
  if (k > 1) {
    while (last - first > 1 && ops[first] == kOpMove && ops[first + 1] == kOpMove) ++first;
    while (last - first > 1 && ops[last - 1] == kOpMove) --last;
  }
  const uint32_t n = last - first;
  void* block = nullptr;
  if (n > 0) {
    // Twelve bytes an entry: 4 for the op and 8 for its point. Four entries take 48 bytes, the ops
    // in the first 16 and the points after them.
    block = std::malloc(static_cast<size_t>(n) * 12);
    if (!block) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOutOfMemoryErr);
  }
  TessPath* p;
  try {
    p = new TessPath;
  } catch (...) {
    std::free(block);
    throw;
  }
  p->width = width;
  p->count = n;
  p->flags = (noRectangle ? static_cast<uint32_t>(kFlagNoRectangle) : 0u) | (evenOdd ? static_cast<uint32_t>(kFlagEvenOdd) : 0u);
  if (n > 0) {
    p->ops = static_cast<uint32_t*>(block);
    p->points = reinterpret_cast<float*>(p->ops + n);
    std::memcpy(p->ops, ops + first, sizeof(uint32_t) * n);
    std::memcpy(p->points, points + 2 * static_cast<size_t>(first), sizeof(float) * 2 * n);
  }
  if (boundsValid) {
    std::copy(bounds, bounds + 4, p->bounds);
    p->flags |= kFlagBoundsValid;
  }
  if (styleSlot) {
    // Ownership of the style passes to the path only after both allocations have succeeded, so on
    // failure the caller still holds it.
    p->style = *styleSlot;
    *styleSlot = nullptr;
  }
  // The old path is deleted only after the copies above, so points and ops may come from it.
  delete *pathSlot;
  *pathSlot = p;
}

void TessPath::SetPath(TessPath** pathSlot, uint32_t n, const float* in, const uint32_t* inOps, bool evenOdd,
                       TessStrokeStyle** styleSlot, float width, bool noRectangle) {
  float b[4] = {0, 0, 0, 0};
  if (n == 0) {
    // An empty path has no point to start a box from, so its bounds stay marked as not valid.
    Create(pathSlot, 0, nullptr, nullptr, evenOdd, styleSlot, width, noRectangle, b, false);
    return;
  }
  // A line first in the path gains a move, so the normalised path can be one entry longer.
  constexpr uint32_t kFixed = 129;
  uint32_t fixedOps[kFixed];
  float fixedPts[2 * kFixed];
  std::vector<uint32_t> heapOps;
  std::vector<float> heapPts;
  uint32_t* ops = fixedOps;
  float* pts = fixedPts;
  // Up to 128 input entries fit the arrays on the stack; longer paths use the vectors, which free
  // themselves if Create throws.
  if (n + 1 > kFixed) {
    try {
      heapOps.resize(static_cast<size_t>(n) + 1);
      heapPts.resize(2 * (static_cast<size_t>(n) + 1));
    } catch (const std::bad_alloc&) {
      velloria::ThrowRuntimeError(velloria::kVellorRuntimeOutOfMemoryErr);
    }
    ops = heapOps.data();
    pts = heapPts.data();
  }
  b[0] = b[2] = in[0];
  b[1] = b[3] = in[1];
  uint32_t k = 0;
  // Counts appended moves less appended closes; any value but zero brings the start cap into the
  // reach estimate below.
  int64_t open = 0;
  auto append = [&](uint32_t op, float x, float y, bool extend) {
    ops[k] = op;
    pts[2 * k] = x;
    pts[2 * k + 1] = y;
    ++k;
    if (extend) Extend(b, x, y);
  };
  for (uint32_t i = 0; i < n; ++i) {
    const float x = in[2 * i], y = in[2 * i + 1];
    switch (inOps[i]) {
      case kOpMove:
        // A move straight after the first one replaces it and restarts the box, so the abandoned
        // point does not widen the bounds.
        if (k == 1 && ops[0] == kOpMove) {
          pts[0] = x;
          pts[1] = y;
          b[0] = b[2] = x;
          b[1] = b[3] = y;
        } else if (k > 0 && i + 1 == n) {
          i = n;  // a trailing move is dropped
        } else {
          append(kOpMove, x, y, true);
          ++open;
        }
        break;
      case kOpLine:
        if (k == 0) append(kOpMove, x, y, true);
        // A line to the point just reached is dropped, except right after a move, where it is kept
        // as a zero-length segment that caps can still turn into a dot.
        if (ops[k - 1] != kOpMove && pts[2 * (k - 1)] == x && pts[2 * (k - 1) + 1] == y) break;
        append(kOpLine, x, y, true);
        break;
      case kOpCubic: {
        if (i + 2 >= n) {  // a cubic cut short by the end of the path
          i = n;
          break;
        }
        const float* c = in + 2 * static_cast<size_t>(i);
        // A cubic whose controls sit on its two ends is a straight line: from (0,0) with (0,0),
        // (10,0), (10,0) it becomes one line to (10,0), saving two entries.
        if (k > 0 && c[0] == pts[2 * (k - 1)] && c[1] == pts[2 * (k - 1) + 1] && c[2] == c[4] && c[3] == c[5]) {
          append(kOpLine, c[4], c[5], true);
        } else {
          append(kOpCubic, c[0], c[1], true);
          append(kOpCubic, c[2], c[3], true);
          append(kOpCubic, c[4], c[5], true);
        }
        i += 2;
        break;
      }
      case kOpClose:
        // A close that comes first or follows another is dropped. Its stored point is not part of
        // the outline, so it does not extend the box.
        if (k >= 1 && ops[k - 1] != kOpClose) {
          append(kOpClose, x, y, false);
          --open;
        }
        break;
      default:
        break;  // unknown op codes carry nothing
    }
  }
  if (k > 1 && styleSlot && *styleSlot) {
    const TessStrokeStyle& s = **styleSlot;
    const float w = s.lineWidth;
    // Estimates how far the quick box may overshoot the real stroke. Width 10 with miter limit 10
    // gives 90, so the exact bounds are worked out; width 1 gives 9, and the quick box with a
    // margin of 1 is used.
    float reach = s.lineJoin == TessStrokeStyle::kBevel   ? 0.29290003f * w
                  : s.lineJoin == TessStrokeStyle::kRoundJoin ? 0.0f
                                                            : (s.miterLimit - 1) * w;
    if (open != 0) {
      if (s.startCap == TessStrokeStyle::kButt) reach = std::max(reach, 0.25f * w);
      else if (s.startCap == TessStrokeStyle::kSquare) reach = std::max(reach, 0.414f * w);
    }
    if (reach > 16) {
      ExactStrokeBounds(s, b, k, ops, pts);
    } else {
      ApproxStrokeBounds(s, b, TessMatrix::kIdentity);
      b[0] -= 1;
      b[1] -= 1;
      b[2] += 1;
      b[3] += 1;
    }
  }
  // A flat box gets a little extent, so a vertical line at x = 5 spans 5 to 5.1 instead of having
  // no area.
  if (b[2] == b[0]) b[2] += 0.1f;
  if (b[3] == b[1]) b[3] += 0.1f;
  Create(pathSlot, k, pts, ops, evenOdd, styleSlot, width, noRectangle, b, true);
}

// The answer is cached in the flags, so the ops and points must not change after the first call.
// Degenerate shapes count as well: a lone move, and a single axis-parallel line.
int32_t TessPath::IsRectangle(TessPath& path) {
  if (path.flags & kFlagNoRectangle) return 0;
  if (path.flags & kFlagRectangleKnown) return (path.flags & kFlagIsRectangle) ? 1 : 0;
  const uint32_t* op = path.ops;
  const float* p = path.points;
  uint32_t n = path.count;
  bool rect = false;
  auto X = [&](uint32_t i) { return p[2 * i]; };
  auto Y = [&](uint32_t i) { return p[2 * i + 1]; };
  auto aligned = [&](uint32_t i, uint32_t j) { return X(i) == X(j) || Y(i) == Y(j); };
  auto same = [&](uint32_t i, uint32_t j) { return X(i) == X(j) && Y(i) == Y(j); };
  if (n == 1) {
    rect = op[0] == kOpMove;
  } else if (n > 1) {
    // A closing op and a last line back to the start add no corner. Move (0,0), lines to (4,0),
    // (4,3), (0,3) and (0,0), then a close shrink from 6 entries to 4; corners 1 and 3 differ in
    // both x and y, so it is a rectangle.
    if (op[n - 1] == kOpClose) --n;
    if (n > 1 && op[n - 1] == kOpLine && same(n - 1, 0)) --n;
    if (n == 4) {
      rect = op[0] == kOpMove && op[1] == kOpLine && op[2] == kOpLine && op[3] == kOpLine && aligned(0, 1) &&
             aligned(1, 2) && aligned(2, 3) && aligned(3, 0) && X(1) != X(3) && Y(1) != Y(3);
    } else if (n == 3) {
      rect = op[0] == kOpMove && op[1] == kOpLine && op[2] == kOpLine && (same(1, 0) || same(2, 0)) &&
             aligned(1, 2);
    } else if (n == 2) {
      rect = op[0] == kOpMove && op[1] == kOpLine && aligned(0, 1);
    }
  }
  path.flags |= kFlagRectangleKnown | (rect ? static_cast<uint32_t>(kFlagIsRectangle) : 0u);
  return rect ? 1 : 0;
}

// Grows the box by the farthest any cap or join can reach from the line. Width 4 with miter limit
// 10 gives 10 * 2 = 20 on each side. A matrix enlarges this by its greatest stretch, which covers
// every direction.
void TessPath::ApproxStrokeBounds(const TessStrokeStyle& s, float (&b)[4], const TessMatrix& m) {
  float factor = s.startCap == TessStrokeStyle::kSquare ? 1.414f : 1.0f;
  if (s.lineJoin == TessStrokeStyle::kMiter) factor = std::max(factor, s.miterLimit);
  const float half = s.lineWidth > 0 ? s.lineWidth * 0.5f : 0.005f;
  float reach = factor * half;
  if (m.type != 0) reach *= TessMatrix::GetMaxScale(m);
  b[0] -= reach;
  b[1] -= reach;
  b[2] += reach;
  b[3] += reach;
}

namespace {

// A dist of 0 means that no direction was found, and x and y then hold just a placeholder.
struct Dir {
  float x = 1, y = 0, dist = 0;
};

// The direction from vertex i to the first point of its subpath [s, e] that differs from it,
// forwards or backwards, wrapping through a closed subpath.
Dir EndDirection(const uint32_t* ops, const float* p, uint32_t s, uint32_t e, uint32_t i, bool forward) {
  const bool closed = ops[e] == TessPath::kOpClose;
  const float vx = p[2 * i], vy = p[2 * i + 1];
  float dx = 0, dy = 0;
  int64_t j = i;
  bool found = false;
  // The step count bounds the walk. Points closer than 2^-21 on both axes are passed over, as
  // their direction would be mostly rounding noise; coming back to i means the whole subpath sits
  // on one spot.
  for (uint32_t steps = 0; steps <= e - s + 1; ++steps) {
    if (forward) {
      if (j == e) {
        if (!closed) break;
        j = s;
      } else {
        ++j;
      }
    } else {
      if (j == s) {
        if (!closed) break;
        j = e;
      } else {
        --j;
      }
    }
    if (j == i) return Dir{1, 0, 0};
    dx = p[2 * j] - vx;
    dy = p[2 * j + 1] - vy;
    if (std::fabs(dx) >= kEps21 || std::fabs(dy) >= kEps21) {
      found = true;
      break;
    }
  }
  if (!found && dx == 0 && dy == 0) return Dir{1, 0, 0};
  // A difference this small on one axis is treated as none, giving an exact axis-parallel unit
  // vector.
  if (std::fabs(dx) <= kEps23) return Dir{0, dy >= 0 ? 1.0f : -1.0f, std::fabs(dy)};
  if (std::fabs(dy) <= kEps23) return Dir{dx >= 0 ? 1.0f : -1.0f, 0, std::fabs(dx)};
  const float len = std::sqrt(dx * dx + dy * dy);
  return Dir{dx / len, dy / len, len};
}

}  // namespace

// Widens the box by what each join and cap really covers, one subpath at a time. On entry b holds
// the bounds of the bare outline; it is grown by half the width plus 1 first, and the steps below
// only push it further out.
void TessPath::ExactStrokeBounds(const TessStrokeStyle& s, float (&b)[4], uint32_t n, const uint32_t* ops,
                                 const float* p) {
  const float h = s.lineWidth / 2;
  b[0] -= h + 1;
  b[1] -= h + 1;
  b[2] += h + 1;
  b[3] += h + 1;
  uint32_t join = s.lineJoin;
  const float limit = s.miterLimit;
  // A miter limited to 1 has no tip to speak of, so it takes the simpler path of the other joins.
  if (join == TessStrokeStyle::kMiter && limit == 1) join = TessStrokeStyle::kBevel;
  if (join == TessStrokeStyle::kBevel && h < 1.5f) join = TessStrokeStyle::kRoundJoin;

  for (uint32_t sBegin = 0; sBegin < n;) {
    uint32_t sEnd = sBegin;
    while (sEnd + 1 < n && ops[sEnd + 1] != kOpMove) ++sEnd;
    // Joins.
    for (uint32_t at = sBegin; at <= sEnd; ++at) {
      uint32_t i = at;
      bool vertex;
      if (ops[at] == kOpClose) {
        vertex = true;
      } else if (ops[at] == kOpLine || (ops[at] == kOpCubic && at + 2 <= sEnd)) {
        // Skips the two control points of a cubic, leaving i on its end point. That end, like a
        // line's, is a join only if the subpath goes on after it.
        if (ops[at] == kOpCubic) i = at += 2;
        vertex = i + 1 < n && ops[i + 1] != kOpMove;
      } else {
        vertex = false;
      }
      if (!vertex) continue;
      const float vx = p[2 * i], vy = p[2 * i + 1];
      if (join != TessStrokeStyle::kMiter) {
        ExtendBox(b, vx, vy, h);
        continue;
      }
      // Both directions point away from the vertex, so t is the cosine of the angle between the
      // two edges and sinHalf the sine of half of it.
      const Dir u = EndDirection(ops, p, sBegin, sEnd, i, true);
      const Dir v = EndDirection(ops, p, sBegin, sEnd, i, false);
      if (u.dist == 0 || v.dist == 0) continue;
      const float t = u.x * v.x + u.y * v.y;
      const float cross = u.x * v.y - u.y * v.x;
      const float tc = std::min(t, 1.0f);
      const float sinHalf = std::sqrt((1 - tc) / 2);
      // No miter tip here: the edges run nearly straight on, fold back, or meet too sharply for
      // the limit. The corners of both edges' outlines suffice. A sinHalf of zero also ends up
      // here, which keeps the division below from failing.
      if (t < -1 || tc <= -0.9999995f || sinHalf * limit < 0.9999995f || std::fabs(cross) <= kEps21) {
        Extend(b, vx + h * u.y, vy - h * u.x);
        Extend(b, vx - h * u.y, vy + h * u.x);
        Extend(b, vx + h * v.y, vy - h * v.x);
        Extend(b, vx - h * v.y, vy + h * v.x);
      } else {
        const float sign = cross >= 0 ? 1.0f : -1.0f;
        const float cot = std::sqrt((1 + tc) / 2) / sinHalf;
        // The tip lies where the outer edges of both strokes cross. At (0,0) with edges along
        // (1,0) and (0,1) and h = 2, sign and cot are both 1 and the tip is (-2,-2).
        const float tipx = vx + sign * h * u.y - h * cot * u.x;
        const float tipy = vy - sign * h * u.x - h * cot * u.y;
        Extend(b, tipx, tipy);
        // An edge shorter than half the width cannot contain the join's inner side, so the point
        // opposite the tip is added too.
        if (u.dist < h || v.dist < h) Extend(b, 2 * vx - tipx, 2 * vy - tipy);
      }
    }
    // Sharp corners at cubic control points that sit almost on their end points.
    if (join == TessStrokeStyle::kMiter) {
      for (uint32_t i = sBegin; i + 2 <= sEnd; ++i) {
        if (ops[i] != kOpCubic || ops[i + 1] != kOpCubic || ops[i + 2] != kOpCubic || i == 0) continue;
        const float* p0 = p + 2 * (i - 1);
        const float* c1 = p + 2 * i;
        const float* c2 = p + 2 * (i + 1);
        const float* p3 = p + 2 * (i + 2);
        auto corner = [&](const float* c, const float* end, const float* onward) {
          const float diff = std::max(std::fabs(c[0] - end[0]), std::fabs(c[1] - end[1]));
          // A control point within 0.1 of its end, but not on it, makes the curve turn so fast
          // there that it acts like a join with a miter of its own.
          if (!(diff < 0.1f && diff > kEps23)) return;
          float ax = end[0] - c[0], ay = end[1] - c[1], bx = onward[0] - c[0], by = onward[1] - c[1];
          const float la = std::sqrt(ax * ax + ay * ay), lb = std::sqrt(bx * bx + by * by);
          if (la == 0 || lb == 0) return;
          const float t = (ax * bx + ay * by) / (la * lb);
          if (t < -1 || t <= -0.9999995f) return;
          const float sin2 = (1 - std::min(t, 1.0f)) / 2;
          // For a right angle sin2 is 0.5; with h = 2 and limit 10 the box reaches min(1.3 * 2 /
          // 0.7071, 20), about 3.68. The test before it also rules out a zero sin2.
          if (sin2 * limit * limit > 0.9f) ExtendBox(b, c[0], c[1], std::min(1.3f * h / std::sqrt(sin2), limit * h));
        };
        corner(c1, p0, c2);
        corner(c2, p3, c1);
        i += 2;
      }
    }
    // Caps of an open subpath.
    if (ops[sEnd] != kOpClose) {
      const Dir ws = EndDirection(ops, p, sBegin, sEnd, sBegin, true);
      const Dir we = EndDirection(ops, p, sBegin, sEnd, sEnd, false);
      const bool dot = ws.dist == 0 && we.dist == 0;
      auto cap = [&](uint32_t i, const Dir& w, uint32_t capKind) {
        float ex = p[2 * i], ey = p[2 * i + 1];
        // Butt and round caps reach no farther than h from the end point, so one at least h inside
        // the box cannot widen it. A square cap's corners reach farther and are always added.
        if (capKind != TessStrokeStyle::kSquare && ex >= b[0] + h && ex <= b[2] - h && ey >= b[1] + h &&
            ey <= b[3] - h)
          return;
        if (capKind == TessStrokeStyle::kRound || dot) {
          ExtendBox(b, ex, ey, h);
          return;
        }
        if (capKind == TessStrokeStyle::kSquare) {
          // The direction points into the stroke, so subtracting moves the cap outwards. With the
          // end at (0,0), direction (1,0) and h = 2, the corners are (-2,-2) and (-2,2).
          ex -= h * w.x;
          ey -= h * w.y;
        }
        Extend(b, ex + h * w.y, ey - h * w.x);
        Extend(b, ex - h * w.y, ey + h * w.x);
      };
      cap(sBegin, ws, s.startCap);
      cap(sEnd, we, s.endCap);
    }
    sBegin = sEnd + 1;
  }
  // A last margin of 1 on each side, on top of the one added at the start.
  b[0] -= 1;
  b[1] -= 1;
  b[2] += 1;
  b[3] += 1;
}

}  // namespace gpu
