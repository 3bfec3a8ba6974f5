/*
 * Breaks a filled polygon into vertical runs of area, each bounded by one left and one right edge,
 * by sweeping a line towards larger y. MoveTo, LineTo and Close collect contours, Prepare cleans
 * them and links them into rings, and Decompose sweeps them; Fill runs the last steps and undoes
 * its output on failure. At each height the sweep adds edges at local minima, recomputes windings
 * and states, and Report hands strips from edge to edge through the client's callbacks. The active
 * edge list must stay in x order for all of this. Vertices, edges and strips live in the arena;
 * edges and strips are recycled through free lists.
 */
#include "velloria/gpu/ScanPolygon.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "velloria/gpu/ShapesTessellator.h"
#include "velloria/gpu/Tessellator.h"
#include "velloria/runtime/Error.h"

namespace gpu {

// ---- ScanArena ----

ScanArena::~ScanArena() {
  for (Block* list : {blocks_, full_}) {
    while (list) {
      Block* next = list->next;
      std::free(list);
      list = next;
    }
  }
}

void* ScanArena::Allocate(size_t n) {
  // Sizes are rounded up to a multiple of 8 (13 becomes 16), so later allocations in the block
  // stay aligned. The memory comes back uninitialised and no destructor is run on what is placed
  // in it.
  n = (n + 7) & ~size_t{7};
  Block* found = nullptr;
  for (Block** link = &blocks_; *link; link = &(*link)->next) {
    if ((*link)->size - (*link)->used >= n) {
      found = *link;
      if (link != &blocks_) {  // the block with room becomes the current one
        *link = found->next;
        found->next = blocks_;
        blocks_ = found;
      }
      break;
    }
  }
  if (!found) {
    // A request larger than the usual block size gets a block of exactly its own size.
    const size_t size = std::max(blockSize_, n);
    found = static_cast<Block*>(std::malloc(sizeof(Block) + size));
    if (!found) throw std::bad_alloc();
    found->size = size;
    found->used = 0;
    found->next = blocks_;
    blocks_ = found;
  }
  void* p = Data(found) + found->used;
  found->used += n;
  // A block with under 16 bytes left is retired, so that later searches don't have to step over
  // it.
  if (found->size - found->used < 16) {
    blocks_ = found->next;
    found->next = full_;
    full_ = found;
  }
  return p;
}

void ScanArena::Trim(size_t budget) {
  // Both lists are spliced into one, and everything allocated before becomes invalid, since kept
  // blocks start again at zero.
  Block* all = blocks_;
  if (all) {
    Block* tail = all;
    while (tail->next) tail = tail->next;
    tail->next = full_;
  } else {
    all = full_;
  }
  blocks_ = full_ = nullptr;
  size_t kept = 0;
  while (all) {
    Block* next = all->next;
    // Tested before adding, so the last block may overshoot: with a budget of 100 and blocks of 64
    // bytes, two are kept.
    if (kept < budget) {
      kept += all->size;
      all->used = 0;
      all->next = blocks_;
      blocks_ = all;
    } else {
      std::free(all);
    }
    all = next;
  }
}

size_t ScanArena::BlockBytes() const {
  size_t n = 0;
  for (const Block* list : {blocks_, full_}) {
    for (const Block* b = list; b; b = b->next) n += b->size;
  }
  return n;
}

// ---- ScanPolygon ----

namespace {

constexpr double kNoEvent = 3e38;
constexpr double kLargest = 1e9;  // device coordinates beyond this are refused

bool Less(const ScanEdge* a, const ScanEdge* b) {
  // Orders by x at the current sweep height, then by where the edge is heading, then by age, so
  // that no two edges tie. This holds only while the x of the edges compared belongs to one
  // height.
  if (a->x != b->x) return a->x < b->x;
  if (a->slope != b->slope) return a->slope < b->slope;
  return a->id < b->id;
}

}  // namespace

ScanPolygon::ScanPolygon(ScanArena* arena) : arena_(arena ? arena : new ScanArena()), ownArena_(arena == nullptr) {}

ScanPolygon::~ScanPolygon() {
  if (ownArena_) delete arena_;
}

ScanVertex* ScanPolygon::NewVertex(double x, double y) {
  // The mark is never taken back here: a vertex is still returned, so callers need no null test,
  // but further points are ignored and Decompose returns 0.
  if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > kLargest || std::fabs(y) > kLargest) bad_ = true;
  if (++vertexCount_ > kMaxVertices) bad_ = true;
  auto* v = new (arena_->Allocate(sizeof(ScanVertex))) ScanVertex();
  v->x = x;
  v->y = y;
  return v;
}

