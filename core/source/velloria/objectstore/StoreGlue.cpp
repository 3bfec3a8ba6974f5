#include "velloria/objectstore/StoreGlue.h"

#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Container.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/ScanReader.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::store {

std::shared_ptr<IndirectObject> MakeNullObject() { return IndirectObject::MakeNullRoot(nullptr, Reference{0, 0}); }

const Value* RootOf(const IndirectObject& object) {
  auto& root = const_cast<IndirectObject&>(object).root();
  return root.empty() ? nullptr : root.Last();
}

int32_t ObjectNumberOf(const IndirectObject& object) { return object.number; }
int32_t GenerationOf(const IndirectObject& object) { return object.generation; }

const Value* FindKey(const Value& dict, std::string_view key) {
  if (dict.tag != kDictionaryTag) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  const Value* v = Dictionary::FindValue(dict, key);
  return v->tag == kNullTag ? nullptr : v;
}

size_t ArraySize(const Value& array) {
  if (array.tag != kArrayTag) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  return array.payload.container->elements.count();
}

const Value& ArrayAt(const Value& array, size_t i) {
  if (i >= ArraySize(array)) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  return *array.payload.container->elements.At(i);
}

int64_t StreamDataOffsetOf(const Value& dict) {
  return dict.tag == kDictionaryTag ? dict.payload.container->streamDataOffset : 0;
}

bool HasStreamData(const Value& dict) {
  return dict.tag == kDictionaryTag &&
         (dict.payload.container->streamDataOffset != 0 || dict.payload.container->streamDataStore != nullptr);
}

int64_t DataStoreLength(data_io::DataStore& data) {
  const uint64_t n = data.GetLength();
  return n > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(n);
}

ScanBlock DataStoreBlock(const std::shared_ptr<data_io::DataStore>& data, int64_t offset) {
  ScanBlock b;
  if (offset < 0) return b;
  data_io::DataBlockRef block = data->GetBlock(static_cast<uint64_t>(offset));
  if (!block || block->size == 0) return b;
  b.data = block->data;
  b.size = block->size;
  b.keep = std::move(block);
  return b;
}

}  // namespace velloria::pdf::store
