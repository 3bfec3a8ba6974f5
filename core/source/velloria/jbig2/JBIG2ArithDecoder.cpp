/*
 * Manages context memory and decodes integers and symbol IDs as series of adaptive bits. Each
 * integer procedure has its own contexts, picked by the bits already decoded in the current value,
 * while one arithmetic decoder is shared by them all. JBIG2ArithStart must load that decoder's
 * registers before the first bit, and values must then be decoded in the order they were coded.
 */
#include "velloria/jbig2/JBIG2ArithDecoder.h"

#include "velloria/jbig2/JBIG2Memory.h"
#include "velloria/jbig2/JBIG2Status.h"
#include "velloria/runtime/Error.h"

namespace jbig2_detail {

void ThrowBadState() { velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr, "JBIG2 arithmetic state out of range"); }

}  // namespace jbig2_detail

namespace {

// Zeroed arrays put every context in state 0 with a more probable symbol of 0.
bool AllocSet(JBIG2ContextSet* s, uint32_t count) {
  s->index = static_cast<uint8_t*>(JBIG2Calloc(count, 1));
  s->mps = static_cast<uint8_t*>(JBIG2Calloc(count, 1));
  return s->index && s->mps;
}

}  // namespace

int JBIG2ArithAllocContexts(JBIG2ArithDecoder* d, uint32_t n) {
  auto* set = static_cast<JBIG2ContextSet*>(JBIG2Malloc(sizeof(JBIG2ContextSet)));
  if (!set) return kJBIG2NoMemory;
  *set = JBIG2ContextSet{};
  set->log2Size = uint8_t(n);
  if (!AllocSet(set, 1u << n)) return kJBIG2NoMemory;
  d->contexts = set;
  return kJBIG2Ok;
}

void JBIG2FreeContextSet(JBIG2ContextSet* set) {
  if (!set) return;
  JBIG2Free(set->index);
  JBIG2Free(set->mps);
  JBIG2Free(set);
}

// Clearing the pointer makes a second call do nothing.
void JBIG2ArithFreeContexts(JBIG2ArithDecoder* d) {
  JBIG2FreeContextSet(d->contexts);
  d->contexts = nullptr;
}

// Needs at least one byte, or JBIG2ReadByte throws; after that ByteIn tolerates the end of data.
// Bytes 0x84 0xC7 give C = 0x84C700, then 0x42638000 after the shift, with CT = 1.
void JBIG2ArithStart(JBIG2ArithDecoder* d) {
  d->B = JBIG2ReadByte(d->reader);
  d->C = uint32_t(d->B) << 16;
  jbig2_detail::ByteIn(d);
  d->C <<= 7;
  d->CT -= 7;
  d->A = 0x8000;
}

int JBIG2ArithDecodeBit(JBIG2ArithDecoder* d, uint8_t* index, uint8_t* mps) {
  return JBIG2ArithDecodeBitInline(d, index, mps);
}

int JBIG2InitIntegerDecoders(JBIG2IntegerDecoders* set, uint32_t symCodeLen) {
  set->symCodeLen = symCodeLen;
  for (int i = 0; i < kJBIG2IntegerProcedures; ++i) {
    uint32_t count = 512;
    if (i == kIAID) {
      // Keeps the shift below within 32 bits.
      if (symCodeLen >= 32) return kJBIG2InvalidParameter;
      count = 1u << symCodeLen;
    }
    if (!AllocSet(&set->sets[i], count)) return kJBIG2NoMemory;
    set->sets[i].log2Size = uint8_t(i == kIAID ? symCodeLen : 9);
  }
  return kJBIG2Ok;
}

void JBIG2FreeIntegerDecoders(JBIG2IntegerDecoders* set) {
  for (auto& s : set->sets) {
    JBIG2Free(s.index);
    JBIG2Free(s.mps);
    s.index = s.mps = nullptr;
  }
}

int32_t JBIG2DecodeInteger(JBIG2IntegerDecoders* set, int procedure, int* oob) {
  JBIG2ContextSet& cs = set->sets[procedure];
  JBIG2ArithDecoder* d = set->decoder;
  uint32_t prev = 1;
  auto bit = [&]() {
    int b = JBIG2ArithDecodeBit(d, cs.index ? cs.index + prev : nullptr, cs.mps ? cs.mps + prev : nullptr);
    // prev starts with a marker 1 followed by the bits so far. From 256 up, it keeps the marker at
    // bit 8 and only the last eight bits, so it stays below 512: 0x1A5 followed by a 1 becomes
    // 0x14B.
    prev = prev < 256 ? (prev << 1) | uint32_t(b) : ((((prev << 1) | uint32_t(b)) & 511) | 256);
    return b;
  };
  int s = bit();
  int bits, offset;
  // Each further 1 in the prefix selects a wider range that starts where the previous one ended.
  // Sign 0, prefix 10 and bits 0101 give 5 + 4 = 9.
  if (!bit()) {
    bits = 2, offset = 0;
  } else if (!bit()) {
    bits = 4, offset = 4;
  } else if (!bit()) {
    bits = 6, offset = 20;
  } else if (!bit()) {
    bits = 8, offset = 84;
  } else if (!bit()) {
    bits = 12, offset = 340;
  } else {
    bits = 32, offset = 4436;
  }
  uint32_t v = 0;
  for (int i = 0; i < bits; ++i) v = (v << 1) | uint32_t(bit());
  v += uint32_t(offset);
  // Minus zero is the out-of-band signal.
  if (s && v == 0) {
    *oob = 1;
    return 0;
  }
  return s ? int32_t(0u - v) : int32_t(v);
}

uint32_t JBIG2DecodeIAID(JBIG2IntegerDecoders* set) {
  JBIG2ContextSet& cs = set->sets[kIAID];
  uint32_t prev = 1;
  for (uint32_t i = 0; i < set->symCodeLen; ++i) {
    int b = JBIG2ArithDecodeBit(set->decoder, cs.index ? cs.index + prev : nullptr, cs.mps ? cs.mps + prev : nullptr);
    prev = (prev << 1) | uint32_t(b);
  }
  // Removes the marker bit: with length 3, bits 101 leave prev = 13, and 13 - 8 = 5.
  return prev - (1u << set->symCodeLen);
}
