// A painter that composites two or three operand painters by one compositing operation into an
// output plane set (scratch rows, or a group's or host surface's own planes composited in place).
// Each run is the shortest run of the operands; its producer is chosen from the operands' plane
// sets for that run (a specialised one where the layouts allow, else the generic one).
#pragma once

#include <cstdint>

#include "velloria/imaging_model/Arena.h"
#include "velloria/imaging_model/CompositingOperations.h"
#include "velloria/imaging_model/RasterPainter.h"

namespace velloria::imaging_model {

class CompositingRasterPainter final : public RasterPainter {
 public:
  // `operands` holds CompositingOperandCount(op) painters in the operation's order. The output
  // planes are copied into walkers in `heap`; those that move by row follow the blit's rows.
  CompositingRasterPainter(TransientHeap& heap, CompositingOp op, const PlaneTriple& output,
                           RasterPainter* const* operands);

  void SetYImpl(int32_t) override { kept_next_ = INT32_MIN; }
  void IncrementYImpl() override { kept_next_ = INT32_MIN; }
  int32_t SetXImpl(int32_t x0, int32_t x1) override;
  void Attach(BlitContext& context) override;
  void Detach() override;

  CompositingOp op;
  RasterPainter* operands[3] = {};
  GraphicXWalker output;
  uint32_t producers_used = 0;      // bit (1 << producer) for every producer run so far (for tests)
  uint32_t kept_backdrop_runs = 0;  // clip-of-zero runs left as the in-place backdrop (for tests)

 private:
  // Operand i produces its run from x0 (at most to e); its plane set goes to sets_[i].
  int32_t Produce(int32_t i, int32_t x0, int32_t e);
  void TakeSet(int32_t i);
  // The output planes are the backdrop's (operand 1's) on the current row.
  bool OutputIsBackdrop();
  int32_t KeepBackdrop(int32_t end);
  // The producer for the operands' current plane sets, remembered per combination of sets.
  CompositingProducer Choose();

  const GraphicXWalker* sets_[3] = {};
  // A clip's coverage run that reaches past the run produced from it: the next run, when it starts
  // where this one ended on the same row, reads the rest of it without asking the clip again.
  bool row_events_ = false;  // the blit reports each row (kept_next_ is reset on a new row)
  int32_t kept_next_ = INT32_MIN;
  int32_t kept_end_ = INT32_MIN;
  const GraphicXWalker* kept_set_ = nullptr;
  const GraphicXWalker* layout_checked_ = nullptr;  // the backdrop set last compared with the output
  bool same_layout_ = false;
  // Which planes of the output and of each operand set (3 bits each) in `pairs` lie on one row.
  uint32_t Rows(uint32_t pairs) const;
  struct Choice {
    const GraphicXWalker* sets[3] = {};
    uint32_t pairs = 0;  // the planes of each set that share their bytes
    uint32_t rows = 0;   // which of those lay on one row when the choice was made
    CompositingProducer kind{};
  };
  static constexpr int kChoices = 4;
  Choice choices_[kChoices];
  int32_t choice_count_ = 0;
  int32_t next_choice_ = 0;
};

}  // namespace velloria::imaging_model
