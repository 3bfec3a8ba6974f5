/*
 * Sorts and searches arrays of fixed-size elements known only by their byte size and a compare
 * callback. The sort is an in-place quicksort that moves elements through a small stack buffer,
 * which is why it refuses sizes of 0 or above kSortMaxElementSize and leaves the array untouched.
 * It is not stable: equal elements may change order.
 */
#include "velloria/runtime/SortSearch.h"

#include <cstring>

namespace kz4 {
namespace {

inline void Exchange(unsigned char* a, unsigned char* b, size_t size) {
  unsigned char tmp[kSortMaxElementSize];
  std::memcpy(tmp, a, size);
  std::memcpy(a, b, size);
  std::memcpy(b, tmp, size);
}

}  // namespace

bool sort_elements(void* base, size_t count, size_t size, void* context, sort_compare compare) {
  if (size == 0 || size > kSortMaxElementSize) return false;
  // Also keeps count - 1 below from wrapping when count is 0.
  if (count < 2) return true;
  auto* first = static_cast<unsigned char*>(base);
  auto* last = first + (count - 1) * size;
  // Recursion on the smaller part only bounds the depth by log2(count).
  while (first < last) {
    // The median of the first, middle and last elements becomes the pivot at the end, so sorted
    // and reversed runs (common in edge lists) do not take quadratic time.
    const size_t n = static_cast<size_t>(last - first) / size + 1;
    // With 3, 1, 2 the first exchange gives 1, 3, 2 and the others do nothing, so the median 2 is
    // last, as the pivot.
    if (n >= 3) {
      unsigned char* mid = first + (n / 2) * size;
      if (compare(mid, first, context) < 0) Exchange(mid, first, size);
      if (compare(last, first, context) < 0) Exchange(last, first, size);
      if (compare(mid, last, context) < 0) Exchange(mid, last, size);
    }
    unsigned char* pivot = last;
    unsigned char* up = first;
    unsigned char* down = last - size;
    // Both scans stop on elements equal to the pivot, so runs of duplicates are shared between the
    // two parts instead of piling up on one side.
    for (;;) {
      while (up < pivot && compare(up, pivot, context) < 0) up += size;
      while (down > first && compare(down, pivot, context) > 0) down -= size;
      if (up < down) {
        Exchange(up, down, size);
        up += size;
        if (down > first) down -= size;
      } else {
        break;
      }
    }
    // up now stands at the first element not below the pivot, so this puts the pivot in its final
    // place and neither part includes it.
    if (up != pivot) Exchange(up, pivot, size);
    unsigned char* left_last = up - size;   // left part: [first, up)
    unsigned char* right_first = up + size; // right part: (up, last]
    const size_t left_n = up > first ? static_cast<size_t>(up - first) / size : 0;
    const size_t right_n = last > up ? static_cast<size_t>(last - up) / size : 0;
    if (left_n < right_n) {
      if (left_n > 1) sort_elements(first, left_n, size, context, compare);
      first = right_first;
    } else {
      if (right_n > 1) sort_elements(right_first, right_n, size, context, compare);
      if (left_n == 0) break;
      last = left_last;
    }
  }
  return true;
}

// Needs the array in ascending order under compare. Among duplicates it returns whichever it meets
// first: looking for 4 in 2, 4, 4, 4, 9 returns index 2, not 1.
void* bsearch_elements(const void* key, const void* base, int64_t count, size_t size, search_compare compare) {
  if (count <= 0 || !base) return nullptr;
  auto* b = static_cast<const unsigned char*>(base);
  // Signed, because high becomes -1 when the key sorts before element 0.
  int64_t low = 0, high = count - 1;
  while (low <= high) {
    const int64_t middle = low + (high - low) / 2;
    const unsigned char* e = b + static_cast<size_t>(middle) * size;
    const int c = compare(key, e);
    if (c == 0) return const_cast<unsigned char*>(e);
    if (c < 0) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return nullptr;
}

}  // namespace kz4

int CompareUInt16(const void* a, const void* b) {
  uint16_t x, y;
  std::memcpy(&x, a, 2);
  std::memcpy(&y, b, 2);
  // Both values widen to int, so the difference stays within -65535 to 65535 and cannot overflow.
  return static_cast<int>(x) - static_cast<int>(y);
}
