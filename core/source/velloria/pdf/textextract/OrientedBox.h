// Boxes measured along and across a text direction, and running statistics (mean and spread) of
// the distances that structure inference judges against what is normal on the page.
#pragma once

#include <cfloat>
#include <cstdint>

namespace velloria::pdf::textextract {

struct OrientedBox {
  static constexpr uint32_t kEmpty = 1;      // every other field is meaningless
  static constexpr uint32_t kUncertain = 2;  // the direction may be a quarter or half turn off

  uint32_t flags = kEmpty;
  float dir[2] = {1, 0};  // cosine and sine of the text direction
  float along[2] = {0, 0};
  float across[2] = {0, 0};

  bool empty() const { return (flags & kEmpty) != 0; }
  bool uncertain() const { return (flags & kUncertain) != 0; }
  float alongLength() const { return along[1] - along[0]; }
  float acrossLength() const { return across[1] - across[0]; }

  // An axis-aligned user-space box as a box of direction (1, 0) with the uncertain flag.
  static OrientedBox FromRect(float x0, float y0, float x1, float y1);

  static bool SameFrame(const OrientedBox& a, const OrientedBox& b, bool strict);
  // The box in the frame's direction: empty unless parallel, or turned by quarter or half turns
  // when the box's direction is uncertain (or `force`).
  static OrientedBox ToFrame(const OrientedBox& box, const OrientedBox& frame, bool force = false);
  static OrientedBox Union(const OrientedBox& a, const OrientedBox& b);
  // Adds a run box to a line box: empty when the run lies too far back along the line.
  static OrientedBox Extend(const OrientedBox& line, const OrientedBox& run);
  // Strictly positive overlap in both directions, in a common frame.
  static bool Intersects(const OrientedBox& a, const OrientedBox& b);
  // The box turned a quarter turn to the left (direction (-s, c)).
  OrientedBox QuarterTurn() const;
};

struct RunningStats {
  uint32_t count = 0;
  float min = FLT_MAX, max = -FLT_MAX, mean = 0, m2 = 0;

  void Add(float x);
  void AddWeighted(float x, uint32_t w);
  void Merge(const RunningStats& other);
  // max(|k·mean/count²|, s·standard deviation).
  float Tolerance(float k, float s) const;
};

}  // namespace velloria::pdf::textextract
