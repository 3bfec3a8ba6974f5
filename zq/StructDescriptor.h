// Struct values and their descriptors.
//
// A struct value is a block of kind 15 whose head points to a static descriptor; kinds are told
// apart by descriptor identity. The runtime's registry finds built-in descriptors by the atom of a
// type name (`vqt::Runtime::findStructDescriptor`).
#pragma once

#include <cstddef>
#include <cstdint>

#include "zq/Value.h"

namespace vqt {

// One static record per kind; nine fields in this order.
struct StructDescriptor {
  size_t size;       // payload size in bytes
  const char* name;  // the kind's own name
  // Releases what the payload holds; called once, when the block dies, before it is freed.
  void (*destroy)(const StructDescriptor* d, void* payload);
  // Fills the payload of a new block from an existing one, taking references.
  void (*copy)(const StructDescriptor* d, void* newPayload, const void* oldPayload);
  // Stores the kind's text form (a string value holding one reference) in the holder.
  void (*toString)(Value* result, const StructDescriptor* d, const void* payload);
  // Interface query by atom name. `out` is where the answer goes: a `vqt::Value` for "Value", a
  // `vqt::MutableRefAccessor*` for "MutableRef::accessor"; it may be null for a presence test.
  bool (*query)(const StructDescriptor* d, void* payload, const Value& name, void* out);
  // The address of the payload word that holds the back-pointer of a weak reference to this value,
  // or null when the kind cannot be weakly referenced.
  Word* (*weakLink)(const StructDescriptor* d, void* payload);
  // Cache kinds only: drops a cached value nobody else holds. A descriptor with this field set makes
  // its blocks tracked blocks.
  void (*purge)(const StructDescriptor* d, void* payload);
  uintptr_t reserved;

  bool tracked() const noexcept { return purge != nullptr; }
};

// The payload of a struct value of kind `d`, or null when the value is not of that kind.
template <class T>
T* structPayloadAs(const Value& v, const StructDescriptor& d) noexcept {
  return v.isStruct(d) ? static_cast<T*>(v.structPayload()) : nullptr;
}

// The registry by name: `findStructDescriptor` answers the descriptor registered under a predefined
// atom's index. The runtime registers the built-in kinds of this library when it starts; other
// libraries may register kinds of their own under predefined atoms through this call.
void registerStructDescriptor(uint32_t atomIndex, const StructDescriptor& d);

// Answers whether a query name (any value) is the predefined atom of that index.
bool isAtomOfIndex(const Value& name, uint32_t index) noexcept;

}  // namespace vqt
