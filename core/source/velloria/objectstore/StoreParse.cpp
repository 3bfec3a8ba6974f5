// Parsing indirect objects for the store: in the file at an offset, and inside decoded object
// stream data.
#include "velloria/io/BufferedStream.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/ObjectParser.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/StoreGlue.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::store {

ParsedObject ParseObjectInFile(Store& store, int64_t offset, const Reference* expected, bool header,
                               bool skip_number_check, int32_t source, bool writer_mark, int64_t end) {
  if (offset < 0 || offset >= store.length()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  data_io::DataStoreRef data = store.data_store();
  if (end > offset && end < store.length())
    data = std::make_shared<data_io::SubRangeDataStore>(std::move(data), 0, static_cast<uint64_t>(end));
  data_io::BufferedDataStore reader(std::move(data), static_cast<uint64_t>(offset));
  auto object =
      std::make_shared<IndirectObject>(&store, expected ? *expected : Reference{0, 0}, writer_mark ? 1 : 0);
  ParseIndirectObject(*object, reader, expected, source, skip_number_check, header);
  if (object->root().empty()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  // A cross-reference stream is never encrypted: read as an ordinary object with a decrypter, it
  // is parsed again without one.
  if (object->decrypter() && !writer_mark) {
    const Value* root = RootOf(*object);
    const Value* type = root && root->tag == kDictionaryTag ? FindKey(*root, "Type") : nullptr;
    if (type && type->tag == kNameTag && type->payload.name->view() == "XRef") {
      ParsedObject plain = ParseObjectInFile(store, offset, expected, header, skip_number_check, source, true);
      plain.object->writerMark = 0;
      return plain;
    }
  }
  return {std::move(object), static_cast<int64_t>(reader.position)};
}

ParsedObject ParseObjectInBytes(Store& store, std::span<const uint8_t> bytes, int64_t offset, const Reference& ref,
                                int32_t source) {
  if (offset < 0 || static_cast<size_t>(offset) > bytes.size() || bytes.size() > UINT32_MAX)
    ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  auto data = std::make_shared<data_io::RawDataStore>(bytes.data(), static_cast<uint32_t>(bytes.size()));
  data_io::BufferedDataStore reader(data, static_cast<uint64_t>(offset));
  auto object = std::make_shared<IndirectObject>(&store, ref, 0);
  ParseIndirectObject(*object, reader, &ref, source, false, false);
  if (object->root().empty()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  return {std::move(object), static_cast<int64_t>(reader.position)};
}

}  // namespace velloria::pdf::store
