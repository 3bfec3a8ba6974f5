/*
 * XORs data with a keystream drawn from a 256-byte permutation, which RC4Init mixes from the key
 * and RC4Crypt keeps shuffling; the same call therefore encrypts and decrypts.
 */
#include "velloria/crypto/RC4.h"

#include "velloria/crypto/SecureBytes.h"

#include <algorithm>

namespace velloria {

void RC4Init(RC4State* state, const uint8_t* key, size_t length) {
  for (int k = 0; k < 256; ++k) state->s[k] = uint8_t(k);
  state->i = state->j = 0;
  const size_t used = std::min<size_t>(length, 16);
  if (used == 0) return;
  uint8_t j = 0;
  for (size_t k = 0; k < 256; ++k) {
    j = uint8_t(j + state->s[k] + key[k % used]);
    std::swap(state->s[k], state->s[j]);
  }
}

void RC4Crypt(RC4State* state, const uint8_t* in, uint8_t* out, size_t length) {
  uint8_t i = state->i, j = state->j;
  uint8_t* s = state->s;
  for (size_t k = 0; k < length; ++k) {
    i = uint8_t(i + 1);
    j = uint8_t(j + s[i]);
    std::swap(s[i], s[j]);
    out[k] = in[k] ^ s[uint8_t(s[i] + s[j])];
  }
  // Storing both indices lets data split over several calls come out the same as in one.
  state->i = i;
  state->j = j;
}

void RC4Wipe(RC4State* state) { SecureWipe(state, sizeof *state); }

}  // namespace velloria