void ScanPolygon::MoveTo(double x, double y) {
  if (bad_) return;
  auto* c = new (arena_->Allocate(sizeof(ScanContour))) ScanContour();
  ScanVertex* v = NewVertex(x, y);
  v->contour = c;
  c->first = c->last = v;
  c->count = 1;
  if (tail_) tail_->next = c;
  else head_ = c;
  tail_ = c;
  ++contourCount_;
  open_ = true;
}

void ScanPolygon::LineTo(double x, double y) {
  if (bad_) return;
  if (!open_) {
    // After a close (or without a move) a new contour starts at the current point.
    if (tail_) MoveTo(tail_->first->x, tail_->first->y);
    else MoveTo(x, y);
  }
  ScanContour* c = tail_;
  ScanVertex* v = NewVertex(x, y);
  v->contour = c;
  v->prev = c->last;
  c->last->next = v;
  c->last = v;
  ++c->count;
}

void ScanPolygon::Close() {
  if (bad_ || !open_ || !tail_) return;
  ScanContour* c = tail_;
  // The closing point is added only if the contour doesn't already end where it began.
  if (c->last->x != c->first->x || c->last->y != c->first->y) LineTo(c->first->x, c->first->y);
  open_ = false;
}

void ScanPolygon::Prepare(int32_t, int32_t winding, double grid) {
  winding_ = winding == kEvenOdd ? kEvenOdd : kNonZero;
  open_ = false;
  contourCount_ = vertexCount_ = 0;
  minX_ = minY_ = 3e38;
  maxX_ = maxY_ = -3e38;
  ScanContour* prev = nullptr;
  for (ScanContour* c = head_; c; c = c->next) {
    // Stops at the last vertex rather than at null, because the contour may already be a ring.
    for (ScanVertex* v = c->first; v; v = v == c->last ? nullptr : v->next) {
      if (grid != 0) {
        // With a grid of 0.25, 1.3 becomes 1.25. Rounding comes before the search for repeated
        // points because it can make neighbours coincide.
        v->x = std::rint(v->x / grid) * grid;
        v->y = std::rint(v->y / grid) * grid;
      }
    }
    // Into a ring, without consecutive repeated points (also across the seam).
    c->last->next = c->first;
    c->first->prev = c->last;
    uint32_t count = c->count;
    ScanVertex* v = c->first;
    // One step per original vertex covers every pair, including last to first. A contour of equal
    // points shrinks to a single vertex, which Decompose skips.
    for (uint32_t guard = c->count; count > 1 && guard > 0; --guard) {
      ScanVertex* n = v->next;
      if (n->x == v->x && n->y == v->y) {
        v->next = n->next;
        n->next->prev = v;
        if (n == c->first) c->first = v;
        --count;
      } else {
        v = n;
      }
    }
    c->count = count;
    // The first vertex may have been dropped and replaced, so the last one is found again from the
    // ring.
    c->last = c->first->prev;
    c->flags = 0;
    if (count == 0) continue;
    if (prev) prev->next = c;
    else head_ = c;
    prev = c;
    ++contourCount_;
    vertexCount_ += count;
    ScanVertex* w = c->first;
    for (uint32_t i = 0; i < count; ++i, w = w->next) {
      minX_ = std::min(minX_, w->x), maxX_ = std::max(maxX_, w->x);
      minY_ = std::min(minY_, w->y), maxY_ = std::max(maxY_, w->y);
    }
  }
  if (prev) prev->next = nullptr;
  else head_ = nullptr;
  tail_ = prev;
}

