/*
 * Writes the final positions of text runs, figures and repeated runs into their render records.
 * While lines are laid out, Shift moves what is already placed; Finish then maps text offsets into
 * run space, and Resolve copies placements for repeated runs. The builders change the records
 * through plain pointers, so the records must outlive them.
 */
#include "velloria/pdf/reflow/RenderRecords.h"

#include <algorithm>
#include <cmath>

namespace velloria::pdf::reflow::reflow_detail {

FlowTextCRRLBuilder::FlowTextCRRLBuilder(int32_t id, RenderRecord* record, const float (&upright)[6],
                                         const float (&runMatrix)[6], bool paginate, ReflowLayout* layout)
    : CRRLBuilder(id, record), paginate_(paginate), layout_(layout) {
  std::copy(upright, upright + 6, upright_);
  std::copy(runMatrix, runMatrix + 6, runMatrix_);
  static constexpr float kIdentity[6] = {1, 0, 0, 1, 0, 0};
  // Compares all six values exactly, translation included, so that Finish can skip runs with
  // nothing to map.
  runMatrixNotIdentity_ = !std::equal(runMatrix_, runMatrix_ + 6, kIdentity);
}

void FlowTextCRRLBuilder::Shift(float dy, int32_t first, int32_t end) {
  if (dy == 0) return;
  std::vector<Placement>& p = record()->placements;
  // A negative end means up to the last placement, and a larger one is cut to the size: with 5
  // placements, first 2 and end -1 move 2, 3 and 4.
  const size_t last = end < 0 ? p.size() : std::min(p.size(), static_cast<size_t>(end));
  for (size_t i = static_cast<size_t>(std::max(first, 0)); i < last; ++i) p[i].dy += dy;
}

void FlowTextCRRLBuilder::Finish() {
  if (!runMatrixNotIdentity_) return;
  const float* m = runMatrix_;
  for (Placement& p : record()->placements) {
    // Both offsets are read before either is replaced: {0, 1, -1, 0, 0, 0} takes (5, 2) to (-2,
    // 5). A second call would map them again.
    const float dx = p.dx, dy = p.dy;
    p.dx = m[4] + m[0] * dx + m[2] * dy;
    p.dy = m[5] + m[1] * dx + m[3] * dy;
  }
}

FigureCRRLBuilder::FigureCRRLBuilder(int32_t id, RenderRecord* record, int32_t quarterTurns, bool paginate,
                                     ReflowLayout* layout)
    : CRRLBuilder(id, record), paginate_(paginate), layout_(layout) {
  static constexpr float kCos[4] = {1, 0, -1, 0}, kSin[4] = {0, 1, 0, -1};
  // Brings negative turns into 0 to 3 as well: -1 becomes 3.
  const int32_t q = ((quarterTurns % 4) + 4) % 4;
  rotation_[0] = kCos[q], rotation_[1] = kSin[q], rotation_[2] = -kSin[q], rotation_[3] = kCos[q];
}

void FigureCRRLBuilder::Shift(float dy, int32_t, int32_t) {
  // A figure moves as a whole through its matrix, so the placement range is not used.
  if (dy != 0) record()->matrix[5] += dy;
}

IndirectCRRLBuilder::IndirectCRRLBuilder(int32_t id, RenderRecord* record, const ContentPoint& source,
                                         const std::vector<std::unique_ptr<RenderRecord>>* records)
    : CRRLBuilder(id, record), source_(source), records_(records) {}

void IndirectCRRLBuilder::Resolve() {
  RenderRecord* own = record();
  for (const auto& r : *records_) {
    // The builder's own record is skipped, as a vector must not insert from itself.
    if (r.get() == own || r->start.page != source_.page || r->start.entryIndex != source_.entryIndex) continue;
    // The repeated run is drawn where its other drawing went.
    own->placements.insert(own->placements.end(), r->placements.begin(), r->placements.end());
  }
  // Set even when no record matched. The copies are taken as they stand now, so later shifts of
  // the source do not reach them.
  resolved_ = true;
}

}  // namespace velloria::pdf::reflow::reflow_detail
