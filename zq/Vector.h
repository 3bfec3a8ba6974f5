// Vectors: the struct kind "Vector", a growable array of value words, and "Set", the same layout and
// operations under a descriptor of its own (no membership rule is enforced).
#pragma once

#include <cstddef>

#include "zq/StructDescriptor.h"
#include "zq/Value.h"

namespace vqt {

// The payload of a "Vector" or "Set" value.
struct VectorStruct {
  Word* elements;  // capacity words; those past the length are not part of the vector
  size_t length;
  size_t capacity;
};

extern const StructDescriptor kVectorDescriptor;
extern const StructDescriptor kSetDescriptor;

class Vector : public Value {
 public:
  // A null holder.
  Vector() noexcept = default;
  // Room for max(capacity, 1) elements, the first `length` of them null (length is raised to the
  // room when it exceeds it).
  Vector(size_t length, size_t capacity);
  // A new "Set" value of the same form.
  static Vector newSet(size_t length, size_t capacity);

  // The value itself when it is a "Vector" (or, with the second form, a "Set"), else null.
  static Vector cast(const Value& v) noexcept;
  static Vector castSet(const Value& v) noexcept;

  VectorStruct* record() const noexcept { return static_cast<VectorStruct*>(structPayload()); }
  size_t length() const noexcept { return record()->length; }
  size_t capacity() const noexcept { return record()->capacity; }
  // The address of element i (i below the length).
  Word* operator[](size_t i) const noexcept { return record()->elements + i; }
  // Element i (a new reference).
  Value get(size_t i) const noexcept { return Value::borrow(record()->elements[i]); }
  // Replaces element i.
  void set(size_t i, const Value& v) const noexcept;

  // Stores the value at the end; a full vector first grows to 2 × capacity + 2.
  void append(const Value& v) const;
  // Grows to 2 × capacity + other length when the other's elements do not fit, then appends them.
  void appendAll(const Vector& other) const;
  // Grows as append when full, moves the elements from index on up by one, stores the value.
  void insertAt(size_t index, const Value& v) const;
  // Releases the element, moves the later ones down by one.
  void removeAt(size_t index) const;
  // Shrinking releases the elements from n on; growing raises the capacity to max(2 × capacity, n)
  // when n exceeds it and fills the new elements with null.
  void setLength(size_t n) const;

 private:
  explicit Vector(Value v) noexcept : Value(std::move(v)) {}
  static Vector make(const StructDescriptor& d, size_t length, size_t capacity);
};

// Installs the vector maker of copied bitmap images (called when the runtime starts).
void installVectorMaker();

}  // namespace vqt
