// Vertical hinting of charstring outlines: the blue zones of a Font DICT at one scale and the hint
// map that moves horizontal stem edges onto whole device rows (baseline, x-height and cap-height
// zones first, with overshoots suppressed at small sizes), mapping every other y linearly between
// the edges.
#pragma once

#include <cstdint>

namespace velloria::fonts::parsers {

struct FontDictRecord;

struct BlueZone {
  float bottom = 0, top = 0;  // charstring units
  int32_t target = 0;         // device y of the zone's flat edge
  bool bottom_zone = false;
};

class BlueZones {
 public:
  static constexpr int kMaxZones = 12;

  // The zones of `fd` at `scale` device pixels per charstring unit.
  void Build(const FontDictRecord& fd, float scale);

  int count() const { return count_; }
  const BlueZone& zone(int i) const { return zones_[i]; }
  float blue_scale() const { return blue_scale_; }
  float blue_fuzz() const { return blue_fuzz_; }
  float blue_shift() const { return blue_shift_; }
  bool suppress_overshoot() const { return suppress_; }
  float shift() const { return shift_; }
  float scale() const { return scale_; }

 private:
  BlueZone zones_[kMaxZones];
  int count_ = 0;
  float blue_scale_ = 0, blue_fuzz_ = 0, blue_shift_ = 0;
  bool suppress_ = false;
  float shift_ = 0;
  float scale_ = 1;
};

// A horizontal stem in charstring units; y2 - y1 of -21 and -20 mark bottom and top ghost stems.
struct StemHint {
  float y1 = 0, y2 = 0;
};

class HintMap {
 public:
  static constexpr int kMaxStems = 96;
  static constexpr int kMaxEdges = 2 * kMaxStems;

  enum EdgeKind : int32_t { kBottom = 0, kTop = 1, kSingle = 2 };
  struct Edge {
    int32_t kind = kBottom;
    float source = 0;  // charstring y (start y included)
    float device = 0;  // device y
    float slope = 0;   // device units per charstring unit up to the next edge
    bool fixed = false;
    bool top_role = false;  // a stem's top edge, or a top ghost edge: captured by top zones
  };

  // Builds the map from the horizontal stems, the hint mask (nullptr: every stem enabled; its first
  // bits are the horizontal stems'), the run's start y and the zones. `total_stems` counts the
  // vertical stems too; more than kMaxStems is corrupt data.
  void Build(const StemHint* hstems, int hcount, int total_stems, const uint8_t* mask, float start_y,
             const BlueZones& zones);

  // Device y of a charstring y.
  float Map(float y);

  bool built() const { return built_; }
  void Invalidate() { built_ = false; }
  int edge_count() const { return count_; }
  const Edge& edge(int i) const { return edges_[i]; }

 private:
  // Inserts one stem (two edges, or a single ghost edge) in source order; false when it is dropped.
  bool Insert(const Edge* stem, int n);
  void Round();

  Edge edges_[kMaxEdges];
  int count_ = 0;
  int last_ = 0;
  float scale_ = 1;
  bool built_ = false;
};

}  // namespace velloria::fonts::parsers