ScanEdge* ScanPolygon::NewEdge(const ScanVertex* lower, const ScanVertex* upper, int32_t direction) {
  ScanEdge* e = freeEdges_;
  if (e) freeEdges_ = e->next;
  else e = static_cast<ScanEdge*>(arena_->Allocate(sizeof(ScanEdge)));
  new (e) ScanEdge();
  e->lower = lower;
  e->upper = upper;
  e->upperY = upper->y;
  // x per unit of y: from (0, 0) to (3, 6) it is 0.5. Continue supplies only pairs whose upper y
  // is greater, so this never divides by zero.
  e->slope = (upper->x - lower->x) / (upper->y - lower->y);
  e->direction = direction;
  // Even-odd toggles between 0 and 1, so the direction doesn't matter there; non-zero adds +1 or
  // -1.
  e->contribution = winding_ == kEvenOdd ? 1 : direction;
  e->x = lower->x;
  e->id = nextId_++;
  return e;
}

void ScanPolygon::FreeEdge(ScanEdge* e) {
  // A strip must not keep pointing to an edge that is about to be reused.
  if (ScanStrip* s = e->strip) {
    if (s->left == e) s->left = nullptr;
    if (s->right == e) s->right = nullptr;
  }
  e->next = freeEdges_;
  freeEdges_ = e;
}

ScanStrip* ScanPolygon::NewStrip() {
  ScanStrip* s = freeStrips_;
  if (s) {
    freeStrips_ = s->nextFree;
  } else {
    s = new (arena_->Allocate(sizeof(ScanStrip))) ScanStrip();
    // Linked once, when first created. Recycled strips remain on this list, which Decompose uses
    // to find strips left open.
    s->all = allStrips_;
    allStrips_ = s;
  }
  s->left = s->right = nullptr;
  s->nextFree = nullptr;
  s->handle = callbacks_->newStrip(client_);
  s->open = 1;
  return s;
}

void ScanPolygon::FreeStrip(ScanStrip* s) {
  s->open = 0;
  s->nextFree = freeStrips_;
  freeStrips_ = s;
}

void ScanPolygon::Insert(ScanEdge* e, ScanEdge* from) {
  // Starting from a nearby edge shortens the search; the search itself works in both directions.
  ScanEdge* at = from ? from : active_;
  if (!at) {
    e->prev = e->next = nullptr;
    active_ = e;
    return;
  }
  // Move to the first edge that does not order before e, or to the list's end.
  while (at->prev && Less(e, at)) at = at->prev;
  while (Less(at, e) && at->next) at = at->next;
  if (Less(at, e)) {  // after the last edge
    e->prev = at;
    e->next = nullptr;
    at->next = e;
    return;
  }
  e->next = at;
  e->prev = at->prev;
  if (at->prev) at->prev->next = e;
  else active_ = e;
  at->prev = e;
}

void ScanPolygon::Unlink(ScanEdge* e) {
  if (e->prev) e->prev->next = e->next;
  else active_ = e->next;
  if (e->next) e->next->prev = e->prev;
  e->prev = e->next = nullptr;
}

void ScanPolygon::Exchange(ScanEdge* a, ScanEdge* b) {
  // a immediately before b.
  ScanEdge* before = a->prev;
  ScanEdge* after = b->next;
  if (before) before->next = b;
  else active_ = b;
  b->prev = before;
  b->next = a;
  a->prev = b;
  a->next = after;
  if (after) after->prev = a;
}

void ScanPolygon::Recompute(ScanEdge* first, ScanEdge* last) {
  for (ScanEdge* e = first; e; e = e->next) {
    // Builds on the winding of the left neighbour, so that one must be up to date before the call.
    const int32_t left = e->prev ? e->prev->winding : 0;
    if (e->state == ScanEdge::kEnded) {
      // An ended edge passes the winding through, as if it were already gone.
      e->winding = left;
    } else if (winding_ == kEvenOdd) {
      e->winding = left ^ e->contribution;
      e->state = e->winding != 0 ? ScanEdge::kLeft : ScanEdge::kRight;
    } else {
      e->winding = left + e->contribution;
      // Contributions +1, +1, -1, -1 give windings 1, 2, 1, 0 and the states left, inside, inside,
      // right. A winding equal to the edge's own contribution means that the area to its left was
      // empty.
      e->state = e->winding == 0 ? ScanEdge::kRight
                 : e->winding == e->contribution ? ScanEdge::kLeft
                                                 : ScanEdge::kInside;
    }
    // Edges further right keep their winding: edges start and end in cancelling pairs or are
    // continued in the same direction, so the sum leaving the range doesn't change.
    if (e == last) break;
  }
}

