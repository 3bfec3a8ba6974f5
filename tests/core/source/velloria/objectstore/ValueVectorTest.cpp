/*
 * Checks a vector of values kept in linked, fixed-size chunks taken from an ObjectHeap. Pushing,
 * removing, inserting and erasing are each exercised where the write position or the values cross
 * a chunk border. Results are read back either by walking positions from Begin to End or by index,
 * and the two must agree with the order of the values.
 */
#include "velloria/objectstore/ValueVector.h"

#include <gtest/gtest.h>

#include <vector>

#include "velloria/runtime/Error.h"
#include "testkit/EngineError.h"

namespace velloria::pdf::store {
namespace {

std::vector<int32_t> Contents(const ValueVector& v) {
  std::vector<int32_t> out;
  // End is the write position, one past the last value. It may be the first slot of a chunk that
  // holds nothing yet, so Advance has to cross into that chunk at the border for the loop to stop.
  for (ValuePosition p = v.Begin(); !(p == v.End()); ValueVector::Advance(p)) out.push_back(p.slot->payload.integer);
  return out;
}

TEST(ValueVector, TenthValueOpensSecondChunkAndSlotsNeverMove) {
  ObjectHeap heap(1024, 256);
  ValueVector v(heap, 10);
  std::vector<Value*> slots;
  for (int i = 0; i < 9; ++i) slots.push_back(v.Push(Value::Integer(i)));
  // Taken while the write position is still in the first chunk; after the tenth push End().chunk
  // is the second one.
  ValueChunk* first = v.End().chunk;
  EXPECT_EQ(first->next, nullptr);
  slots.push_back(v.Push(Value::Integer(9)));
  ASSERT_NE(first->next, nullptr);          // the 10th value fills the chunk and adds the next
  EXPECT_EQ(v.End().slot, first->next->first);
  slots.push_back(v.Push(Value::Integer(10)));
  EXPECT_EQ(slots[10], first->next->first);  // the 11th goes into the second chunk
  for (int i = 0; i < 11; ++i) EXPECT_EQ(slots[i]->payload.integer, i);
  EXPECT_EQ(v.count(), 11u);
}

TEST(ValueVector, RemoveLastStepsBackAcrossChunkStart) {
  ObjectHeap heap(1024, 256);
  ValueVector v(heap, 2);
  v.Push(Value::Integer(1));
  v.Push(Value::Integer(2));  // write position now at the start of the second chunk
  EXPECT_EQ(v.Last()->payload.integer, 2);
  // The write position has to go back over the border into the first chunk. The push of 3 then
  // refills the slot that held 2.
  v.RemoveLast();
  EXPECT_EQ(v.Last()->payload.integer, 1);
  v.Push(Value::Integer(3));
  v.Push(Value::Integer(4));
  v.Push(Value::Integer(5));
  EXPECT_EQ(Contents(v), (std::vector<int32_t>{1, 3, 4, 5}));
}

TEST(ValueVector, InsertAndEraseAcrossChunks) {
  struct Case {
    int initial;
    std::vector<std::pair<size_t, int>> inserts;
    size_t eraseFirst, eraseEnd;
    std::vector<int32_t> expected;
  };
  // Inserts run in order, then the half-open range from eraseFirst to eraseEnd goes; equal bounds
  // erase nothing. Last row: 0 to 6 becomes 0 9 1 2 3 4 5 8 6, and erasing [2, 5) drops 1 2 3.
  const Case cases[] = {
      {0, {{0, 7}}, 0, 0, {7}},
      {3, {{0, 9}}, 0, 0, {9, 0, 1, 2}},
      {3, {{3, 9}}, 1, 2, {0, 2, 9}},
      {5, {{2, 9}}, 0, 6, {}},
      {7, {{6, 8}, {1, 9}}, 2, 5, {0, 9, 4, 5, 8, 6}},
  };
  for (const Case& c : cases) {
    ObjectHeap heap(1024, 256);
    ValueVector v(heap, 3);
    for (int i = 0; i < c.initial; ++i) v.Push(Value::Integer(i));
    for (auto [at, value] : c.inserts) v.Insert(at, Value::Integer(value));
    v.Erase(c.eraseFirst, c.eraseEnd);
    EXPECT_EQ(Contents(v), c.expected);
    EXPECT_EQ(v.count(), c.expected.size());
    v.Push(Value::Integer(42));  // still appendable after erasing
    EXPECT_EQ(v.Last()->payload.integer, 42);
  }
}

TEST(ValueVector, IndexedAccessMatchesOrderAcrossManyChunksAndShrinking) {
  // Enough values for the chunk index to grow several times; removing values and pushing again
  // reuses the chunks already indexed.
  ObjectHeap heap(1024, 256);
  ValueVector v(heap, 10);
  const int n = 20000;
  for (int i = 0; i < n; ++i) v.Push(Value::Integer(i));
  for (int i = n - 1; i >= 0; i -= 7) ASSERT_EQ(v.At(static_cast<size_t>(i))->payload.integer, i);
  for (int i = 0; i < 35; ++i) v.RemoveLast();
  for (int i = 0; i < 40; ++i) v.Push(Value::Integer(-i));
  EXPECT_EQ(v.count(), static_cast<size_t>(n + 5));
  EXPECT_EQ(v.At(static_cast<size_t>(n - 36))->payload.integer, n - 36);
  // 20000 - 35 leaves 19965 values, so the first value pushed again, 0, has index 19965 and the
  // last, -39, has index 20004.
  EXPECT_EQ(v.At(static_cast<size_t>(n - 35))->payload.integer, 0);
  EXPECT_EQ(v.At(static_cast<size_t>(n + 4))->payload.integer, -39);
  const ValuePosition p = v.PositionAt(12345);
  EXPECT_EQ(p.slot->payload.integer, 12345);
  EXPECT_EQ(p.chunk, v.PositionAt(12340).chunk);
  v.Erase(5, 19995);
  EXPECT_EQ(v.count(), 15u);
  // The old index 19995 moves down to 5. It held the value pushed at i = 19995 - 19965 = 30.
  EXPECT_EQ(v.At(5)->payload.integer, -30);
  EXPECT_EQ(v.At(14)->payload.integer, -39);
}

TEST(ValueVector, ChunkByteSizeOverflowIsLimitError) {
  ObjectHeap heap(1024, 256);
  EXPECT_EQ(mira::testkit::ErrorCode([&] { ValueVector v(heap, 0x40000000u); }), kVellorRuntimeLimitErr);
}

}  // namespace
}  // namespace velloria::pdf::store
