// The array handle: indexed lookups (resolving references), typed getters and setters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "velloria/objectstore/Object.h"

namespace velloria::pdf::store {

class Container;
struct ValueChunk;

struct Rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
struct Matrix {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

class Array : public Object {
 public:
  Array() = default;

  Container& container() const { return *value_->payload.container; }
  size_t Count() const;

  // 0 <= index < count, else kVellorRuntimeCorruptDataErr. Get resolves a reference one level;
  // GetDirect gives the element itself.
  Object Get(size_t index) const;
  Object GetDirect(size_t index) const;

  // Typed getters: a null element, or one of another kind, is kVellorRuntimeCorruptDataErr.
  Dictionary GetRequiredDictionary(size_t index) const;
  Array GetRequiredArray(size_t index) const;
  Name GetRequiredName(size_t index) const;
  String GetRequiredString(size_t index) const;
  int32_t GetRequiredInteger(size_t index) const;
  float GetNumber(size_t index) const;

  // Six numbers {a b c d e f}; at least 6 elements, later ones ignored.
  Matrix GetMatrix() const;

  // Setters: 0 <= index <= count (index == count appends), else error 2. Replacing goes through
  // Get (a reference designates the referenced object's root), except SetReference.
  void SetInteger(size_t index, int32_t value);
  void SetName(size_t index, std::string_view text);
  void SetReal(size_t index, float value);
  void SetReference(size_t index, Reference ref);
  // index == count appends a literal string holding a copy of the bytes; a smaller index replaces
  // the bytes of the string there (which keeps its form). Error 2 for another element kind, an
  // index beyond the count, or null bytes with a non-zero length.
  void SetString(size_t index, const uint8_t* bytes, size_t length);
  // Insert a new empty container at index (later elements move up) and return its handle.
  Array InsertNewArray(size_t index);
  Dictionary InsertNewDictionary(size_t index);
  // 0 <= index < count; later elements move down.
  void Remove(size_t index);

 private:
  friend class Object;
  friend class Dictionary;
  friend class ArrayCursor;
  explicit Array(const Object& o) : Object(o) {}
  Value* ElementSlot(size_t index) const;  // checks 0 <= index < count
  void AppendValue(Value v);
  Container* NewContainer() const;
};

// Reads an array's elements in order in one pass. Each step is O(1) amortised, where Get(i) walks
// the element chunks from the start, so loops over long arrays stay linear. The array must not
// change while a cursor walks it; elements removed meanwhile end the walk.
class ArrayCursor {
 public:
  explicit ArrayCursor(const Array& array);
  bool AtEnd() const { return index_ >= array_.Count(); }
  size_t index() const { return index_; }
  // The current element, resolved one level; kVellorRuntimeCorruptDataErr at the end.
  Object Get() const;
  // The current element itself (a reference stays one).
  Object GetDirect() const;
  // Moves to the next element; nothing at the end.
  void Next();

 private:
  Array array_;
  size_t index_ = 0;
  Value* slot_ = nullptr;
  ValueChunk* chunk_ = nullptr;
};

// The four numbers of a rectangle array, normalised (x0 <= x1, y0 <= y1). At least 4 elements,
// each resolving to a number; kVellorRuntimeCorruptDataErr otherwise.
Rect GetRectangle(const Array& array);

}  // namespace velloria::pdf::store
