// The record behind an array or dictionary value.
#pragma once

#include <cstdint>

#include "velloria/io/DataStore.h"
#include "velloria/objectstore/ValueVector.h"

namespace velloria::pdf::store {

class IndirectObject;

// An array's elements are its values in order; a dictionary's alternate key (a name) and value.
// A stream is a dictionary whose container carries stream data (an offset in the file, or a store).
class Container {
 public:
  static constexpr uint32_t kChunkCapacity = 10;

  // A new container with an empty element vector in `heap`, its clean-up registered there.
  static Container* Create(ObjectHeap& heap, int64_t identity, int32_t sourceObjectStream, IndirectObject* owner);

  // Parsed containers: base offset + reader position after the opening delimiter. Containers made
  // in memory or whose stream data was replaced: the next value of the store's container counter.
  int64_t identity;
  // The object stream the outermost container of an object came from; 0 for the file body and
  // nested containers; -1 for containers made in memory.
  int32_t sourceObjectStream;
  // Reader position of the first byte of stream data; 0 when there is none in the file.
  int64_t streamDataOffset = 0;
  // Stream data held in memory (set when stream data is replaced), or null.
  data_io::DataStoreRef streamDataStore;
  IndirectObject* owner;
  ValueVector elements;

  // Map order for containers used as keys: identity, then source object stream.
  friend bool operator<(const Container& a, const Container& b) {
    if (a.identity != b.identity) return a.identity < b.identity;
    return a.sourceObjectStream < b.sourceObjectStream;
  }
  bool SameIdentity(const Container& o) const {
    return identity == o.identity && sourceObjectStream == o.sourceObjectStream;
  }

 private:
  friend class velloria::TransientHeap;
  Container(ObjectHeap& heap, int64_t id, int32_t source, IndirectObject* o)
      : identity(id), sourceObjectStream(source), owner(o), elements(heap, kChunkCapacity) {}
};

}  // namespace velloria::pdf::store
