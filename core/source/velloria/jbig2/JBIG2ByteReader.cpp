/*
 * Reads bytes, big-endian integers and single bits from memory the caller keeps alive; bit reads
 * go through lastByte, which every byte read replaces.
 */
#include "velloria/jbig2/JBIG2ByteReader.h"

#include "velloria/runtime/Error.h"

void JBIG2ResetReader(JBIG2ByteReader* r, const uint8_t* bytes, uint32_t length) {
  r->current = bytes;
  r->end = bytes ? bytes + length : bytes;
  r->lastByte = 0;
  // Bit reading needs JBIG2AlignReader first; otherwise its first eight bits come from the zeroed
  // lastByte.
  r->bitIndex = 0;
}

uint8_t JBIG2ReadByte(JBIG2ByteReader* r) {
  if (r->current >= r->end) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr, "JBIG2 data ran out");
  r->lastByte = *r->current++;
  return r->lastByte;
}

uint32_t JBIG2ReadInteger(JBIG2ByteReader* r, uint32_t n) {
  if (n == 0) return 0;
  if (n > 4) return 10;
  // Checking the full length first means a short read consumes nothing.
  if (!r->current || JBIG2Remaining(r) < n)
    velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr, "JBIG2 data ran out");
  uint32_t v = 0;
  for (uint32_t i = 0; i < n; ++i) v = (v << 8) | JBIG2ReadByte(r);
  return v;
}

uint32_t JBIG2ReadBits(JBIG2ByteReader* r, uint32_t n) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (r->bitIndex >= 8) {
      JBIG2ReadByte(r);
      r->bitIndex = 0;
    }
    // Highest bit first: three bits of 0xA5 give 101, or 5.
    v = (v << 1) | ((r->lastByte >> (7 - r->bitIndex)) & 1);
    ++r->bitIndex;
  }
  return v;
}
