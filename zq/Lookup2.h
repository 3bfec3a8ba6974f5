// Bob Jenkins' 1996 lookup2 hash (golden-ratio start, 12-byte blocks read little-endian).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vqt {

uint32_t lookup2(const void* data, size_t length, uint32_t initval);

}  // namespace vqt
