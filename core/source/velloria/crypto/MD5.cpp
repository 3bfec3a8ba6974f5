/*
 * Hashes a byte stream into a 16-byte digest, 64 bytes at a time. MD5Init must run first;
 * MD5Update then accepts pieces of any size, since a partial block waits in the context's buffer
 * until Transform can fold a full one into the four state words. MD5Final sends its padding
 * through MD5Update too, so the context needs a new MD5Init before it hashes another message.
 */
#include "velloria/crypto/MD5.h"

#include <algorithm>
#include <cstring>

namespace velloria {

namespace {

constexpr uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
constexpr uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
constexpr uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
constexpr uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }
constexpr uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Per-step additive constants: floor(abs(sin(i + 1)) * 2^32).
constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

void Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  // Words are assembled byte by byte, low byte first, so the result depends neither on the host's
  // byte order nor on the block's alignment.
  for (int i = 0; i < 16; ++i)
    x[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
           uint32_t(block[4 * i + 3]) << 24;
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    uint32_t f;
    int k;
    switch (round) {
      case 0: f = F(b, c, d); k = i; break;
      // The multipliers 5, 3 and 7 share no factor with 16, so each round reads every word exactly
      // once: here i = 16, 17, 18 give k = 1, 6, 11.
      case 1: f = G(b, c, d); k = (5 * i + 1) % 16; break;
      case 2: f = H(b, c, d); k = (3 * i + 5) % 16; break;
      default: f = I(b, c, d); k = (7 * i) % 16; break;
    }
    const uint32_t t = d;
    d = c;
    c = b;
    // Here a still holds its old value and f comes from the old b, c and d; assigning a any
    // earlier would break the sum.
    b = b + Rotl(a + f + x[k] + kT[i], kShift[round][i % 4]);
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void StoreLE(uint8_t* out, uint32_t v) {
  out[0] = uint8_t(v);
  out[1] = uint8_t(v >> 8);
  out[2] = uint8_t(v >> 16);
  out[3] = uint8_t(v >> 24);
}

}  // namespace

void MD5Init(MD5_CTX* context) {
  context->count[0] = context->count[1] = 0;
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
  std::memset(context->buffer, 0, sizeof context->buffer);
  std::memset(context->digest, 0, sizeof context->digest);
}

void MD5Update(MD5_CTX* context, const uint8_t* input, size_t length) {
  // Bytes already buffered: after 65 bytes the count is 520 bits, and (520 >> 3) & 0x3F is 1.
  size_t index = (context->count[0] >> 3) & 0x3F;
  // 64-bit bit count kept as two words; the RFC defines it modulo 2^64.
  uint64_t bits = (uint64_t(context->count[1]) << 32) | context->count[0];
  bits += uint64_t(length) << 3;
  context->count[0] = uint32_t(bits);
  context->count[1] = uint32_t(bits >> 32);
  while (length > 0) {
    const size_t take = std::min<size_t>(64 - index, length);
    std::memcpy(context->buffer + index, input, take);
    index += take;
    input += take;
    length -= take;
    if (index == 64) {
      Transform(context->state, context->buffer);
      index = 0;
    }
  }
}

void MD5Final(MD5_CTX* context) {
  uint8_t bits[8];
  // The count is saved before padding, because MD5Update adds the padding to it.
  StoreLE(bits, context->count[0]);
  StoreLE(bits + 4, context->count[1]);
  static const uint8_t kPadding[64] = {0x80};
  const size_t index = (context->count[0] >> 3) & 0x3F;
  // Pads to byte 56 of a block, leaving 8 for the count: index 3 takes 53 bytes, while index 60 is
  // past that point and takes 60, ending in the next block.
  const size_t pad = index < 56 ? 56 - index : 120 - index;
  MD5Update(context, kPadding, pad);
  MD5Update(context, bits, 8);
  for (int i = 0; i < 4; ++i) StoreLE(context->digest + 4 * i, context->state[i]);
  // The buffered input may hold key material; keep only the digest.
  std::memset(context->buffer, 0, sizeof context->buffer);
}

}  // namespace velloria
