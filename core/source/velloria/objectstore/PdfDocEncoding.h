// The single-byte text encoding of PDF text strings without a byte-order mark.
#pragma once

#include <cstdint>

namespace velloria::pdf::store {

// Unicode value of each byte. Bytes 0x00-0x17 map to the same code points, 0x1E to U+00B0, and the
// undefined 0x7F, 0x9F and 0xAD to U+FFFD.
extern const uint16_t kPdfDocEncoding[256];

}  // namespace velloria::pdf::store
