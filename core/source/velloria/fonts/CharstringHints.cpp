/*
 * Fits the heights of an outline to whole device rows. A Font DICT's alignment zones are first
 * scaled into BlueZones, each with a target row; HintMap::Build then turns the enabled stems into
 * a sorted list of edges, placing stems caught by a zone before the others. Map afterwards
 * converts each y by interpolating between neighbouring edges. The edges must keep ascending in
 * both charstring and device units, so a stem that would break this order is dropped.
 */
#include "velloria/fonts/CharstringHints.h"

#include <algorithm>
#include <cmath>

#include "velloria/fonts/CFF.h"
#include "velloria/runtime/Error.h"

namespace velloria::fonts::parsers {

namespace {
// Based on floor, so the result is at or above 0 for negative values too: -0.3 gives 0.7.
float Fraction(float v) { return v - std::floor(v); }
// Halves round up. The clamp comes before the cast because converting a float outside the range of
// int32_t is undefined.
int32_t RoundToRow(float v) {
  const float r = std::floor(v + 0.5f);
  return static_cast<int32_t>(std::clamp(r, -1e9f, 1e9f));
}
}  // namespace

void BlueZones::Build(const FontDictRecord& fd, float scale) {
  count_ = 0;
  scale_ = scale;
  blue_fuzz_ = fd.blue_fuzz;
  blue_shift_ = fd.blue_shift;
  auto add = [&](float bottom, float top, bool bottom_zone) {
    if (!(top >= bottom) || count_ >= kMaxZones) return;  // also drops NaN pairs
    zones_[count_++] = BlueZone{bottom, top, 0, bottom_zone};
  };
  // At most 7 pairs here and 5 below, which together fill kMaxZones. The first pair is the
  // baseline zone and, like all of the other blues, catches bottom edges; the remaining pairs
  // catch top edges.
  const int blues = std::min(fd.blue_count, 14) / 2;
  for (int i = 0; i < std::min(blues, 7); ++i) add(fd.blue_values[2 * i], fd.blue_values[2 * i + 1], i == 0);
  const int others = std::min(fd.other_blue_count, 10) / 2;
  for (int i = 0; i < std::min(others, 5); ++i) add(fd.other_blues[2 * i], fd.other_blues[2 * i + 1], true);

  float height = 0;
  for (int i = 0; i < count_; ++i) height = std::max(height, zones_[i].top - zones_[i].bottom);
  blue_scale_ = fd.blue_scale;
  if (height > 0) {
    // Keeps the tallest zone under one device pixel at the size where overshoots start to show.
    if (blue_scale_ > 1 / height) blue_scale_ = 1 / height;
    if (blue_scale_ == 0) blue_scale_ = 0.4f / height;
  }
  suppress_ = scale < blue_scale_;
  // The shift grows from 0 at blue_scale_ towards half a pixel at tiny sizes and pushes flat edges
  // outwards. With scale 0.02 and blue scale 0.04 it is 0.25, so a top zone starting at 716 goes
  // from 14.32 to 14.57 and lands on row 15 rather than 14.
  shift_ = suppress_ ? (1 - scale / blue_scale_) * 0.5f : 0;
  for (int i = 0; i < count_; ++i) {
    BlueZone& z = zones_[i];
    const float e = z.bottom_zone ? scale * z.top - shift_ : scale * z.bottom + shift_;
    z.target = RoundToRow(e);
  }
}

// Earlier stems win: nothing already in the list is moved or removed to make room, which is why
// the order of the calls in Build matters.
bool HintMap::Insert(const Edge* stem, int n) {
  if (count_ + n > kMaxEdges) return false;
  const Edge& low = stem[0];
  const Edge& high = stem[n - 1];
  int pos = 0;
  while (pos < count_ && edges_[pos].source <= low.source) ++pos;
  if (pos > 0 && low.device < edges_[pos - 1].device) return false;
  if (pos < count_) {
    const Edge& next = edges_[pos];
    if (next.kind == kTop) return false;  // inside another stem
    // The new stem would enclose or overlap the edge above it.
    if (n == 2 && next.source < high.source) return false;
    if (high.device > next.device) return false;
  }
  std::copy_backward(edges_ + pos, edges_ + count_, edges_ + count_ + n);
  std::copy(stem, stem + n, edges_ + pos);
  count_ += n;
  return true;
}

void HintMap::Round() {
  for (int i = 0; i < count_;) {
    const int n = edges_[i].kind == kSingle ? 1 : 2;
    if (n == 2 && (i + 1 >= count_ || edges_[i + 1].kind != kTop)) {  // never happens: pairs stay adjacent
      ++i;
      continue;
    }
    Edge& bottom = edges_[i];
    Edge& top = edges_[i + n - 1];
    if (!bottom.fixed) {
      // Finds the smallest move down and the smallest move up that put either edge on a row. A
      // stem from 3.3 to 5.6 can go down by 0.3 or up by 0.4, so it becomes 3.0 to 5.3 with its
      // width unchanged.
      const float fb = Fraction(bottom.device), ft = Fraction(top.device);
      const float down = -std::min(fb, ft);
      const float up = std::min(fb == 0 ? 0.0f : 1 - fb, ft == 0 ? 0.0f : 1 - ft);
      const bool first = i == 0, last = i + n >= count_;
      // A move must not pass a neighbouring edge. If neither direction is free, the stem stays
      // between rows.
      const bool up_ok = last || edges_[i + n].device >= top.device + up;
      const bool down_ok = first || edges_[i - 1].device <= bottom.device + down;
      float shift = 0;
      if (up_ok && down_ok) shift = -down < up ? down : up;
      else if (up_ok) shift = up;
      else if (down_ok) shift = down;
      bottom.device += shift;
      if (n == 2) top.device += shift;
    }
    i += n;
  }
}

void HintMap::Build(const StemHint* hstems, int hcount, int total_stems, const uint8_t* mask, float start_y,
                    const BlueZones& zones) {
  count_ = 0;
  last_ = 0;
  scale_ = zones.scale();
  built_ = true;
  if (!mask && total_stems > kMaxStems) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "more than 96 stems");
  hcount = std::min(hcount, kMaxStems);

