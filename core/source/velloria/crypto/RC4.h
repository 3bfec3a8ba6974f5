// RC4 stream cipher, the engine's own implementation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velloria {

struct RC4State {
  uint8_t s[256];
  uint8_t i;
  uint8_t j;
};

// Standard key schedule cycling over the first min(length, 16) key bytes. A zero-length key
// leaves the identity permutation.
void RC4Init(RC4State* state, const uint8_t* key, size_t length);
// XORs `length` bytes with the keystream, continuing from the state; `in` may equal `out`.
void RC4Crypt(RC4State* state, const uint8_t* in, uint8_t* out, size_t length);
// Overwrites the state.
void RC4Wipe(RC4State* state);

}  // namespace velloria
