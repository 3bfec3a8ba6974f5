// The tagged value every PDF object is built from, and the records behind its pointer payloads.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

namespace velloria::pdf::store {

class Container;

enum ValueTag : uint32_t {
  kNullTag = 0,
  kBooleanTag = 1,
  kIntegerTag = 2,
  kRealTag = 3,
  kNameTag = 4,
  kStringTag = 5,
  kArrayTag = 6,
  kDictionaryTag = 7,
  kReferenceTag = 8,
  kInt64Tag = 9,
};

// Name record: length, flag byte (always 0), the bytes, one NUL. The length is authoritative (a
// name may hold a NUL byte from "#00").
struct NameRecord {
  int32_t length;
  uint8_t flag;
  const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
  char* bytes() { return reinterpret_cast<char*>(this + 1); }
  std::string_view view() const { return {bytes(), static_cast<size_t>(length)}; }
};

// String record: length, form flag (1 = hexadecimal form, 0 = literal), the bytes. Parsed strings
// carry no terminator; strings set through the setters do.
struct StringRecord {
  int32_t length;
  uint8_t hexForm;
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(this + 1); }
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes()), static_cast<size_t>(length)}; }
};
static_assert(sizeof(NameRecord) % alignof(NameRecord) == 0 && sizeof(StringRecord) == sizeof(NameRecord));

// Reference record, also the plain {object number, generation} pair passed around by value.
struct Reference {
  int32_t number = 0;
  int32_t generation = 0;
  friend bool operator==(const Reference&, const Reference&) = default;
};

// A 32-bit tag and a payload. The payload is 32 bits of immediate data (boolean, integer, real) or
// a pointer to a record, so the value is 8 bytes on 32-bit targets and 16 on 64-bit ones (tag,
// 4 bytes of padding, a pointer-sized payload). It is trivially copyable and written in place.
struct Value {
  uint32_t tag;
  union Payload {
    uint32_t boolean;
    int32_t integer;
    float real;
    NameRecord* name;
    StringRecord* string;
    Container* container;
    Reference* reference;
    int64_t* int64;
  } payload;

  static Value Null() { Value v{kNullTag, {}}; v.payload.int64 = nullptr; return v; }
  static Value Boolean(bool b) { Value v = Null(); v.tag = kBooleanTag; v.payload.boolean = b ? 1 : 0; return v; }
  static Value Integer(int32_t i) { Value v = Null(); v.tag = kIntegerTag; v.payload.integer = i; return v; }
  static Value Real(float r) { Value v = Null(); v.tag = kRealTag; v.payload.real = r; return v; }
  static Value Name(NameRecord* r) { Value v{kNameTag, {}}; v.payload.name = r; return v; }
  static Value String(StringRecord* r) { Value v{kStringTag, {}}; v.payload.string = r; return v; }
  static Value Array(Container* c) { Value v{kArrayTag, {}}; v.payload.container = c; return v; }
  static Value Dictionary(Container* c) { Value v{kDictionaryTag, {}}; v.payload.container = c; return v; }
  static Value Ref(Reference* r) { Value v{kReferenceTag, {}}; v.payload.reference = r; return v; }
  static Value Int64(int64_t* r) { Value v{kInt64Tag, {}}; v.payload.int64 = r; return v; }

  bool IsNull() const { return tag == kNullTag; }
  bool IsName() const { return tag == kNameTag; }
  bool IsString() const { return tag == kStringTag; }
  bool IsArray() const { return tag == kArrayTag; }
  bool IsDictionary() const { return tag == kDictionaryTag; }
  bool IsReference() const { return tag == kReferenceTag; }
  bool IsNumber() const { return tag == kIntegerTag || tag == kRealTag; }
  bool IsContainer() const { return tag == kArrayTag || tag == kDictionaryTag; }

  // True for a name whose bytes equal `text`.
  bool IsNameEqual(std::string_view text) const { return tag == kNameTag && payload.name->view() == text; }
};
static_assert(std::is_trivially_copyable_v<Value>);
static_assert(sizeof(Value) == (sizeof(void*) > 4 ? 16 : 8));

}  // namespace velloria::pdf::store
