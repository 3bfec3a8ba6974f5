// Internal glue between the store's readers and the object model: parsing an indirect object at a
// position, and reading raw values. Only the store's own sources include it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velloria::pdf::store {

class IndirectObject;
class Store;
struct Reference;
struct Value;

struct ParsedObject {
  std::shared_ptr<IndirectObject> object;
  int64_t end = 0;  // reader position after the parse
};

// Parses one indirect object in the file at `offset`. With `expected` and `header`, "N G obj" is
// read first (N must equal the expected number unless `skip_number_check`); without `header` the
// object takes the expected numbers; without `expected` it is a free-standing value (a trailer).
// With `end` > 0 the parse sees only the file's bytes before `end`.
ParsedObject ParseObjectInFile(Store& store, int64_t offset, const Reference* expected, bool header,
                               bool skip_number_check, int32_t source, bool writer_mark, int64_t end = 0);
// Same over decoded bytes (objects inside an object stream): no header, no decrypter.
ParsedObject ParseObjectInBytes(Store& store, std::span<const uint8_t> bytes, int64_t offset, const Reference& ref,
                                int32_t source);
// An object whose only value is null (absent and free numbers).
std::shared_ptr<IndirectObject> MakeNullObject();

// The root value of an object, or null when it has none.
const Value* RootOf(const IndirectObject& object);
int32_t ObjectNumberOf(const IndirectObject& object);
int32_t GenerationOf(const IndirectObject& object);

// The value stored under `key` in a dictionary value, without resolving references; nullptr when
// absent or null. A value that is not a dictionary or has a non-name key is corrupt data.
const Value* FindKey(const Value& dict, std::string_view key);
// Elements of an array value (count and element i).
size_t ArraySize(const Value& array);
const Value& ArrayAt(const Value& array, size_t i);
// Stream data offset of a stream dictionary value (0 when none).
int64_t StreamDataOffsetOf(const Value& dict);
bool HasStreamData(const Value& dict);

// The decoded bytes of the stream `dict` held by `owner` (decrypted and passed through its filters),
// at most `limit` bytes (`whole` as for ReadAll).
std::vector<uint8_t> DecodeStreamData(Store& store, const std::shared_ptr<IndirectObject>& owner, const Value& dict,
                                      size_t limit, bool whole = false);

}  // namespace velloria::pdf::store

namespace velloria::data_io {
class DataStore;
}

namespace velloria::pdf::store {

struct ScanBlock;
int64_t DataStoreLength(data_io::DataStore& data);
ScanBlock DataStoreBlock(const std::shared_ptr<data_io::DataStore>& data, int64_t offset);

}  // namespace velloria::pdf::store
