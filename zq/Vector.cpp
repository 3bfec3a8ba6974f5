/*
 * Supplies the storage and reference handling behind a growable array of value words, used alike
 * by two struct kinds. The array lives apart from the struct payload, so growth replaces the array
 * and leaves the payload in place. Each live element owns one reference: storing a word retains
 * it, dropping it releases it, and moves within the array change no counts. Growth comes before
 * any other change, so a length_error leaves the elements as they were.
 */
#include "zq/Vector.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "zq/BitmapImageStruct.h"
#include "zq/Runtime.h"
#include "zq/StringBuffer.h"

namespace vqt {
namespace {

Word* allocElements(size_t capacity) {
  if (capacity > std::numeric_limits<size_t>::max() / sizeof(Word)) throw std::length_error("vqt::Vector too long");
  return static_cast<Word*>(runtime().allocStorage(capacity * sizeof(Word)));
}

void freeElements(Word* e, size_t capacity) {
  if (e) runtime().freeStorage(capacity * sizeof(Word), e);
}

// A new array of `capacity` words holding the live elements; the old array is freed.
void regrow(VectorStruct& r, size_t capacity) {
  // Obtained first, so that a throw here leaves the old array in place. The words are then copied
  // bitwise and their references pass to the new array.
  Word* e = allocElements(capacity);
  if (r.length) std::memcpy(e, r.elements, r.length * sizeof(Word));
  freeElements(r.elements, r.capacity);
  r.elements = e;
  r.capacity = capacity;
}

size_t checkedGrowth(size_t capacity, size_t extra) {
  // Passing this test means 2 × capacity + extra fits in size_t; capacity 4 with extra 2 gives 10.
  if (capacity > (std::numeric_limits<size_t>::max() - extra) / 2) throw std::length_error("vqt::Vector too long");
  return 2 * capacity + extra;
}

void vectorDestroy(const StructDescriptor*, void* payload) {
  auto* r = static_cast<VectorStruct*>(payload);
  for (size_t i = 0; i < r->length; ++i) releaseWord(std::exchange(r->elements[i], kNullWord));
  freeElements(r->elements, r->capacity);
  r->elements = nullptr;
  r->length = r->capacity = 0;
}

void vectorCopy(const StructDescriptor*, void* to, const void* from) {
  const auto* s = static_cast<const VectorStruct*>(from);
  auto* t = static_cast<VectorStruct*>(to);
  // The copy is trimmed to the live elements, with room for at least one. The elements are shared,
  // each gaining a reference.
  t->capacity = s->length ? s->length : 1;
  t->elements = allocElements(t->capacity);
  t->length = s->length;
  for (size_t i = 0; i < s->length; ++i) {
    retainWord(s->elements[i]);
    t->elements[i] = s->elements[i];
  }
}

void vectorToString(Value* result, const StructDescriptor*, const void* payload) {
  const auto* r = static_cast<const VectorStruct*>(payload);
  StringBuffer text(64);
  text.append('[');
  for (size_t i = 0; i < r->length; ++i) {
    if (i) text.append(',');
    text.append(Value::borrow(r->elements[i]));
  }
  text.append(']');
  *result = text.toString();
}

Value makeEmptyVector(size_t capacity) { return Vector(0, capacity); }

}  // namespace

const StructDescriptor kVectorDescriptor = {sizeof(VectorStruct), "Vector", vectorDestroy, vectorCopy,
                                            vectorToString, nullptr, nullptr, nullptr, 0};
const StructDescriptor kSetDescriptor = {sizeof(VectorStruct), "Set", vectorDestroy, vectorCopy,
                                         vectorToString, nullptr, nullptr, nullptr, 0};

Vector Vector::make(const StructDescriptor& d, size_t length, size_t capacity) {
  const size_t room = capacity ? capacity : 1;
  Word* e = allocElements(room);
  // A length beyond the room is cut to it: length 5 with capacity 2 gives two null elements.
  if (length > room) length = room;
  for (size_t i = 0; i < length; ++i) e[i] = kNullWord;
  Value v;
  auto* r = static_cast<VectorStruct*>(newStruct(d, v));
  r->elements = e;
  r->length = length;
  r->capacity = room;
  return Vector(std::move(v));
}

Vector::Vector(size_t length, size_t capacity) : Vector(make(kVectorDescriptor, length, capacity)) {}

Vector Vector::newSet(size_t length, size_t capacity) { return make(kSetDescriptor, length, capacity); }

Vector Vector::cast(const Value& v) noexcept { return v.isStruct(kVectorDescriptor) ? Vector(v) : Vector(); }

Vector Vector::castSet(const Value& v) noexcept { return v.isStruct(kSetDescriptor) ? Vector(v) : Vector(); }

void Vector::set(size_t i, const Value& v) const noexcept {
  // Retained before the release, so that the count rises before it falls when v is the word
  // already held here. The index must be below the length.
  retainWord(v.word());
  releaseWord(std::exchange(record()->elements[i], v.word()));
}

void Vector::append(const Value& v) const {
  VectorStruct& r = *record();
  if (r.length == r.capacity) regrow(r, checkedGrowth(r.capacity, 2));
  retainWord(v.word());
  r.elements[r.length++] = v.word();
}

void Vector::appendAll(const Vector& other) const {
  VectorStruct& r = *record();
  // Read the other's elements as they are now: it may be this very vector.
  const size_t n = other.length();
  // The length never exceeds the capacity, so the subtraction cannot wrap. With capacity 4, length
  // 3 and five elements to add, the array grows to 13.
  if (r.capacity - r.length < n) regrow(r, checkedGrowth(r.capacity, n));
  // Fetched only after the growth, which frees the old array when other is this same vector.
  const Word* from = other.record()->elements;
  for (size_t i = 0; i < n; ++i) {
    retainWord(from[i]);
    r.elements[r.length + i] = from[i];
  }
  r.length += n;
}

void Vector::insertAt(size_t index, const Value& v) const {
  VectorStruct& r = *record();
  // An index past the end turns into an append, and the memmove below then moves zero bytes.
  if (index > r.length) index = r.length;
  if (r.length == r.capacity) regrow(r, checkedGrowth(r.capacity, 2));
  std::memmove(r.elements + index + 1, r.elements + index, (r.length - index) * sizeof(Word));
  retainWord(v.word());
  r.elements[index] = v.word();
  ++r.length;
}

void Vector::removeAt(size_t index) const {
  VectorStruct& r = *record();
  if (index >= r.length) return;
  const Word old = r.elements[index];
  std::memmove(r.elements + index, r.elements + index + 1, (r.length - index - 1) * sizeof(Word));
  --r.length;
  // Released last, as a release can run a destroy function; by then the vector no longer contains
  // the word.
  releaseWord(old);
}

void Vector::setLength(size_t n) const {
  VectorStruct& r = *record();
  while (r.length > n) releaseWord(std::exchange(r.elements[--r.length], kNullWord));
  // From capacity 4, n = 6 gives 8 and n = 20 gives 20.
  if (n > r.capacity) regrow(r, std::max(checkedGrowth(r.capacity, 0), n));
  for (; r.length < n; ++r.length) r.elements[r.length] = kNullWord;
}

void installVectorMaker() { setVectorMaker(&makeEmptyVector); }

}  // namespace vqt
