/*
 * Replaces a stream object's data with bytes held in memory and hands out copies of such bytes.
 * Replacing builds the new store, points the container at it and then brings /Length into line;
 * copying reads the same container field back and throws when it is empty.
 */
#include "velloria/objectstore/StreamEdit.h"

#include <memory>
#include <span>

#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Container.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::store {

void SetStreamData(Dictionary& stream, const uint8_t* bytes, size_t length) {
  if (bytes == nullptr && length != 0) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  // /Length is written below as a signed 32-bit integer, so INT32_MAX is the largest length it can
  // state.
  if (length > INT32_MAX) ThrowRuntimeError(kVellorRuntimeLimitErr);
  Container& c = stream.container();
  // Built before the container is touched, so a failed allocation leaves the object as it was.
  auto data = std::make_shared<data_io::MemoryBufferDataStore>(std::span<const uint8_t>(bytes, length));
  c.identity = stream.store() ? stream.store()->NextContainerIdentity() : 0;
  c.sourceObjectStream = -1;
  c.streamDataStore = std::move(data);
  c.streamDataOffset = 0;
  if (Dictionary::FindValue(*stream.value(), "Length")->tag != kIntegerTag) stream.Remove("Length");
  stream.SetInteger("Length", static_cast<int32_t>(length));
  stream.MarkModified();
}

data_io::DataStoreRef CopyToHeapDataStore(const Dictionary& stream) {
  if (!stream.IsDictionary()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  const data_io::DataStoreRef& held = stream.container().streamDataStore;
  if (!held) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  // Memory stores hand out all their bytes in the block at offset 0.
  const data_io::DataBlockRef block = held->GetBlock(0);
  if (block->size != held->GetLength()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  return std::make_shared<data_io::MemoryBufferDataStore>(std::span<const uint8_t>(block->data, block->size));
}

}  // namespace velloria::pdf::store
