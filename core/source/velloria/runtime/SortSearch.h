// Quicksort and search by halving over raw element arrays with C-style comparison callbacks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kz4 {

// Largest element size sort_elements exchanges.
inline constexpr size_t kSortMaxElementSize = 32;

using sort_compare = int (*)(const void* element, const void* pivot, void* context);
using search_compare = int (*)(const void* key, const void* element);

// Sorts `count` elements of `size` bytes in place (not stable). Elements above 32 bytes are outside
// the contract; such a call sorts nothing and returns false.
bool sort_elements(void* base, size_t count, size_t size, void* context, sort_compare compare);

// The element for which compare(key, element) is 0 in an ascending array, or null.
void* bsearch_elements(const void* key, const void* base, int64_t count, size_t size, search_compare compare);

}  // namespace kz4

// Comparison callback for arrays of unsigned 16-bit values (ascending).
int CompareUInt16(const void* a, const void* b);
