// Dashing: the dash pattern is walked along each contour's arc length and every on piece is
// handed to an inner contour stroker (thick or thin). Patterns whose gaps would not show, and
// degenerate or hostile patterns, stroke the contour solid.
#pragma once

#include <cstdint>

#include "velloria/imaging_model/Stroker.h"

namespace velloria::imaging_model::stroker::stroker_detail {

class ContourStrokerDashed final : public ContourStrokerBase {
 public:
  // More dashes than this in one path: the rest of the path is stroked solid.
  static constexpr uint64_t kMaxDashesPerPath = 100000;

  ContourStrokerDashed(TransientHeap& heap, const StrokeContext& context, ContourStrokerBase& inner);
  int StrokeContour(Contour& contour, OutlineWriter& writer) override;

  bool solid() const { return solid_; }
  float gap_threshold(bool curves) const { return curves ? gap_curve_ : gap_line_; }
  double pattern_length() const { return pattern_length_; }
  double phase() const { return phase_; }  // reduced into [0, pattern length)
  uint64_t dash_count() const { return dashes_; }

 private:
  bool GapsAtMost(float threshold) const;
  bool DashOutside(const Contour& contour, ContourPosition a, ContourPosition b) const;
  void StrokeDash(const Contour& contour, ContourPosition a, ContourPosition b, OutlineWriter& writer);

  const StrokeContext& ctx_;
  ContourStrokerBase& inner_;
  Contour* scratch_;
  bool solid_ = false;
  float gap_line_ = 0;
  float gap_curve_ = 0;
  double pattern_length_ = 0;
  double phase_ = 0;
  uint64_t dashes_ = 0;
};

}  // namespace velloria::imaging_model::stroker::stroker_detail
