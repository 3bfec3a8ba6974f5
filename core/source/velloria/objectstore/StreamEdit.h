// Replacing the data of a stream object in memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Object.h"

namespace velloria::pdf::store {

// Gives `stream` (a dictionary) a private copy of `length` bytes as its data: the container takes a
// new identity from the store's counter and source -1, its file offset is cleared, /Length is set
// (a /Length that is not a direct integer, such as a reference, is replaced) and the object is
// recorded as modified. Lengths beyond 32 bits are kVellorRuntimeLimitErr.
void SetStreamData(Dictionary& stream, const uint8_t* bytes, size_t length);

// A heap copy of the data `stream` holds in memory (set by SetStreamData), independent of the
// object from then on. kVellorRuntimeCorruptDataErr when the stream holds no data in memory.
data_io::DataStoreRef CopyToHeapDataStore(const Dictionary& stream);

}  // namespace velloria::pdf::store
