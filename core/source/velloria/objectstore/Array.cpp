/*
 * Reads and edits an array value through a handle that points at it, so copies of the handle see
 * the same elements. Indexed reads go through ElementSlot, which checks the index, and then either
 * resolve a reference or hand out the slot itself. Setters append when the index equals the count
 * and otherwise change the existing element in place. ArrayCursor walks the same element chunks
 * without starting over for each index.
 */
#include "velloria/objectstore/Array.h"

#include <algorithm>

#include "velloria/objectstore/Container.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::store {

namespace {
[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }
}  // namespace

size_t Array::Count() const { return container().elements.count(); }

Value* Array::ElementSlot(size_t index) const {
  if (index >= Count()) Corrupt();
  return container().elements.At(index);
}

ArrayCursor::ArrayCursor(const Array& array) : array_(array) {
  const ValuePosition p = array_.container().elements.Begin();
  slot_ = p.slot;
  chunk_ = p.chunk;
}

Object ArrayCursor::Get() const {
  if (AtEnd()) Corrupt();
  return array_.ResolveValue(slot_);
}

Object ArrayCursor::GetDirect() const {
  if (AtEnd()) Corrupt();
  return Object(array_, slot_);
}

// The slot, its chunk and the index must move in step, because AtEnd compares only the index with
// the current count.
void ArrayCursor::Next() {
  if (AtEnd()) return;
  ValuePosition p{slot_, chunk_};
  ValueVector::Advance(p);
  slot_ = p.slot;
  chunk_ = p.chunk;
  ++index_;
}

Object Array::Get(size_t index) const { return ResolveValue(ElementSlot(index)); }
Object Array::GetDirect(size_t index) const { return Object(*this, ElementSlot(index)); }

Dictionary Array::GetRequiredDictionary(size_t index) const { return Get(index).AsDictionary(); }
Array Array::GetRequiredArray(size_t index) const { return Get(index).AsArray(); }
Name Array::GetRequiredName(size_t index) const { return Get(index).AsName(); }
String Array::GetRequiredString(size_t index) const { return Get(index).AsString(); }
int32_t Array::GetRequiredInteger(size_t index) const { return Get(index).IntegerValue(); }
float Array::GetNumber(size_t index) const { return Get(index).NumberValue(); }

Matrix Array::GetMatrix() const {
  if (Count() < 6) Corrupt();
  return {GetNumber(0), GetNumber(1), GetNumber(2), GetNumber(3), GetNumber(4), GetNumber(5)};
}

Rect GetRectangle(const Array& array) {
  if (array.Count() < 4) Corrupt();
  float e[4];
  for (size_t i = 0; i < 4; ++i) e[i] = array.GetNumber(i);
  // Any two opposite corners will do: [100 700 20 650] gives {20, 650, 100, 700}.
  return {std::min(e[0], e[2]), std::min(e[1], e[3]), std::max(e[0], e[2]), std::max(e[1], e[3])};
}

void Array::AppendValue(Value v) {
  container().elements.Push(v);
  MarkModified();
}

// The record comes from the owning object's heap, so an array without an object cannot make one.
// The -1 marks a container made in memory; without a store its identity is 0.
Container* Array::NewContainer() const {
  if (object_ == nullptr) Corrupt();
  const int64_t identity = store_ ? store_->NextContainerIdentity() : 0;
  return Container::Create(object_->heap(), identity, -1, object_);
}

void Array::SetInteger(size_t index, int32_t value) {
  const size_t count = Count();
  if (index > count) Corrupt();
  if (index == count) return AppendValue(Value::Integer(value));
  // Get follows a reference, so the integer may belong to another indirect object; that is why
  // found, not this array, is marked modified. A real or null element is refused, not converted.
  Object found = Get(index);
  if (found.tag() != kIntegerTag) Corrupt();
  found.value()->payload.integer = value;
  found.MarkModified();
}

void Array::SetName(size_t index, std::string_view text) {
  if (text.data() == nullptr) Corrupt();
  const size_t count = Count();
  if (index > count) Corrupt();
  if (index == count) return AppendValue(Value::Name(NewNameRecord(text)));
  Get(index).SetName(text);
}

void Array::SetReal(size_t index, float value) {
  const size_t count = Count();
  if (index > count) Corrupt();
  if (index == count) return AppendValue(Value::Real(value));
  Get(index).SetReal(value);
}

void Array::SetReference(size_t index, Reference ref) {
  const size_t count = Count();
  if (index > count) Corrupt();
  if (index == count) {
    if (object_ == nullptr) Corrupt();
    // The value holds only a pointer, so the reference is copied into the object's heap to outlive
    // this call.
    auto* r = static_cast<Reference*>(object_->heap().Allocate(sizeof(Reference), alignof(Reference)));
    *r = ref;
    return AppendValue(Value::Ref(r));
  }
  // Takes the slot without resolving, so the stored reference itself is redirected and its old
  // target is left alone.
  Value* slot = ElementSlot(index);
  if (slot->tag != kReferenceTag) Corrupt();
  *slot->payload.reference = ref;
  MarkModified();
}

Array Array::InsertNewArray(size_t index) {
  if (index > Count()) Corrupt();
  container().elements.Insert(index, Value::Array(NewContainer()));
  MarkModified();
  // Looks the element up after the insertion, so that the handle points at the slot where the
  // container now sits.
  return GetRequiredArray(index);
}

Dictionary Array::InsertNewDictionary(size_t index) {
  if (index > Count()) Corrupt();
  container().elements.Insert(index, Value::Dictionary(NewContainer()));
  MarkModified();
  return GetRequiredDictionary(index);
}

void Array::Remove(size_t index) {
  if (index >= Count()) Corrupt();
  container().elements.Erase(index, index + 1);
  MarkModified();
}

}  // namespace velloria::pdf::store