  // Each enabled stem as one or two edges.
  struct Candidate {
    Edge e[2];
    int n = 0;
    bool aligned = false;
  };
  Candidate stems[kMaxStems];
  int count = 0;
  for (int i = 0; i < hcount; ++i) {
    if (mask && !(mask[i >> 3] & (0x80 >> (i & 7)))) continue;
    const StemHint& h = hstems[i];
    const float w = h.y2 - h.y1;
    Candidate& c = stems[count++];
    auto edge = [&](int32_t kind, float y, bool top) {
      const float source = y + start_y;
      return Edge{kind, source, source * scale_, 0, false, top};
    };
    // A ghost stem has one real edge: y2 for the bottom kind, y1 for the top kind.
    if (w == -21) {
      c.e[0] = edge(kSingle, h.y2, false);
      c.n = 1;
    } else if (w == -20) {
      c.e[0] = edge(kSingle, h.y1, true);
      c.n = 1;
    } else {
      c.e[0] = edge(kBottom, std::min(h.y1, h.y2), false);
      c.e[1] = edge(kTop, std::max(h.y1, h.y2), true);
      c.n = 2;
    }
  }

  // Pass 1: a stem with an edge in a blue zone moves that edge onto the zone's row (or, with
  // overshoots shown, onto the nearest row, kept off the zone's row when the overshoot is large).
  const float fuzz = zones.blue_fuzz();
  for (int s = 0; s < count; ++s) {
    Candidate& c = stems[s];
    for (int z = 0; z < zones.count() && !c.aligned; ++z) {
      const BlueZone& zone = zones.zone(z);
      for (int k = 0; k < c.n; ++k) {
        const Edge& e = c.e[k];
        if (e.top_role == zone.bottom_zone) continue;
        if (e.source < zone.bottom - fuzz || e.source > zone.top + fuzz) continue;
        float target;
        if (zones.suppress_overshoot()) {
          target = static_cast<float>(zone.target);
        } else {
          // With a top zone from 700 to 712, scale 0.05 and blue shift 7, an edge at 708 rounds
          // from 35.4 to 35, the zone's row. Its overshoot of 8 reaches the blue shift, so it is
          // raised to row 36.
          target = static_cast<float>(RoundToRow(e.device));
          const float overshoot = zone.bottom_zone ? zone.top - e.source : e.source - zone.bottom;
          if (overshoot >= zones.blue_shift()) {
            if (zone.bottom_zone) target = std::min(target, static_cast<float>(zone.target - 1));
            else target = std::max(target, static_cast<float>(zone.target + 1));
          }
        }
        // Both edges move by the same amount, and fixed keeps Round from moving them again.
        const float delta = target - e.device;
        for (int j = 0; j < c.n; ++j) {
          c.e[j].device += delta;
          c.e[j].fixed = true;
        }
        // Set even if Insert drops the stem, so pass 2 does not try it again at its new position.
        c.aligned = true;
        Insert(c.e, c.n);
        break;
      }
    }
  }
  // Pass 2: the other stems as they are, then rounded to rows where their neighbours allow.
  for (int s = 0; s < count; ++s)
    if (!stems[s].aligned) Insert(stems[s].e, stems[s].n);
  Round();
  for (int i = 0; i + 1 < count_; ++i) {
    const float span = edges_[i + 1].source - edges_[i].source;
    // Edges at the same source height have no span to divide by and take the plain scale. The last
    // edge needs no slope, as Map continues above it at that scale.
    edges_[i].slope = span > 0 ? (edges_[i + 1].device - edges_[i].device) / span : scale_;
  }
}

float HintMap::Map(float y) {
  if (count_ == 0) return y * scale_;
  if (y < edges_[0].source) return edges_[0].device + (y - edges_[0].source) * scale_;
  const Edge& lastEdge = edges_[count_ - 1];
  if (y >= lastEdge.source) return lastEdge.device + (y - lastEdge.source) * scale_;
  // The search starts from the interval of the previous call, since successive points of an
  // outline tend to be close together.
  int i = std::clamp(last_, 0, count_ - 2);
  while (i > 0 && y < edges_[i].source) --i;
  while (i + 1 < count_ && y >= edges_[i + 1].source) ++i;
  last_ = i;
  return edges_[i].device + (y - edges_[i].source) * edges_[i].slope;
}

}  // namespace velloria::fonts::parsers
