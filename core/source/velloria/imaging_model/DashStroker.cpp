/*
 * Cuts a contour into its on pieces and hands each, copied into one reused scratch contour, to the
 * inner stroker. The constructor settles what depends on the pattern alone: whether it is solid,
 * its length, the reduced phase and the gap limits. StrokeContour then passes the contour on whole
 * or walks it, with the dash count carried over from one contour to the next.
 */
#include "velloria/imaging_model/DashStroker.h"

#include <cfloat>
#include <cmath>

namespace velloria::imaging_model::stroker::stroker_detail {

ContourStrokerDashed::ContourStrokerDashed(TransientHeap& heap, const StrokeContext& ctx, ContourStrokerBase& inner)
    : ctx_(ctx), inner_(inner), scratch_(Contour::Create(heap, ctx)) {
  const uint32_t n = ctx.dash_count();
  const float* v = ctx.dash_values();
  const float p = ctx.pixel_size, w = ctx.effective_width;
  // Degenerate patterns (a negative or non-finite entry, every entry 0) are stroked solid, thin
  // or thick alike: walking them could not advance.
  double sum = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (!(v[i] >= 0) || !std::isfinite(v[i])) solid_ = true;
    sum += v[i];
  }
  // An odd pattern swaps on and off at each pass, so it repeats only after two: a single entry of
  // 3 gives 3 on, 3 off, length 6.
  if (n % 2) sum *= 2;
  pattern_length_ = std::min(sum, double(FLT_MAX));
  if (solid_ || !(pattern_length_ > 0)) {
    solid_ = true;
    return;
  }
  // The phase is reduced into one pattern length first, so that a huge or negative phase costs
  // nothing and is not absorbed by float precision.
  const double phase = std::isfinite(ctx.dash_phase) ? ctx.dash_phase : 0.0;
  phase_ = std::fmod(phase, pattern_length_);
  // fmod keeps the sign of the phase: -1 in a pattern of length 6 becomes 5. A tiny negative phase
  // can round up to the full length here, which the next line turns into 0.
  if (phase_ < 0) phase_ += pattern_length_;
  if (!(phase_ < pattern_length_)) phase_ = 0;

  if (ctx.thin) {
    gap_line_ = gap_curve_ = p;
    if (GapsAtMost(p)) solid_ = true;
    return;
  }
  switch (ctx.params->cap) {
    case 0:
      gap_line_ = p;
      gap_curve_ = w / 2 > p ? 0 : p - w;
      break;
    case 1:
      // Round caps of radius w/2 leave a notch between them, and this is the gap at which it is p
      // deep. With w = 10 and p = 1 the gap is 6: halfway across, the caps are still sqrt(25 - 9)
      // = 4 high, 1 short of the edge.
      gap_line_ = gap_curve_ = p < w / 2 ? 2 * std::sqrt(p * (w - p)) : w + p;
      break;
    case 2:
      gap_line_ = w + p;
      gap_curve_ = 0.207f * w > p ? 0 : w + p;
      break;
    default:
      gap_line_ = gap_curve_ = p;
      break;
  }
}

bool ContourStrokerDashed::GapsAtMost(float threshold) const {
  const uint32_t n = ctx_.dash_count();
  const float* v = ctx_.dash_values();
  // With an even count the gaps are the odd indices; with an odd count every entry is a gap in one
  // of the two passes, so all are tested.
  for (uint32_t i = n % 2 ? 0 : 1; i < n; i += n % 2 ? 1 : 2)
    if (v[i] > threshold) return false;
  return true;
}

// True only if all points share one nonzero region code. A cubic stays within the hull of its
// control points, so testing those is enough. The whole segment is tried before the cut piece, and
// a dash spanning several segments is always kept.
bool ContourStrokerDashed::DashOutside(const Contour& contour, ContourPosition a, ContourPosition b) const {
  if (a.segment != b.segment) return false;
  const ContourSegment& s = contour.segment(a.segment);
  const float* clip = ctx_.clip;
  auto same_outside = [&](const FloatPoint* pts, int count) {
    const int32_t c = RegionCode(clip, pts[0]);
    if (c == 0) return false;
    for (int i = 1; i < count; ++i)
      if (RegionCode(clip, pts[i]) != c) return false;
    return true;
  };
  if (s.IsCubic()) {
    if (same_outside(s.p, 4)) return true;
    FloatPoint q[4];
    s.SubCubic(static_cast<float>(a.t), static_cast<float>(b.t), q);
    return same_outside(q, 4);
  }
  if (same_outside(s.p, 2)) return true;
  const FloatPoint e[2] = {s.PointAt(static_cast<float>(a.t)), s.PointAt(static_cast<float>(b.t))};
  return same_outside(e, 2);
}

