// Path points in a transient heap: order and kinds kept across chunks, and released with the heap.
#include "velloria/content/PathPointList.h"

#include "velloria/runtime/ThreadLocalStore.h"

#include <gtest/gtest.h>

#include <vector>

namespace velloria::pdf::content {
namespace {

TEST(PathPointListTest, KeepsPointsInOrderAcrossChunks) {
  ThreadLocalStoreScope scope;
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  PathPointList list(heap, 3);
  list.AppendRectangle(1, 2, 5, 7);
  list.Append(9, 9, PathPointList::kMove);
  ASSERT_EQ(list.size(), 6u);
  std::vector<PathPointList::Point> points(list.begin(), list.end());
  const float xs[] = {1, 5, 5, 1, 1, 9}, ys[] = {2, 2, 7, 7, 2, 9};
  const int32_t kinds[] = {0, 1, 1, 1, 3, 0};
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(points[i].x, xs[i]) << i;
    EXPECT_EQ(points[i].y, ys[i]) << i;
    EXPECT_EQ(points[i].kind, kinds[i]) << i;
  }
}

}  // namespace
}  // namespace velloria::pdf::content
