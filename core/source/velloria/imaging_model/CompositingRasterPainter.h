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

  void SetYImpl(int32_t) override {}
  void IncrementYImpl() override {}
  int32_t SetXImpl(int32_t x0, int32_t x1) override;
  void Attach(BlitContext& context) override;
  void Detach() override;

  CompositingOp op;
  RasterPainter* operands[3] = {};
  GraphicXWalker output;
  uint32_t producers_used = 0;
  uint32_t kept_backdrop_runs = 0;  // clip-of-zero runs left as the in-place backdrop (for tests)  // bit (1 << producer) for every producer run so far (for tests)
};

}  // namespace velloria::imaging_model
