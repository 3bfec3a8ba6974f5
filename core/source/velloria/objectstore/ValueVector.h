// A segmented vector of values whose chunks never move, so pointers to value slots stay valid while
// the owning heap lives. Containers, the root of an indirect object and parser operand stacks use it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "velloria/objectstore/ObjectHeap.h"
#include "velloria/objectstore/Value.h"


namespace velloria::pdf::store {

struct ValueChunk {
  ValueChunk* previous;
  ValueChunk* next;
  Value* first;
  Value* end;  // one past the last slot
};

// A slot and the chunk holding it. Positions inside a vector always designate a slot before the
// chunk's end; the end position is the write position.
struct ValuePosition {
  Value* slot = nullptr;
  ValueChunk* chunk = nullptr;
  friend bool operator==(const ValuePosition& a, const ValuePosition& b) { return a.slot == b.slot; }
};

class ValueVector {
 public:
  // Creates the vector with its first chunk, taken from `heap` like every later chunk.
  ValueVector(ObjectHeap& heap, uint32_t chunkCapacity);
  ValueVector(const ValueVector&) = delete;
  ValueVector& operator=(const ValueVector&) = delete;

  // Links a new chunk after the current one, which is the last. Throws kVellorRuntimeLimitErr when
  // a chunk's byte size does not fit in 32 bits.
  void AddChunk();

  // Appends `v` and returns its slot ("push" in the parsers).
  Value* Push(Value v);
  // The last value; the vector must not be empty.
  Value* Last() const;
  void RemoveLast();
  // Inserts at `index` (0 <= index <= count); later values move up by one slot.
  void Insert(size_t index, Value v);
  // Erases [first, end); later values move down.
  void Erase(size_t first, size_t end);
  // Empties the vector and forgets its chunks (their memory belongs to the heap).
  void Forget();

  size_t count() const { return count_; }
  bool empty() const { return count_ == 0; }
  uint32_t chunkCapacity() const { return chunkCapacity_; }
  ObjectHeap& heap() const { return *heap_; }

  // The slot of the value at `index` (< count), in constant time through the chunk index.
  Value* At(size_t index) const;
  ValuePosition PositionAt(size_t index) const;
  ValuePosition Begin() const;
  ValuePosition End() const { return {write_, current_}; }
  static void Advance(ValuePosition& p);
  static void Retreat(ValuePosition& p);

 private:
  void StepBack();
  void IndexChunk(ValueChunk* chunk);

  ObjectHeap* heap_;
  uint32_t chunkCapacity_;
  ValueChunk* firstChunk_ = nullptr;
  Value* write_ = nullptr;
  ValueChunk* current_ = nullptr;
  size_t count_ = 0;
  // Every chunk in order, kept once the vector has more than one (so indexed access does not walk
  // the list); the array lives in the heap and doubles as chunks are added.
  ValueChunk** chunkIndex_ = nullptr;
  uint32_t chunkCount_ = 0;
  uint32_t indexCapacity_ = 0;
};

}  // namespace velloria::pdf::store
