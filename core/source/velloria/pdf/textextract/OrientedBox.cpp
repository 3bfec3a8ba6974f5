/*
 * Boxes keep their extents along and across their own direction, so two of them are compared or
 * joined only after one is re-expressed in the other's direction. ToFrame does that by swapping
 * and negating extents in quarter and half turns; Union, Extend and Intersects build on it. An
 * empty box is the answer when no common direction exists, so callers test for it. RunningStats
 * keeps count, mean and squared spread without storing samples.
 */
#include "velloria/pdf/textextract/OrientedBox.h"

#include <algorithm>
#include <cmath>

namespace velloria::pdf::textextract {

namespace {

// As a cosine this allows about 8 degrees between directions; as a sine, about 8 degrees away from
// a quarter turn.
constexpr float kParallel = 0.99f;

float Dot(const OrientedBox& a, const OrientedBox& b) { return a.dir[0] * b.dir[0] + a.dir[1] * b.dir[1]; }
// c1·s2 − c2·s1: positive when b is turned left of a.
float Cross(const OrientedBox& a, const OrientedBox& b) { return a.dir[0] * b.dir[1] - b.dir[0] * a.dir[1]; }

bool Parallel(const OrientedBox& a, const OrientedBox& b) {
  return (a.dir[0] == b.dir[0] && a.dir[1] == b.dir[1]) || Dot(a, b) > kParallel;
}
bool TurnedOrOpposite(const OrientedBox& a, const OrientedBox& b) {
  return Dot(a, b) < -kParallel || std::fabs(Cross(a, b)) > kParallel;
}

}  // namespace

OrientedBox OrientedBox::FromRect(float x0, float y0, float x1, float y1) {
  OrientedBox b;
  b.flags = kUncertain;
  b.along[0] = std::min(x0, x1), b.along[1] = std::max(x0, x1);
  b.across[0] = std::min(y0, y1), b.across[1] = std::max(y0, y1);
  return b;
}

// The new across axis points against the old along axis, so those ends are negated and swapped to
// keep low before high: along [0, 10], across [2, 5] becomes along [2, 5], across [-10, 0].
OrientedBox OrientedBox::QuarterTurn() const {
  OrientedBox r = *this;
  r.dir[0] = -dir[1], r.dir[1] = dir[0];
  r.along[0] = across[0], r.along[1] = across[1];
  r.across[0] = -along[1], r.across[1] = -along[0];
  return r;
}

bool OrientedBox::SameFrame(const OrientedBox& a, const OrientedBox& b, bool strict) {
  if (a.empty() || b.empty()) return false;
  if (Parallel(a, b)) return true;
  if (strict) return false;
  if (a.uncertain() || b.uncertain()) return TurnedOrOpposite(a, b);
  return false;
}

OrientedBox OrientedBox::ToFrame(const OrientedBox& box, const OrientedBox& frame, bool force) {
  if (box.empty() || frame.empty()) return OrientedBox{};
  // A parallel box keeps its own direction and extents; the few degrees of difference are ignored,
  // not rotated out.
  if (Parallel(box, frame)) return box;
  if (!box.uncertain() && !force) return OrientedBox{};
  OrientedBox r = box;
  const float dot = Dot(box, frame), cross = Cross(box, frame);
  if (dot < -kParallel) {
    r.dir[0] = -box.dir[0], r.dir[1] = -box.dir[1];
    r.along[0] = -box.along[1], r.along[1] = -box.along[0];
    r.across[0] = -box.across[1], r.across[1] = -box.across[0];
  } else if (cross > kParallel) {
    r = box.QuarterTurn();
  } else if (cross < -kParallel) {
    r.dir[0] = box.dir[1], r.dir[1] = -box.dir[0];
    r.along[0] = -box.across[1], r.along[1] = -box.across[0];
    r.across[0] = box.along[0], r.across[1] = box.along[1];
  } else {
    return OrientedBox{};
  }
  r.flags = box.flags;
  return r;
}

OrientedBox OrientedBox::Union(const OrientedBox& a, const OrientedBox& b) {
  if (!SameFrame(a, b, false)) return OrientedBox{};
  OrientedBox x = a, y = b;
  // The box with the settled direction sets the frame, and the other is turned to it. With two
  // uncertain boxes, a's direction is used and the result stays uncertain.
  if (b.uncertain()) {
    y = ToFrame(b, a);
  } else if (a.uncertain()) {
    x = ToFrame(a, b);
  }
  if (x.empty() || y.empty() || !Parallel(x, y)) return OrientedBox{};
  OrientedBox r = b.uncertain() ? x : y;
  r.flags = a.uncertain() && b.uncertain() ? kUncertain : 0;
  r.along[0] = std::min(x.along[0], y.along[0]), r.along[1] = std::max(x.along[1], y.along[1]);
  r.across[0] = std::min(x.across[0], y.across[0]), r.across[1] = std::max(x.across[1], y.across[1]);
  return r;
}

OrientedBox OrientedBox::Extend(const OrientedBox& line, const OrientedBox& run) {
  OrientedBox u = Union(line, run);
  if (u.empty()) return u;
  OrientedBox l = ToFrame(line, u, true);
  if (l.empty()) return OrientedBox{};
  if (line.uncertain() && run.uncertain()) {
    // Two boxes of uncertain direction: the line runs the way it grew longer.
    if (u.alongLength() - l.alongLength() < u.acrossLength() - l.acrossLength()) {
      u = u.QuarterTurn(), l = l.QuarterTurn();
    }
    // Exact comparison works because Union takes the smaller start unchanged: a difference means
    // the run reaches back before the line. A line [0, 10] joined by a run [12, 22] gives [0, 22],
    // passes, and on the next line loses its uncertain flag because it grew forward.
    if (l.along[0] != u.along[0]) return OrientedBox{};
    if (l.along[1] < u.along[1]) u.flags &= ~kUncertain;
    return u;
  }
  const OrientedBox r = ToFrame(run, u, true);
  // Kerning-sized steps back are allowed: a run 20 long may start up to 2 before the line.
  const float tenth = 0.1f * std::fabs(r.alongLength());
  if (l.along[0] - u.along[0] > tenth) return OrientedBox{};
  return u;
}

bool OrientedBox::Intersects(const OrientedBox& a, const OrientedBox& b) {
  if (!SameFrame(a, b, false)) {
    if (a.empty() || b.empty()) return false;
    // Any other angle: compare the axis-aligned bounds in b's frame (conservative).
  }
  const OrientedBox t = ToFrame(a, b, true);
  if (t.empty()) return false;
  // Touching edges do not count: [0, 5] and [5, 9] give 5 < 5, which is false.
  return std::max(t.along[0], b.along[0]) < std::min(t.along[1], b.along[1]) &&
         std::max(t.across[0], b.across[0]) < std::min(t.across[1], b.across[1]);
}

void RunningStats::Add(float x) {
  if (count == 0) {
    count = 1, min = max = mean = x, m2 = 0;
    return;
  }
  const float n = static_cast<float>(count);
  min = std::min(min, x), max = std::max(max, x);
  // The distance is taken from the old mean, before the update. Adding 2 and then 4 gives d = 2,
  // mean 3 and m2 = 2.
  const float d = x - mean;
  mean += d / (n + 1);
  m2 += d * (n / (n + 1)) * d;
  ++count;
}

// Gives the same result as adding x w times, up to rounding. Zero weight must return first, or x
// would still widen min and max.
void RunningStats::AddWeighted(float x, uint32_t w) {
  if (w == 0) return;
  if (count == 0) {
    count = w, min = max = mean = x, m2 = 0;
    return;
  }
  const float n = static_cast<float>(count), fw = static_cast<float>(w);
  min = std::min(min, x), max = std::max(max, x);
  const float d = x - mean;
  mean += fw / (n + fw) * d;
  m2 += d * (fw * n / (n + fw)) * d;
  count += w;
}

void RunningStats::Merge(const RunningStats& o) {
  if (o.count == 0) return;
  if (count == 0) {
    *this = o;
    return;
  }
  const float f = static_cast<float>(count), g = static_cast<float>(o.count);
  min = std::min(min, o.min), max = std::max(max, o.max);
  const float d = o.mean - mean;
  mean += g / (f + g) * d;
  m2 += d * (g * f / (f + g)) * d + o.m2;
  count += o.count;
}

float RunningStats::Tolerance(float k, float s) const {
  if (count == 0) return 0;
  const float n = static_cast<float>(count);
  // Equal samples give exactly zero, whatever rounding has left in m2; a single sample has no
  // spread to divide.
  const float sd = (min == max || count < 2) ? 0.0f : std::sqrt(std::max(0.0f, m2 / (n - 1)));
  // The first term dominates while samples are few and fades with the square of the count: for
  // mean 12 and k 0.5 it is 6 after one sample but 0.06 after ten.
  return std::max(std::fabs(k * mean / (n * n)), s * sd);
}

}  // namespace velloria::pdf::textextract
