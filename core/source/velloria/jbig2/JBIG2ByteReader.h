// Byte and bit reader over a borrowed range; every JBIG2 routine reads through one.
#pragma once

#include <cstdint>

struct JBIG2ByteReader {
  const uint8_t* current = nullptr;
  const uint8_t* end = nullptr;
  uint8_t lastByte = 0;
  uint8_t bitIndex = 0;  // bits of lastByte used by the bit reader; 8: the next bit fetches a byte
};

void JBIG2ResetReader(JBIG2ByteReader* r, const uint8_t* bytes, uint32_t length);
// Throws engine error 1 at the end of the data.
uint8_t JBIG2ReadByte(JBIG2ByteReader* r);
// Big-endian value of the next n bytes (n = 0 gives 0; n above 4 gives 10 without reading).
uint32_t JBIG2ReadInteger(JBIG2ByteReader* r, uint32_t n);
uint32_t JBIG2ReadBits(JBIG2ByteReader* r, uint32_t n);
inline void JBIG2AlignReader(JBIG2ByteReader* r) { r->bitIndex = 8; }
inline uint32_t JBIG2Remaining(const JBIG2ByteReader* r) { return uint32_t(r->end - r->current); }
