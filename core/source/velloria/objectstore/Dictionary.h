// The dictionary handle: key lookups (resolving references), typed getters and setters, the
// inline-image key table and iteration over entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "velloria/objectstore/Object.h"
#include "velloria/objectstore/ValueVector.h"

namespace velloria::pdf::store {

class Container;

// Rows of the inline-image key table (full key and abbreviation).
enum ImageKey : int {
  kImageKeyBitsPerComponent, kImageKeyColorSpace, kImageKeyDecode, kImageKeyDecodeParms, kImageKeyFilter,
  kImageKeyHeight, kImageKeyImageMask, kImageKeyInterpolate, kImageKeyWidth, kImageKeyDeviceGray,
  kImageKeyDeviceRGB, kImageKeyDeviceCMYK, kImageKeyIndexed, kImageKeyASCIIHexDecode, kImageKeyASCII85Decode,
  kImageKeyLZWDecode, kImageKeyFlateDecode, kImageKeyRunLengthDecode, kImageKeyCCITTFaxDecode,
  kImageKeyDCTDecode, kImageKeyCount
};
struct ImageKeyRow {
  std::string_view full;
  std::string_view abbreviation;
};
const ImageKeyRow& GetImageKeyRow(ImageKey row);

class Dictionary : public Object {
 public:
  Dictionary() = default;

  Container& container() const { return *value_->payload.container; }
  // Number of entries (element pairs).
  size_t Count() const;

  // The value stored under `key` (the first pair holding it), without resolving references; the
  // shared null value when absent. kVellorRuntimeCorruptDataErr when `dict` is not a dictionary,
  // a key element met is not a name, the matching key has no value after it, or the walk ends on
  // an odd element count.
  static Value* FindValue(const Value& dict, std::string_view key);
  // The position of the first key element equal to `key`, or the end position; same rules.
  static ValuePosition FindKeyPosition(const Value& dict, std::string_view key);

  // The value under `key`, a reference resolved one level; a null handle when absent.
  Object Get(std::string_view key) const;
  Object GetByImageKey(ImageKey row, bool eitherName) const;
  bool Has(std::string_view key) const { return !Get(key).IsNull(); }

  // Typed getters. Absent (missing, null, or a reference to null): Required → error 2, Optional →
  // empty, with a default → the default. Another kind: error 2.
  Dictionary GetRequiredDictionary(std::string_view key) const;
  Array GetRequiredArray(std::string_view key) const;
  Name GetRequiredName(std::string_view key) const;
  String GetRequiredString(std::string_view key) const;
  Optional<Dictionary> GetOptionalDictionary(std::string_view key) const;
  Optional<Array> GetOptionalArray(std::string_view key) const;
  Optional<Name> GetOptionalName(std::string_view key) const;
  Optional<String> GetOptionalString(std::string_view key) const;
  // A reference stored under the key (not resolved); empty when absent.
  std::optional<Reference> GetOptionalReference(std::string_view key) const;
  bool GetBoolean(std::string_view key, bool defaultValue) const;
  int32_t GetRequiredInteger(std::string_view key) const;
  int32_t GetInteger(std::string_view key, int32_t defaultValue) const;
  float GetNumber(std::string_view key, float defaultValue) const;
  float GetRequiredNumber(std::string_view key) const;
  int64_t GetInt64(std::string_view key, int64_t defaultValue) const;
  int32_t GetRequiredIntegerByImageKey(ImageKey row, bool eitherName) const;
  bool GetBooleanByImageKey(ImageKey row, bool eitherName, bool defaultValue) const;

  // Setters. A present value is changed in place (a reference designates the referenced object's
  // root, except for SetReference) and its holding object is recorded as modified; an absent key
  // gets a new pair, or, when the key is present with a null value, that pair's value is replaced.
  void SetName(std::string_view key, std::string_view text);
  void SetString(std::string_view key, const uint8_t* bytes, size_t length);
  void SetInteger(std::string_view key, int32_t value);
  void SetBoolean(std::string_view key, bool value);
  void SetReal(std::string_view key, float value);
  void SetReference(std::string_view key, Reference ref);
  // A present value is replaced through Object::SetInt64 (error 2 unless it is an integer); an
  // absent key gets a 64-bit integer.
  void SetInt64(std::string_view key, int64_t value);
  // The array (dictionary) under key, or a new empty one added under it.
  Array GetOrCreateArray(std::string_view key);
  Dictionary GetOrCreateDictionary(std::string_view key);
  // Erases the key and its value when present; records the object as modified in both cases.
  void Remove(std::string_view key);

 private:
  friend class Object;
  friend class Array;
  explicit Dictionary(const Object& o) : Object(o) {}
  // Sets `key` to `v`: replaces the value of a present null pair, else appends a pair.
  void PutAbsent(std::string_view key, Value v);
  Container* NewContainer() const;
};

// Walks the entries of a dictionary in order, two elements at a time.
class DictionaryIterator {
 public:
  explicit DictionaryIterator(const Dictionary& dict);

  bool AtEnd() const;
  void Next();
  // The key bytes of the current entry; kVellorRuntimeCorruptDataErr when the key is not a name.
  std::string_view Key() const;
  // The value of the current entry, resolved one level; error 2 for a key without value.
  Object CurrentValue() const;
  // A handle to the element `k` slots after the current key (0 the key, 1 its value), not resolved.
  Object MakeKey(size_t k) const;

 private:
  Dictionary dict_;
  ValuePosition position_;
};

}  // namespace velloria::pdf::store
