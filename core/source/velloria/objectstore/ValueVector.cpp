/*
 * Stores values in a doubly linked list of equal-sized chunks taken from the heap. Until Forget,
 * the write position lies on a slot inside a chunk and not at its end, so it can serve as the end
 * position for walks; Push keeps this by adding a chunk before the last slot is used. Removal only
 * steps the write position back, leaving emptied chunks linked for reuse.
 */
#include "velloria/objectstore/ValueVector.h"

#include <cassert>
#include <utility>

#include "velloria/runtime/Error.h"
#include "velloria/objectstore/ObjectHeap.h"

namespace velloria::pdf::store {

ValueVector::ValueVector(ObjectHeap& heap, uint32_t chunkCapacity) : heap_(&heap), chunkCapacity_(chunkCapacity) {
  AddChunk();
}

void ValueVector::AddChunk() {
  const uint64_t bytes = uint64_t{chunkCapacity_} * sizeof(Value);
  if (chunkCapacity_ == 0 || bytes > UINT32_MAX) ThrowRuntimeError(kVellorRuntimeLimitErr);
  auto* chunk = static_cast<ValueChunk*>(heap_->Allocate(sizeof(ValueChunk), alignof(ValueChunk)));
  auto* slots = static_cast<Value*>(heap_->Allocate(static_cast<size_t>(bytes), alignof(Value)));
  chunk->first = slots;
  chunk->end = slots + chunkCapacity_;
  chunk->next = nullptr;
  if (current_ == nullptr) {
    chunk->previous = nullptr;
    firstChunk_ = chunk;
    current_ = chunk;
    write_ = chunk->first;
    chunkCount_ = 1;
    return;
  }
  assert(current_->next == nullptr);
  chunk->previous = current_;
  current_->next = chunk;
  IndexChunk(chunk);
}

void ValueVector::IndexChunk(ValueChunk* chunk) {
  if (chunkCount_ == UINT32_MAX) ThrowRuntimeError(kVellorRuntimeLimitErr);
  if (chunkCount_ >= indexCapacity_) {
    if (indexCapacity_ > UINT32_MAX / 2) ThrowRuntimeError(kVellorRuntimeLimitErr);
    const uint32_t capacity = indexCapacity_ == 0 ? 8 : indexCapacity_ * 2;
    auto* grown = static_cast<ValueChunk**>(heap_->Allocate(size_t{capacity} * sizeof(ValueChunk*), alignof(ValueChunk*)));
    if (chunkIndex_) {
      for (uint32_t k = 0; k < chunkCount_; ++k) grown[k] = chunkIndex_[k];
    } else {
      grown[0] = firstChunk_;  // the index starts with the second chunk
    }
    chunkIndex_ = grown;
    indexCapacity_ = capacity;
  }
  chunkIndex_[chunkCount_++] = chunk;
}

Value* ValueVector::Push(Value v) {
  // With a capacity of 4, the fourth value triggers the new chunk, and the write position then
  // moves to its first slot. A next chunk left over from removals is used instead of a new one.
  if (write_ + 1 == current_->end && current_->next == nullptr) AddChunk();
  Value* slot = write_;
  *slot = v;
  ++count_;
  ++write_;
  if (write_ == current_->end) {
    current_ = current_->next;
    write_ = current_->first;
  }
  return slot;
}

Value* ValueVector::Last() const {
  assert(count_ > 0);
  // A write position on a chunk's first slot means the last value ends the chunk before.
  if (write_ == current_->first) return current_->previous->end - 1;
  return write_ - 1;
}

void ValueVector::StepBack() {
  if (write_ == current_->first) {
    current_ = current_->previous;
    write_ = current_->end - 1;
  } else {
    --write_;
  }
}

void ValueVector::RemoveLast() {
  assert(count_ > 0);
  StepBack();
  --count_;
}

ValuePosition ValueVector::Begin() const {
  if (count_ == 0) return End();
  return {firstChunk_->first, firstChunk_};
}

void ValueVector::Advance(ValuePosition& p) {
  ++p.slot;
  if (p.slot == p.chunk->end) {
    p.chunk = p.chunk->next;
    p.slot = p.chunk ? p.chunk->first : nullptr;
  }
}

void ValueVector::Retreat(ValuePosition& p) {
  if (p.slot == p.chunk->first) {
    p.chunk = p.chunk->previous;
    p.slot = p.chunk->end - 1;
  } else {
    --p.slot;
  }
}

ValuePosition ValueVector::PositionAt(size_t index) const {
  assert(index <= count_);
  if (index == count_) return End();
  // There is no index while the vector has one chunk, so the first is reached directly. Beyond it,
  // index 9 at capacity 4 is slot 1 of chunk 2, counting from 0.
  if (index < chunkCapacity_) return {firstChunk_->first + index, firstChunk_};
  ValueChunk* chunk = chunkIndex_[index / chunkCapacity_];
  return {chunk->first + index % chunkCapacity_, chunk};
}

Value* ValueVector::At(size_t index) const {
  assert(index < count_);
  return PositionAt(index).slot;
}

void ValueVector::Insert(size_t index, Value v) {
  assert(index <= count_);
  // Makes room at the end. Inserting x at 1 in a b c gives a b c x, and the swaps then carry b, c
  // and finally the extra x along, leaving a x b c.
  Push(v);
  Value carried = v;
  for (ValuePosition p = PositionAt(index); !(p == End()); Advance(p)) std::swap(*p.slot, carried);
}

void ValueVector::Erase(size_t first, size_t end) {
  assert(first <= end && end <= count_);
  if (first == end) return;
  ValuePosition to = PositionAt(first);
  // The target trails the source, so no surviving value is overwritten before it has moved.
  for (ValuePosition from = PositionAt(end); !(from == End()); Advance(from), Advance(to)) *to.slot = *from.slot;
  for (size_t n = end - first; n > 0; --n) StepBack();
  count_ -= end - first;
}

// current_ becomes null and Push reads through it, so AddChunk must run before the vector takes
// values again.
void ValueVector::Forget() {
  count_ = 0;
  firstChunk_ = nullptr;
  current_ = nullptr;
  write_ = nullptr;
  chunkIndex_ = nullptr;
  chunkCount_ = 0;
  indexCapacity_ = 0;
}

}  // namespace velloria::pdf::store
