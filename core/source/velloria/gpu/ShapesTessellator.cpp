/*
 * Turns a path's fill into triangles by way of y-monotone strips. FillPath feeds the transformed,
 * flattened outline to a ScanPolygon, and Decompose runs that polygon with kCallbacks, which hand
 * each strip's left and right points back to this object. When a strip ends, its two chains are
 * moved outwards if spreading is on, cut into triangles and emptied for reuse. Spreading writes
 * new vertices, so those written while the chains were collected are rewound; saved_ and
 * saveDepth_ carry that mark from strip to strip. Decompose has to set options_, spread_ and the
 * mark before the first callback arrives.
 */
#include "velloria/gpu/ShapesTessellator.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "velloria/gpu/qgrsource/beztessellator/includes/BezierHelper.h"
#include "velloria/runtime/Error.h"

namespace gpu {

namespace {

constexpr float kLargest = 3.4028235e38f;
constexpr float kCoincide = 1.1920929e-7f;  // 2^-23
constexpr float kDiagonal = 0.7071f;

// Mode tables of the chain spread, by the class of the edge before and after a point.
constexpr uint8_t kLeftModes[5][5] = {
    {12, 7, 7, 11, 11}, {7, 7, 7, 11, 11}, {7, 7, 11, 11, 6}, {7, 11, 11, 6, 6}, {11, 11, 6, 6, 13}};
// The mirror image of the left table: 7 becomes 9, 11 becomes 10 and 6 becomes 8, so the sideways
// part of each move changes sign, while 12 and 13 are purely vertical and stay. A change to one
// table needs the matching change in the other.
constexpr uint8_t kRightModes[5][5] = {
    {12, 9, 9, 10, 10}, {9, 9, 9, 10, 10}, {9, 9, 10, 10, 8}, {9, 10, 10, 8, 8}, {10, 10, 8, 8, 13}};

// Direction class of a rising edge (1 to 5, from rightwards through upwards to leftwards);
// mirrored for the right chain.
int Class(float dx, float dy, bool left) {
  int c;
  if (dx == 0) {
    c = 3;
  } else if (dy == 0) {
    c = dx > 0 ? 1 : 5;
  } else {
    // The limits are the tangents of 22.5 and 67.5 degrees, so each class covers a sector around
    // one of the eight compass directions. An edge with dx 1 and dy 0.2 has ratio 0.2 and class 1;
    // with dx -1 and dy 1 it has ratio 1, is not rising, and gets class 4.
    const float r = std::fabs(dy / dx);
    const bool rising = dx * dy > 0;
    c = r < 0.4142f ? (rising ? 1 : 5) : r < 2.4142f ? (rising ? 2 : 4) : 3;
  }
  return left ? c : 6 - c;
}

// The sum of the left normals of b - a and c - b, normalised (b - a's direction when it vanishes).
void Bisector(const TessShapesPoint& a, const TessShapesPoint& b, const TessShapesPoint& c, float& nx, float& ny) {
  const float ux = b.x - a.x, uy = b.y - a.y, wx = c.x - b.x, wy = c.y - b.y;
  const float lu = std::sqrt(ux * ux + uy * uy), lw = std::sqrt(wx * wx + wy * wy);
  // A zero-length edge contributes a zero normal instead of a division by zero, so the other edge
  // alone then decides the direction.
  float sx = lu > 0 ? -uy / lu : -uy, sy = lu > 0 ? ux / lu : ux;
  sx += lw > 0 ? -wy / lw : -wy;
  sy += lw > 0 ? wx / lw : wx;
  const float ls = std::sqrt(sx * sx + sy * sy);
  if (ls > 0) {
    nx = sx / ls, ny = sy / ls;
  } else if (lu > 0) {
    // The normals cancel when the path doubles back on itself; the point then moves on along the
    // incoming edge, past the tip.
    nx = ux / lu, ny = uy / lu;
  } else {
    nx = ny = 0;
  }
}

// Whether b lies on the horizontal run of contour vertices through a.
bool LevelLinked(const ScanVertex* a, const ScanVertex* b) {
  if (!a || !b) return false;
  if (a == b) return true;
  // The vertex count bounds the walk in each direction, and a missing contour leaves only the a ==
  // b case. The walk also stops at the first vertex off a's height or on coming round to a again.
  const uint32_t count = a->contour ? a->contour->count : 0;
  for (int dir : {1, -1}) {
    const ScanVertex* v = a;
    for (uint32_t i = 0; i < count; ++i) {
      v = dir > 0 ? v->next : v->prev;
      if (v->y != a->y || v == a) break;
      if (v == b) return true;
    }
  }
  return false;
}

bool SamePoint(const TessShapesPoint& a, const TessShapesPoint& b) { return a.x == b.x && a.y == b.y; }

}  // namespace

// The client pointer is the this that Decompose passes, and the strip pointer is whatever NewStrip
// returned, so the casts must stay in step with both.
const ScanStripCallbacks ShapesTessellator::kCallbacks = {
    [](void* client) -> void* { return static_cast<ShapesTessellator*>(client)->NewStrip(); },
    [](void* client, void* strip, const ScanEdge* edge, double y) {
      static_cast<ShapesTessellator*>(client)->AddLeftPoint(static_cast<ShapesStrip*>(strip), edge, y);
    },
    [](void* client, void* strip, const ScanEdge* edge, double y) {
      static_cast<ShapesTessellator*>(client)->AddRightPoint(static_cast<ShapesStrip*>(strip), edge, y);
    },
    [](void* client, void* strip) { static_cast<ShapesTessellator*>(client)->EndStrip(static_cast<ShapesStrip*>(strip)); },
};

// Only a reference is kept, so the output must outlive this object.
ShapesTessellator::ShapesTessellator(Tessellator& output) : output_(output) {}

ShapesTessellator::~ShapesTessellator() = default;

// In output mode 1 each vertex also carries the attribute word from options_, which Decompose
// stores before any strip callback can write a vertex.
uint32_t ShapesTessellator::WriteVertex(float x, float y) {
  if (output_.mode() == 1) return output_.AddVertexWithWord(x, y, options_.attributeWord);
  return output_.AddVertex(x, y);
}

// Takes a strip from the free list or makes a new one. strips_ owns every strip; the free list
// only links those not in use, whose chains FinishStrip has already emptied but which keep their
// capacity.
ShapesStrip* ShapesTessellator::NewStrip() {
  ShapesStrip* s = free_;
  if (s) {
    free_ = s->nextFree;
  } else {
    strips_.push_back(std::make_unique<ShapesStrip>());
    s = strips_.back().get();
  }
  s->nextFree = nullptr;
  if (hint_ != 0) {
    s->left.reserve(hint_ + 1);
    s->right.reserve(hint_ + 1);
  }
  return s;
}

void ShapesTessellator::AddPoint(std::vector<TessShapesPoint>& chain, std::vector<TessShapesTag>& tags,
                                 const ScanEdge* edge, double y) {
  // Down to the 1/32 grid.
  const float x = static_cast<float>(std::floor(edge->XAt(y) * 32) * 0.03125);
  // Both coordinates round towards minus infinity, so 1.05 becomes 33 / 32 = 1.03125. Points of
  // different edges that fall in the same grid cell thereby become exactly equal, which the
  // equality tests below and in the seam checks rely on.
  const float fy = static_cast<float>(std::floor(y * 32) * 0.03125);
  const TessShapesPoint p{x, fy, WriteVertex(x, fy)};
  const TessShapesTag tag{edge->lower, edge->upper};
  if (!chain.empty() && chain.back().y == fy) {
    if (chain.back().x == x) return;
    const size_t n = chain.size();
    // A horizontal run keeps at most its first and latest point: x = 1, 3, 5 at one height leaves
    // 1 and 5. If the run comes back to its first x, the second point goes too. The tags change
    // along with the chain, because SpreadChain reads both with the same index.
    if (n >= 2 && chain[n - 2].y == fy) {
      if (chain[n - 2].x == x) {
        chain.pop_back();
        tags.pop_back();
      } else {
        chain.back() = p;
        tags.back() = tag;
      }
      return;
    }
  }
  chain.push_back(p);
  tags.push_back(tag);
}

void ShapesTessellator::AddLeftPoint(ShapesStrip* strip, const ScanEdge* edge, double y) {
  AddPoint(strip->left, strip->leftTags, edge, y);
}

void ShapesTessellator::AddRightPoint(ShapesStrip* strip, const ScanEdge* edge, double y) {
  AddPoint(strip->right, strip->rightTags, edge, y);
}

// The strip joins the free list only after its chains have been used, since NewStrip may hand it
// out again straight away.
void ShapesTessellator::EndStrip(ShapesStrip* strip) {
  FinishStrip(strip);
  strip->nextFree = free_;
  free_ = strip;
}

void ShapesTessellator::FinishStrip(ShapesStrip* strip) {
  auto& l = strip->left;
  auto& r = strip->right;
  // Each chain needs two points and some height to enclose an area; this also guarantees the
  // second and next-to-last points that SpreadStrip reads. Spreading comes first because it
  // replaces the chain points along with their vertex indices.
  if (l.size() >= 2 && r.size() >= 2 && l.front().y != l.back().y && r.front().y != r.back().y) {
    if (spread_) SpreadStrip(strip);
    TriangulateStrip(l, r);
  }
  l.clear();
  r.clear();
  strip->leftTags.clear();
  strip->rightTags.clear();
}

void ShapesTessellator::SpreadStrip(ShapesStrip* strip) {
  // The vertices written for chain points since the last spread strip were placeholders.
  if (saveDepth_ > 0) {
    --saveDepth_;
    // Strips still open lose their placeholder vertices here as well. That works because spreading
    // reads only x and y from a chain point and writes a fresh vertex for it, so no triangle ends
    // up with a placeholder's index.
    output_.RewindVerticesTo(saved_);
  }
  auto& l = strip->left;
  auto& r = strip->right;
  auto near = [](const TessShapesPoint& a, const TessShapesPoint& b) {
    return std::fabs(a.x - b.x) <= kCoincide && std::fabs(a.y - b.y) <= kCoincide;
  };
  const bool firstMeet = near(l.front(), r.front());
  const bool lastMeet = near(l.back(), r.back());
  // A bottom or top is the fill's own boundary when it is a point or a horizontal run of the
  // contour; otherwise another strip of the fill lies beyond it.
  auto onRun = [](const TessShapesPoint& p, const ScanVertex* v) { return v && static_cast<float>(v->y) == p.y; };
  const bool bottomSeam = !firstMeet && !(onRun(l.front(), strip->leftTags.front().lower) &&
                                          onRun(r.front(), strip->rightTags.front().lower) &&
                                          LevelLinked(strip->leftTags.front().lower, strip->rightTags.front().lower));
  const bool topSeam = !lastMeet && !(onRun(l.back(), strip->leftTags.back().upper) &&
                                      onRun(r.back(), strip->rightTags.back().upper) &&
                                      LevelLinked(strip->leftTags.back().upper, strip->rightTags.back().upper));
  // The neighbour beyond a chain's end is taken from the other chain, as if walking round the
  // strip's outline. When the chains meet in a point, the other chain's end is that same point, so
  // the one after it is used.
  const TessShapesPoint leftBefore = firstMeet ? r[1] : r.front();
  const TessShapesPoint rightBefore = firstMeet ? l[1] : l.front();
  const TessShapesPoint leftAfter = lastMeet ? r[r.size() - 2] : r.back();
  const TessShapesPoint rightAfter = lastMeet ? l[l.size() - 2] : l.back();
  // Both chains are built in strip->spare. Ending the left chain swaps its old storage into spare,
  // which the right chain then clears and fills.
  CFilterSink<TessShapesPoint, ShapesTessellator> sink(*this, strip->spare);
  SpreadChain(strip, true, leftBefore, leftAfter, bottomSeam, topSeam, sink);
  SpreadChain(strip, false, rightBefore, rightAfter, bottomSeam, topSeam, sink);
  strip->spare.clear();
  // The mark is taken after the spread vertices and before TriangulateStrip adds its indices, so
  // the next rewind keeps the vertices those indices refer to.
  saved_ = output_.Mark();
  ++saveDepth_;
}

void ShapesTessellator::SpreadChain(ShapesStrip* strip, bool left, const TessShapesPoint& before,
                                    const TessShapesPoint& after, bool bottomSeam, bool topSeam,
                                    ISink<TessShapesPoint>& sink) {
  std::vector<TessShapesPoint>& chain = left ? strip->left : strip->right;
  const std::vector<TessShapesTag>& tags = left ? strip->leftTags : strip->rightTags;
  const std::vector<TessShapesPoint> p = chain;  // the chain is replaced by its spread points
  const size_t n = p.size();
  const float d = kSpread, s = left ? 1.0f : -1.0f;
  // A horizontal step between points of unrelated edges is a seam between strips.
  auto seamAfter = [&](size_t i) {
    if (p[i].y != p[i + 1].y) return false;
    const TessShapesTag& a = tags[i];
    const TessShapesTag& b = tags[i + 1];
    // Two points of the same contour segment, or of segments joined by a horizontal run of the
    // contour, lie on the fill's own boundary, so the step between them is no seam.
    if (a.lower == b.lower && a.upper == b.upper) return false;
    return !(LevelLinked(a.upper, b.lower) || LevelLinked(b.upper, a.lower));
  };
  left ? sink.BeginLeft(static_cast<uint32_t>(n)) : sink.BeginRight(static_cast<uint32_t>(n));

  float lastX = std::nanf(""), lastY = p[0].y - 1;
  uint32_t emitted = 0;
  auto accept = [&](float x, float y) {
    if (sink.Accepts(x, y)) lastX = x, lastY = y;
  };
  float nx, ny;
  {
    float x, y;
    // At a seam the end moves straight sideways by 0.45. Otherwise it follows the corner: with
    // left points (0,0) and (0,4) and the right chain starting at (4,0), the bisector is (-0.7071,
    // -0.7071) and the corner goes to about (-0.318, -0.318).
    if (bottomSeam || seamAfter(0)) {
      x = p[0].x - s * d, y = p[0].y;
    } else {
      Bisector(before, p[0], p[1], nx, ny);
      x = p[0].x + s * d * nx, y = p[0].y + s * d * ny;
    }
    sink.AddFirstPoint(x, y);
    ++emitted;
    accept(x, y);
  }
  int cls = Class(p[1].x - p[0].x, p[1].y - p[0].y, left);
  const auto& modes = left ? kLeftModes : kRightModes;
  for (size_t i = 1; i + 1 < n; ++i) {
    const int c = Class(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y, left);
    // The class pair picks the move. A vertical edge before and after is class 3 twice, giving
    // mode 11 on the left chain (x less 0.45) and mode 10 on the right (x plus 0.45).
    const int mode = modes[cls - 1][c - 1];
    cls = c;
    float x = p[i].x, y = p[i].y;
    if (seamAfter(i - 1) || seamAfter(i)) {
      // Along a seam the chain keeps its level step: no nudge, no merging into one pixel cell.
      x -= s * d;
      // A point that would sink below the last one, or repeat it, is dropped; one at the same
      // height with another x stays, as it forms the level step.
      if (y < lastY || (y == lastY && x == lastX)) continue;
      sink.AddPoint(x, y);
      ++emitted;
      accept(x, y);
      continue;
    } else {
      // Scaled by the diagonal factor, a diagonal move is 0.318 along each axis and so is as long
      // as a straight one.
      const float k = d * kDiagonal;
      switch (mode) {
        case 6: x -= k, y -= k; break;
        case 7: x -= k, y += k; break;
        case 8: x += k, y -= k; break;
        case 9: x += k, y += k; break;
        case 10: x += d; break;
        case 11: x -= d; break;
        case 12: y += d; break;
        default: y -= d; break;
      }
      // Do not rise past where the chain turns back outwards above.
      if (y > p[i + 1].y) {
        float prevX = p[i].x;
        size_t j = i + 1;
        bool inward = true;
        // Walks up the points that still run inwards and lie no higher than y. If the first one to
        // turn outwards is below y, y is held to halfway between it and this point: from 2 raised
        // to 2.45, with an outward turn at 2.1, it becomes 2.05.
        for (; j < n; ++j) {
          inward = left ? p[j].x > prevX : p[j].x < prevX;
          if (!(inward && p[j].y <= y)) break;
          prevX = p[j].x;
        }
        if (j < n && !inward && y > p[j].y) y = std::min(y, (p[i].y + p[j].y) / 2);
      }
      // The eight directions of the modes can point into the fill at a sharp corner; the point
      // must stay outside both of its edges, else it moves along the corner's bisector.
      auto outside = [&](const TessShapesPoint& a, const TessShapesPoint& b) {
        const float ux = b.x - a.x, uy = b.y - a.y;
        // The offset's dot product with the edge's left normal, negated for the right chain, whose
        // outer side is the other one. Zero, exactly on the edge, counts as outside.
        return s * (-uy * (x - p[i].x) + ux * (y - p[i].y)) >= 0;
      };
      if (!outside(p[i - 1], p[i]) || !outside(p[i], p[i + 1])) {
        Bisector(p[i - 1], p[i], p[i + 1], nx, ny);
        x = p[i].x + s * d * nx, y = p[i].y + s * d * ny;
      }
    }
    // Away from seams the chain has to keep rising for TriangulateStrip. A point that does not
    // rise is dropped if it has the same x, or else lifted just above the last one.
    if (!(y > lastY)) {
      if (x == lastX) continue;
      y = lastY + 0.0001f;
    }
    // Points falling in the same pixel cell merge into one with the outermost x and the newer y:
    // on the left chain (3.2, 5.1) and (3.6, 5.7) become (3.2, 5.7). The first point is exempt, as
    // it forms the strip's corner.
    if (emitted >= 2 && std::floor(x) == std::floor(lastX) && std::floor(y) == std::floor(lastY)) {
      x = left ? std::min(x, lastX) : std::max(x, lastX);
      sink.ReplaceLast(x, y);
    } else {
      sink.AddPoint(x, y);
      ++emitted;
    }
    accept(x, y);
  }
  {
    float x, y;
    bool level = false;
    if (topSeam || seamAfter(n - 2)) {
      x = p[n - 1].x - s * d, y = p[n - 1].y;
      level = y == lastY;
    } else {
      Bisector(p[n - 2], p[n - 1], after, nx, ny);
      x = p[n - 1].x + s * d * nx, y = p[n - 1].y + s * d * ny;
    }
    bool emit = true;
    // A top seam already at the last height may stay level, so only an exact repeat is dropped;
    // lifting it would break the shared edge with the strip above.
    if (level) {
      emit = x != lastX;
    } else if (!(y > lastY)) {
      if (x == lastX) emit = false;
      else y = lastY + 0.0001f;
    }
    if (emit) {
      sink.AddPoint(x, y);
      accept(x, y);
    }
  }
  left ? sink.EndLeft(chain) : sink.EndRight(chain);
}

float ShapesTessellator::Slope(const TessShapesPoint& from, const TessShapesPoint& to) const {
  const float dy = to.y - from.y;
  // A horizontal step gets a huge but finite slope, which orders correctly against the others and
  // still compares equal to itself.
  if (dy == 0) return to.x > from.x ? kLargest : -kLargest;
  return (to.x - from.x) / dy;
}

// Drops triangles with two equal corners or with all three at one height, so callers may pass
// degenerate cases without testing for them.
void ShapesTessellator::Emit(const TessShapesPoint& a, const TessShapesPoint& b, const TessShapesPoint& c) {
  if (SamePoint(a, b) || SamePoint(b, c) || SamePoint(a, c)) return;
  if (a.y == b.y && b.y == c.y) return;
  output_.AddIndex(a.index);
  output_.AddIndex(b.index);
  output_.AddIndex(c.index);
}

void ShapesTessellator::TriangulateStrip(const std::vector<TessShapesPoint>& l, const std::vector<TessShapesPoint>& r) {
  const size_t nl = l.size(), nr = r.size();
  if (nl == 0 || nr == 0) return;
  const size_t most = std::max(nl, nr) + 2;
  if (stack_.capacity() < most) stack_.reserve(most), slopes_.reserve(most);
  const TessShapesPoint* lb = &l[0];
  const TessShapesPoint* rb = &r[0];
  size_t ln = 1, rn = 1;
  // Fans the stack into p, the next point of the other chain.
  auto fanIn = [&](const TessShapesPoint* p) {
    // If the top of the stack is p itself, it goes first; the rest then forms one triangle with p
    // for each neighbouring pair.
    if (stack_.size() > 1 && SamePoint(*stack_.back(), *p)) {
      stack_.pop_back();
      slopes_.pop_back();
    }
    while (stack_.size() > 1) {
      const TessShapesPoint* top = stack_.back();
      stack_.pop_back();
      slopes_.pop_back();
      Emit(*top, *stack_.back(), *p);
    }
    stack_.clear();
    slopes_.clear();
  };
  // Adds p to the reflex chain on the stack; `leftRule` pops on a rising slope, the right rule on
  // a falling one.
  auto add = [&](const TessShapesPoint* p, bool leftRule) {
    // slopes_ holds one entry fewer than stack_, the slope of each step between neighbours, so
    // both are pushed and popped together. With (0,0) and (-1,1) stacked on the left, adding (0,2)
    // gives slope 1 against -1: the triangle of the three is emitted and (0,0), (0,2) remain.
    for (;;) {
      const TessShapesPoint* top = stack_.back();
      const float v = slopes_.back(), w = Slope(*top, *p);
      if (w == v) {
        stack_.back() = p;
        return;
      }
      if (leftRule ? w < v : w > v) {
        stack_.push_back(p);
        slopes_.push_back(w);
        return;
      }
      stack_.pop_back();
      slopes_.pop_back();
      Emit(*top, *stack_.back(), *p);
      if (stack_.size() == 1) {
        slopes_.push_back(Slope(*stack_.back(), *p));
        stack_.push_back(p);
        return;
      }
    }
  };
  // Each round that goes on uses up at least one chain point, so the guard is never the limit for
  // a valid strip.
  for (size_t guard = nl + nr + 2; guard > 0; --guard) {
    while (ln < nl && l[ln].y == lb->y) lb = &l[ln++];
    while (rn < nr && r[rn].y == rb->y) rb = &r[rn++];
    if (ln >= nl || rn >= nr) return;
    const TessShapesPoint* lnx = &l[ln];
    const TessShapesPoint* rnx = &r[rn];
    const TessShapesPoint* base;
    if (SamePoint(*lb, *rb)) {
      base = lb;
    } else if (rnx->y > lnx->y) {
      Emit(*lb, *lnx, *rb);
      base = rb;
    } else {
      Emit(*lb, *rnx, *rb);
      base = lb;
    }
    if (lnx->y == rnx->y) {
      Emit(*base, *lnx, *rnx);
      lb = lnx, ++ln;
      rb = rnx, ++rn;
      continue;
    }
    stack_.clear();
    slopes_.clear();
    if (lnx->y < rnx->y) {
      stack_.push_back(base);
      stack_.push_back(lnx);
      slopes_.push_back(Slope(*base, *lnx));
      size_t j = ln + 1;
      for (; j < nl && l[j].y <= rnx->y; ++j) add(&l[j], true);
      const TessShapesPoint* last = &l[j - 1];
      fanIn(rnx);
      if (j >= nl) return;
      // Everything below the line from last to rnx is now filled. Both bases restart at last, and
      // rnx stays the next right point unless the two coincide.
      lb = rb = last;
      ln = j;
      if (SamePoint(*last, *rnx)) ++rn;
    } else {
      stack_.push_back(base);
      stack_.push_back(rnx);
      slopes_.push_back(Slope(*base, *rnx));
      size_t j = rn + 1;
      for (; j < nr && r[j].y <= lnx->y; ++j) add(&r[j], false);
      const TessShapesPoint* last = &r[j - 1];
      fanIn(lnx);
      if (j >= nr) return;
      lb = rb = last;
      rn = j;
      if (SamePoint(*last, *lnx)) ++ln;
    }
  }
}

int ShapesTessellator::Decompose(ScanPolygon& polygon, const TessOptions& options) {
  options_ = options;
  spread_ = (options.kindFlags & kNoSpreadFlag) == 0;
  const uint32_t contours = polygon.GetContourCount(), vertices = polygon.GetVertexCount();
  // The expected chain length, used by NewStrip to reserve room. With many contours it is twice
  // the average contour: 60 contours with 600 vertices give 20.
  hint_ = contours > 50 ? 2 * vertices / contours : vertices;
  hint_ = std::min<uint32_t>(hint_, 4096);
  saved_ = output_.Mark();
  saveDepth_ = 1;
  const int r = polygon.Decompose(0, ScanPolygon::kGrid, kCallbacks, this);
  saveDepth_ = 0;
  return r;
}

namespace {

class ScanFlattenSink final : public BTESS::ISegmentSink_T<double> {
 public:
  explicit ScanFlattenSink(ScanPolygon& polygon) : polygon_(polygon) {}
  int32_t LineTo(double, double, double x, double y) override {
    polygon_.LineTo(x, y);
    return 1;
  }
  // A curve handed over whole is reduced to a straight line to its end point.
  int32_t QuadTo(double, double, double, double, double x, double y) override { return LineTo(0, 0, x, y); }
  int32_t CubicTo(double, double, double, double, double, double, double x, double y) override {
    return LineTo(0, 0, x, y);
  }

