// Pixel producers fill an operation painter's output planes run by run. The copy producer is the
// pass-through: its run is a registered source plane set itself.
#pragma once

#include <cstdint>

#include "velloria/imaging_model/Arena.h"
#include "velloria/imaging_model/Raster.h"

namespace velloria::imaging_model {

class PixelProducer {
 public:
  virtual ~PixelProducer() = default;
  // Produces the run [x0, x1) of the current row; returns its end.
  virtual int32_t Produce(int32_t x0, int32_t x1) = 0;
};

// A list of plane sets that producers register their outputs in.
using PlaneSetList = ArenaVector<GraphicXWalker>;

class CopyPixelProducer final : public PixelProducer {
 public:
  explicit CopyPixelProducer(uint32_t set_index) : index(set_index) {}
  // Writes nothing: the run's pixels are the registered source planes.
  int32_t Produce(int32_t, int32_t x1) override { return x1; }
  uint32_t index;  // of the registered plane set in the list
};

// Registers a copy of `source` in `list` (growing it by eleven entries when full) and returns a
// copy producer that names it.
CopyPixelProducer* MakeCopyPixelProducerImpl(TransientHeap& heap, PlaneSetList& list, const GraphicXWalker& source);

}  // namespace velloria::imaging_model