void ContourStrokerDashed::StrokeDash(const Contour& contour, ContourPosition a, ContourPosition b,
                                      OutlineWriter& writer) {
  if (DashOutside(contour, a, b)) return;
  scratch_->Clear();
  Contour::AppendPiece(*scratch_, contour, a, b);
  inner_.StrokeContour(*scratch_, writer);
  scratch_->Clear();
}

int ContourStrokerDashed::StrokeContour(Contour& contour, OutlineWriter& writer) {
  if (contour.empty()) return 0;
  if (solid_ || dashes_ >= kMaxDashesPerPath) return inner_.StrokeContour(contour, writer);
  const uint32_t n = ctx_.dash_count();
  const float* v = ctx_.dash_values();
  if ((ctx_.thin || contour.size() == 1) && GapsAtMost(gap_threshold(contour.has_curve)))
    return inner_.StrokeContour(contour, writer);

  // Bound the work: a pattern that would cut this contour into more dashes than the path may
  // have strokes it (and the rest of the path) solid.
  double length = 0;
  for (size_t i = 0; i < contour.size(); ++i) length += contour.segment(i).Length();
  // Estimates on and off elements together, plus two spare passes: length 400 with pattern 3, 1
  // gives 400 / 4 * 2 + 4 = 204. The negated comparison below also sends a NaN length to the solid
  // stroke.
  const double elements = length / pattern_length_ * (n % 2 ? 2.0 * n : double(n)) + 2.0 * n;
  if (!(elements <= double(kMaxDashesPerPath - dashes_))) {
    dashes_ = kMaxDashesPerPath;
    return inner_.StrokeContour(contour, writer);
  }

  // Phase: skip whole elements, then start inside the current one.
  uint32_t idx = 0;
  bool on = true;
  double c = phase_;
  // Pattern 3, 1 with phase 3.5 skips the 3 and starts in the gap with 0.5 of it left. The guard
  // bounds the loop whatever rounding does to c.
  for (uint32_t guard = 0; c > 0 && c >= v[idx] && guard < 2 * n + 2; ++guard) {
    c -= v[idx];
    idx = (idx + 1) % n;
    on = !on;
  }
  double elem = std::max(0.0, v[idx] - c);

  ContourPosition pos{0, contour.segment(0).t0};
  ContourPosition wrap_pos = pos;
  bool first = true, have_first = false, first_all = false, ended_on = false;
  ContourPosition first_from{}, first_to{}, final_from{};
  for (;;) {
    const ContourPosition from = pos;
    bool end = false;
    contour.Advance(elem, pos, end);
    if (on) {
      ++dashes_;
      // On a closed contour the opening dash is held back, since the walk may end inside a dash
      // that must run on into it through the start point.
      if (contour.closed && first) {
        have_first = true;
        first_from = from;
        first_to = pos;
        first_all = end;
      } else if (end) {
        ended_on = true;
        final_from = from;
      } else {
        StrokeDash(contour, from, pos, writer);
      }
    }
    if (end) break;
    first = false;
    if (++idx == n) {
      idx = 0;
      // No progress over a whole pattern (lengths below the float resolution here): solid.
      if (contour.IsValidPosition(wrap_pos) && pos.segment == wrap_pos.segment &&
          pos.t - wrap_pos.t < kEpsilon23)
        return inner_.StrokeContour(contour, writer);
      wrap_pos = pos;
    }
    on = !on;
    elem = v[idx];
    // The solid stroke covers the whole contour, so a dash still held back needs none of its own.
    if (dashes_ >= kMaxDashesPerPath) return inner_.StrokeContour(contour, writer);
  }

  if (have_first) {
    scratch_->Clear();
    if (first_all) {
      Contour::AppendPiece(*scratch_, contour, first_from, first_to);
      // One dash covers the whole closed contour, so the copy is closed too and gets no ends at
      // the start point.
      scratch_->Close(scratch_->Last().End(), scratch_->segment(0).Start());
    } else {
      // The final dash goes first, so that the merged piece follows the contour's direction across
      // its start.
      if (ended_on) Contour::AppendPiece(*scratch_, contour, final_from, pos);
      Contour::AppendPiece(*scratch_, contour, first_from, first_to);
    }
    inner_.StrokeContour(*scratch_, writer);
    scratch_->Clear();
  } else if (ended_on) {
    StrokeDash(contour, final_from, pos, writer);
  }
  return 0;
}

}  // namespace velloria::imaging_model::stroker::stroker_detail