void ScanPolygon::Leave(ScanEdge* e, ScanStrip* s, double y) {
  // The client gets the final point of the edge on its side before the link is cut, so the strip's
  // boundary reaches y.
  if (s->left == e) {
    callbacks_->addLeftPoint(client_, s->handle, e, y);
    s->left = nullptr;
  } else if (s->right == e) {
    callbacks_->addRightPoint(client_, s->handle, e, y);
    s->right = nullptr;
  }
  if (e->strip == s) e->strip = nullptr;
}

void ScanPolygon::Join(ScanEdge* e, ScanStrip* s, bool left, double y) {
  // An edge bounds at most one strip, and a strip side has at most one edge. A conflict is
  // unlinked so that the walk can go on, but it fails the whole decomposition.
  if (e->strip && e->strip != s) {
    ScanStrip* other = e->strip;
    if (other->left == e) other->left = nullptr;
    if (other->right == e) other->right = nullptr;
    broken_ = true;
  }
  ScanEdge*& side = left ? s->left : s->right;
  if (side && side != e) {
    side->strip = nullptr;
    broken_ = true;
  }
  side = e;
  e->strip = s;
  if (left) callbacks_->addLeftPoint(client_, s->handle, e, y);
  else callbacks_->addRightPoint(client_, s->handle, e, y);
}

void ScanPolygon::EndStrip(ScanStrip* s) {
  // Null and already ended strips are accepted, so a strip can't enter the free list twice.
  if (!s || !s->open) return;
  for (ScanEdge* e : {s->left, s->right}) {
    if (e && e->strip == s) e->strip = nullptr;
  }
  s->left = s->right = nullptr;
  callbacks_->endStrip(client_, s->handle);
  FreeStrip(s);
}

void ScanPolygon::EndOpenStrips(ScanStrip*& leftOpen, ScanStrip*& rightOpen) {
  EndStrip(leftOpen);
  EndStrip(rightOpen);
  leftOpen = rightOpen = nullptr;
}

// The strips of the range [first, last] at height y, from the edges' states.
bool ScanPolygon::Report(ScanEdge* first, ScanEdge* last, double y) {
  // leftOpen is a strip that has lost its left edge and rightOpen one that still needs a right
  // edge. The walk goes from left to right and lets the edges it meets take them over.
  ScanStrip* leftOpen = nullptr;
  ScanStrip* rightOpen = nullptr;
  bool past = false;
  for (ScanEdge* e = first;;) {
    ScanStrip* s = e->strip;
    ScanStrip* vacated = nullptr;
    switch (e->state) {
      case ScanEdge::kInside:
      case ScanEdge::kEnded:
        if (!s) break;
        if (s->left == e) {
          Leave(e, s, y);
          leftOpen = s;
        } else if (!rightOpen) {
          Leave(e, s, y);
          rightOpen = s;
        } else {
          Leave(e, s, y);
          if (leftOpen == s) leftOpen = nullptr;
          else broken_ = true;
          EndStrip(s);
        }
        break;
      case ScanEdge::kRight: {
        // The edge already closes its strip and no other strip is waiting, so the client needs no
        // new point.
        if (s && s->right == e && !rightOpen) break;
        if (s && s->left == e) {
          Leave(e, s, y);
          leftOpen = s;
        } else if (s) {
          Leave(e, s, y);
          // Two areas merge. Where B and C end between A and D, the strip of A waits for a right
          // edge and that of C and D for a left one; D leaves its own strip, which ends here, and
          // closes the strip of A.
          if (s == leftOpen) {
            EndStrip(s);
            leftOpen = nullptr;
          } else {
            vacated = s;
          }
        }
        if (rightOpen) {
          Join(e, rightOpen, false, y);
          rightOpen = vacated;
        } else {
          ScanEdge* p = e->prev;
          while (p && !(p->strip && p->strip->left == p)) p = p->prev;
          if (!p) {  // no strip to the left to close
            broken_ = true;
            EndOpenStrips(leftOpen, rightOpen);
            return false;
          }
          ScanStrip* q = p->strip;
          // A hole opens inside a strip: its first edge takes over the right side, and the former
          // right edge is freed to close the new strip that starts on the far side of the hole.
          if (q->right) Leave(q->right, q, y);
          Join(e, q, false, y);
        }
        break;
      }
      case ScanEdge::kLeft: {
        if (s && s->left == e) break;
        if (s) {
          Leave(e, s, y);
          if (s->left) {
            Leave(s->left, s, y);
            leftOpen = s;
          }
          vacated = s;
        }
        if (leftOpen) {
          Join(e, leftOpen, true, y);
          leftOpen = nullptr;
          if (vacated) rightOpen = vacated;
        } else {
          // The edge may sort just before the ended edge it continues, which then still holds the
          // strip and gives it up here.
          ScanEdge* n = e->next;
          while (n && !n->strip && n->state != ScanEdge::kRight) n = n->next;
          if (n && n->strip) {
            ScanStrip* q = n->strip;
            Leave(n, q, y);
            Join(e, q, true, y);
            if (vacated) rightOpen = vacated;
          } else {
            if (vacated) EndStrip(vacated);
            // At a plain minimum the left edge opens the strip and the right edge, next in the
            // walk, closes it through rightOpen.
            ScanStrip* q = NewStrip();
            Join(e, q, true, y);
            rightOpen = q;
          }
        }
        break;
      }
      default:
        broken_ = true;
        break;
    }
    // The strip has lost both sides, as at a local maximum where its two edges end together.
    if (leftOpen && leftOpen == rightOpen) {
      EndStrip(leftOpen);
      leftOpen = rightOpen = nullptr;
    }
    if (e == last) past = true;
    // The walk may run past the changed range, because an unchanged edge further right can be the
    // one that must take over an open strip.
    if (past && !leftOpen && !rightOpen) break;
    e = e->next;
    if (!e) {  // the walk ran off the list with strips still open
      broken_ = true;
      EndOpenStrips(leftOpen, rightOpen);
      return false;
    }
  }
  return !broken_;
}

