// MD5 message digest (RFC 1321), the engine's own implementation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velloria {

struct MD5_CTX {
  uint32_t count[2];   // number of bits hashed, low word first
  uint32_t state[4];   // A, B, C, D
  uint8_t buffer[64];  // input not yet compressed
  uint8_t digest[16];  // filled by MD5Final
};

void MD5Init(MD5_CTX* context);
void MD5Update(MD5_CTX* context, const uint8_t* input, size_t length);
// Pads, appends the bit count and writes the digest into context->digest.
void MD5Final(MD5_CTX* context);

}  // namespace velloria
