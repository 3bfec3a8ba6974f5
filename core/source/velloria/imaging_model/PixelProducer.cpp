/*
 * Registers a plane set and returns a producer naming it.
 */
#include "velloria/imaging_model/PixelProducer.h"

namespace velloria::imaging_model {

CopyPixelProducer* MakeCopyPixelProducerImpl(TransientHeap& heap, PlaneSetList& list, const GraphicXWalker& source) {
  // Read before the push, the size is the new entry's index.
  CopyPixelProducer* p = heap.New<CopyPixelProducer>(static_cast<uint32_t>(list.size()));
  list.PushBackGrowBy(source, 11);
  return p;
}

}  // namespace velloria::imaging_model