const ScanVertex* ScanPolygon::Continue(const ScanVertex* from, int32_t direction, const ScanVertex** lower) const {
  const ScanVertex* low = from;
  for (uint32_t guard = from->contour ? from->contour->count : 0; guard > 0; --guard) {
    const ScanVertex* n = direction > 0 ? low->next : low->prev;
    // Level vertices are passed over, so horizontal segments never become edges. From (0, 5) by
    // way of (4, 5) to (6, 9), lower is (4, 5) and (6, 9) is returned; if the contour turns down
    // instead, the result is null.
    if (n->y != from->y) {
      *lower = low;
      return n->y > low->y ? n : nullptr;
    }
    low = n;
  }
  return nullptr;
}

int ScanPolygon::Decompose(int32_t, double, const ScanStripCallbacks& callbacks, void* client) {
  // Returns 1 on success, which includes having nothing to fill, and 0 on failure. Strips already
  // reported stay with the client then, so the caller has to discard them. The contours must have
  // been made into rings by Prepare.
  if (bad_) return 0;
  callbacks_ = &callbacks;
  client_ = client;
  broken_ = false;
  active_ = nullptr;

  // Local minima of every contour.
  std::vector<Minimum> minima;
  uint32_t order = 0;
  for (ScanContour* c = head_; c; c = c->next) {
    if (c->count < 2) continue;
    ScanVertex* start = c->first;
    ScanVertex* v = c->first->next;
    bool level = true;
    for (uint32_t i = 1; i < c->count; ++i, v = v->next) {
      if (v->y != start->y) level = false;
      // The walk starts at the lowest vertex, leftmost among equals, which is certain to be a
      // minimum.
      if (v->y < start->y || (v->y == start->y && v->x < start->x)) start = v;
    }
    c->flags |= ScanContour::kMinimaFound;
    if (level) {
      c->flags |= ScanContour::kHorizontal;  // no area: no strips
      continue;
    }
    minima.push_back({start, order++});
    ScanVertex* candidate = nullptr;
    for (v = start; v->next != start; v = v->next) {
      const double d = v->next->y - v->y;
      // A descent proposes a minimum, a level stretch carries it along and a rise confirms it. For
      // heights 0, 5, 2, 2, 6 the second 2 is recorded; Continue then looks both ways, so one
      // vertex of a flat bottom is enough.
      if (d < 0) {
        candidate = v->next;
      } else if (d == 0) {
        if (candidate == v) candidate = v->next;
      } else if (candidate) {
        minima.push_back({candidate, order++});
        candidate = nullptr;
      }
    }
    if (candidate && candidate != start->prev && candidate != start) minima.push_back({candidate, order++});
  }
  if (minima.empty()) return 1;
  std::sort(minima.begin(), minima.end(), [](const Minimum& a, const Minimum& b) {
    if (a.vertex->y != b.vertex->y) return a.vertex->y < b.vertex->y;
    if (a.vertex->x != b.vertex->x) return a.vertex->x < b.vertex->x;
    return a.order < b.order;
  });

  struct Crossing {
    ScanEdge* a;
    ScanEdge* b;
    double y, x;
  };
  std::vector<ScanEdge*> row, ending;
  std::vector<double> xs;
  std::vector<Crossing> crossings;
  uint64_t work = 0;
  size_t next = 0;
  double y = minima[0].vertex->y;
  bool ok = true;
  while (ok) {
    // Edges of the minima at this height.
    for (; next < minima.size() && minima[next].vertex->y == y; ++next) {
      const ScanVertex* m = minima[next].vertex;
      const ScanVertex* lowB = nullptr;
      const ScanVertex* lowF = nullptr;
      const ScanVertex* upB = Continue(m, -1, &lowB);
      const ScanVertex* upF = Continue(m, +1, &lowF);
      if (!upB || !upF) continue;
      // The ring is followed backwards for one edge and forwards for the other, so their
      // directions cancel above and to the right of the pair.
      ScanEdge* eb = NewEdge(lowB, upB, -1);
      ScanEdge* ef = NewEdge(lowF, upF, +1);
      ScanEdge* firstEdge = Less(eb, ef) ? eb : ef;
      ScanEdge* secondEdge = firstEdge == eb ? ef : eb;
      Insert(firstEdge, nullptr);
      Insert(secondEdge, firstEdge);
      firstEdge->pending = secondEdge->pending = 1;
    }
    // Report what changed at this height, then drop the edges that ended here.
    ScanEdge* lo = nullptr;
    ScanEdge* hi = nullptr;
    for (ScanEdge* e = active_; e; e = e->next) {
      if (!e->pending) continue;
      if (!lo) lo = e;
      hi = e;
    }
    if (lo) {
      // Edges between the changed ones are included, since their windings depend on what was
      // inserted to their left.
      Recompute(lo, hi);
      for (ScanEdge* e = lo;; e = e->next) {
        e->pending = 0;
        if (e == hi) break;
      }
      if (!Report(lo, hi, y)) ok = false;
    }
    // Ended edges stay in the list until Report has passed their strips on. The next pointer is
    // read first because freeing an edge overwrites it.
    for (ScanEdge* e = active_; e;) {
      ScanEdge* n = e->next;
      if (e->state == ScanEdge::kEnded) {
        if (e->strip) broken_ = true;  // an ended edge still bounding a strip
        Unlink(e);
        FreeEdge(e);
      }
      e = n;
    }
    if (!ok) break;

    // The next height is copied from a stored vertex and not calculated, so the equality tests
    // against it are exact.
    double h = next < minima.size() ? minima[next].vertex->y : kNoEvent;
    for (ScanEdge* e = active_; e; e = e->next) h = std::min(h, e->upperY);
    if (h >= kNoEvent) break;

    // The scanbeam [y, h]: crossings found as the exchanges that sort the edges by their x at h.
    row.clear();
    xs.clear();
    for (ScanEdge* e = active_; e; e = e->next) {
      row.push_back(e);
      // An edge that ends at h uses its vertex as stored, so edges that meet there compare equal
      // and rounding can't produce a crossing between them.
      xs.push_back(e->upperY == h ? e->upper->x : e->lower->x + e->slope * (h - e->lower->y));
      ++work;
    }
    crossings.clear();
    for (size_t i = 1; i < row.size(); ++i) {
      for (size_t j = i; j > 0 && xs[j] < xs[j - 1]; --j) {
        ScanEdge* a = row[j - 1];
        ScanEdge* b = row[j];
        double cy = y;
        if (a->slope != b->slope) {
          // Steps back from h by the overlap divided by the difference in slope: at h = 10 with x
          // 6 and 4 and slopes 1 and -1 this gives 10 - 2 / 2 = 9. The clamp keeps rounding errors
          // inside the beam.
          cy = h - (xs[j - 1] - xs[j]) / (a->slope - b->slope);
          cy = std::clamp(cy, y, h);
        }
        crossings.push_back({a, b, cy, cy == a->upperY ? a->upper->x : a->lower->x + a->slope * (cy - a->lower->y)});
        std::swap(row[j], row[j - 1]);
        std::swap(xs[j], xs[j - 1]);
        // One count runs over all beams and bounds the total effort; exceeding it fails the
        // polygon.
        if (++work > kMaxWork) break;
      }
      if (work > kMaxWork) break;
    }
    if (work > kMaxWork) {
      broken_ = true;
      break;
    }
    std::sort(crossings.begin(), crossings.end(), [](const Crossing& p, const Crossing& q) {
      if (p.y != q.y) return p.y < q.y;
      if (p.x != q.x) return p.x < q.x;
      if (p.a->id != q.a->id) return p.a->id < q.a->id;
      return p.b->id < q.b->id;
    });
    double at = y;
    for (size_t i = 0; i < crossings.size() && ok; ++i) {
      if (crossings[i].a->next != crossings[i].b) {
        // Exchanges must meet neighbours: take the next one that does.
        size_t j = i + 1;
        while (j < crossings.size() && crossings[j].a->next != crossings[j].b) ++j;
        if (j == crossings.size()) {
          broken_ = true;
          ok = false;
          break;
        }
        std::swap(crossings[i], crossings[j]);
      }
      Crossing& c = crossings[i];
      // Taking a crossing out of turn can bring up a smaller height later, and the heights passed
      // to the client must not go back.
      at = std::max(at, c.y);
      Exchange(c.a, c.b);
      Recompute(c.b, c.a);
      if (!Report(c.b, c.a, at)) ok = false;
    }
    if (!ok) break;
    // The list now has the order of row. Moving each x to h keeps Less valid for the insertions
    // that follow.
    for (size_t i = 0; i < row.size(); ++i) row[i]->x = xs[i];

    // Up to h: edges that end there, and their continuations.
    y = h;
    // Collected first, because inserting continuations changes the list being walked.
    ending.clear();
    for (ScanEdge* e = active_; e; e = e->next) {
      if (e->upperY == h) ending.push_back(e);
    }
    for (ScanEdge* e : ending) {
      e->state = ScanEdge::kEnded;
      e->pending = 1;
      e->x = e->upper->x;
      const ScanVertex* low = nullptr;
      // At a local maximum there is no continuation and the edge just ends. Otherwise the new edge
      // keeps the direction, and Report moves the strip over to it in the next round.
      if (const ScanVertex* up = Continue(e->upper, e->direction, &low)) {
        ScanEdge* n = NewEdge(low, up, e->direction);
        Insert(n, e);
        n->pending = 1;
      }
    }
  }
  // Strips still open mean the edge states did not settle them.
  for (ScanStrip* s = allStrips_; s; s = s->all) {
    if (s->open) {
      broken_ = true;
      // The client's strip is ended even on failure, so no handle is left unfinished.
      EndStrip(s);
    }
  }
  for (ScanEdge* e = active_; e;) {
    ScanEdge* n = e->next;
    FreeEdge(e);
    e = n;
  }
  active_ = nullptr;
  callbacks_ = nullptr;
  return broken_ ? 0 : 1;
}

int ScanPolygon::Fill(Tessellator& output, int32_t winding) {
  Close();
  // Taken before the first strip, so that each failure below can remove the partial output.
  const TessOutputMark start = output.Mark();
  try {
    Prepare(1, winding, kGrid);
    ShapesTessellator shapes(output);
    TessOptions options;
    options.kindFlags = ShapesTessellator::kNoSpreadFlag;
    if (shapes.Decompose(*this, options) == 1) return 1;
  } catch (const std::bad_alloc&) {
    output.RewindTo(start);
    // Running out of memory becomes an engine error, while other exceptions pass on unchanged;
    // both happen after the rewind.
    velloria::ThrowRuntimeError(0);
  } catch (...) {
    output.RewindTo(start);
    throw;
  }
  // A polygon that can't be decomposed returns 0 with the output as it was at the mark.
  output.RewindTo(start);
  return 0;
}

}  // namespace gpu