 private:
  ScanPolygon& polygon_;
};

}  // namespace

// Points are transformed before flattening, so the tolerance applies in output space. A cubic
// takes three entries, two controls and the end; one cut short ends the path.
int ShapesTessellator::FillPath(const TessMatrix& matrix, uint32_t opCount, const float* points, const uint32_t* ops,
                                const TessOptions& options) {
  const TessOutputMark start = output_.Mark();
  int result = 0;
  try {
    ScanPolygon polygon(&arena_);
    auto point = [&](uint32_t i, float& x, float& y) {
      x = points[2 * static_cast<size_t>(i)];
      y = points[2 * static_cast<size_t>(i) + 1];
      if (matrix.type != TessMatrix::kIdentityType) TessMatrix::TransformPoint(matrix, x, y, 1);
    };
    float cx = 0, cy = 0;
    for (uint32_t i = 0; i < opCount; ++i) {
      float x, y;
      switch (ops[i]) {
        case TessPath::kOpMove:
          point(i, x, y);
          polygon.MoveTo(x, y);
          cx = x, cy = y;
          break;
        case TessPath::kOpLine:
          point(i, x, y);
          polygon.LineTo(x, y);
          cx = x, cy = y;
          break;
        case TessPath::kOpCubic: {
          if (i + 2 >= opCount) {
            i = opCount;
            break;
          }
          double p[4][2] = {{cx, cy}};
          for (uint32_t k = 0; k < 3; ++k) {
            point(i + k, x, y);
            p[k + 1][0] = x, p[k + 1][1] = y;
          }
          ScanFlattenSink flat(polygon);
          BTESS::BezierHelper<float>::FlattenCubic(p[0], p[1], p[2], p[3], flat, 1.0, 0);
          cx = static_cast<float>(p[3][0]), cy = static_cast<float>(p[3][1]);
          i += 2;
          break;
        }
        case TessPath::kOpClose:
          polygon.Close();
          break;
        default:
          break;
      }
    }
    // Closes the last contour even if the path left it open, since a fill needs closed outlines.
    // This has to come before Prepare.
    polygon.Close();
    polygon.Prepare(1, options.fillRule != 0 ? ScanPolygon::kEvenOdd : ScanPolygon::kNonZero, ScanPolygon::kGrid);
    result = Decompose(polygon, options);
  } catch (const std::bad_alloc&) {
    // The polygon was destroyed on leaving the try block, so nothing still uses the arena when it
    // is trimmed; the same holds on the normal way out.
    output_.RewindTo(start);
    arena_.Trim(kArenaBudget);
    velloria::ThrowRuntimeError(0);
  } catch (...) {
    output_.RewindTo(start);
    arena_.Trim(kArenaBudget);
    throw;
  }
  arena_.Trim(kArenaBudget);
  if (result != 1) output_.RewindTo(start);
  return result;
}

}  // namespace gpu
