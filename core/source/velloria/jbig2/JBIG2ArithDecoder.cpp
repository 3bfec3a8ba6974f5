#include "velloria/jbig2/JBIG2ArithDecoder.h"

#include "velloria/jbig2/JBIG2Memory.h"
#include "velloria/jbig2/JBIG2Status.h"
#include "velloria/runtime/Error.h"

namespace {

struct QeEntry {
  uint16_t qe;
  uint8_t nmps, nlps, sw;
};

// Probability estimation table (Qe, NMPS, NLPS, SWITCH) of the MQ coder.
constexpr QeEntry kQe[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

inline void ByteIn(JBIG2ArithDecoder* d) {
  JBIG2ByteReader* r = d->reader;
  if (r->current >= r->end) {
    d->C += 0xFF00;
    d->CT = 8;
  } else if (d->B == 0xFF) {
    uint8_t next = *r->current;
    if (next > 0x8F) {
      d->C += 0xFF00;
      d->CT = 8;
    } else {
      d->B = next;
      ++r->current;
      d->C += uint32_t(d->B) << 9;
      d->CT = 7;
    }
  } else {
    d->B = *r->current++;
    d->C += uint32_t(d->B) << 8;
    d->CT = 8;
  }
}

inline void Renormalise(JBIG2ArithDecoder* d) {
  do {
    if (d->CT == 0) ByteIn(d);
    d->A <<= 1;
    d->C <<= 1;
    --d->CT;
  } while (!(d->A & 0x8000));
}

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

void JBIG2ArithFreeContexts(JBIG2ArithDecoder* d) {
  JBIG2FreeContextSet(d->contexts);
  d->contexts = nullptr;
}

void JBIG2ArithStart(JBIG2ArithDecoder* d) {
  d->B = JBIG2ReadByte(d->reader);
  d->C = uint32_t(d->B) << 16;
  ByteIn(d);
  d->C <<= 7;
  d->CT -= 7;
  d->A = 0x8000;
}

int JBIG2ArithDecodeBit(JBIG2ArithDecoder* d, uint8_t* index, uint8_t* mps) {
  if (!index || !mps || *index >= 47)
    velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr, "JBIG2 arithmetic state out of range");
  const QeEntry& e = kQe[*index];
  uint32_t qe = e.qe;
  int bit;
  d->A -= qe;
  if ((d->C >> 16) < qe) {
    if (d->A < qe) {
      bit = *mps;
      *index = e.nmps;
    } else {
      bit = 1 - *mps;
      if (e.sw) *mps = uint8_t(1 - *mps);
      *index = e.nlps;
    }
    d->A = qe;
    Renormalise(d);
  } else {
    d->C -= qe << 16;
    if (d->A & 0x8000) return *mps;
    if (d->A < qe) {
      bit = 1 - *mps;
      if (e.sw) *mps = uint8_t(1 - *mps);
      *index = e.nlps;
    } else {
      bit = *mps;
      *index = e.nmps;
    }
    Renormalise(d);
  }
  return bit;
}

int JBIG2InitIntegerDecoders(JBIG2IntegerDecoders* set, uint32_t symCodeLen) {
  set->symCodeLen = symCodeLen;
  for (int i = 0; i < kJBIG2IntegerProcedures; ++i) {
    uint32_t count = 512;
    if (i == kIAID) {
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
    prev = prev < 256 ? (prev << 1) | uint32_t(b) : ((((prev << 1) | uint32_t(b)) & 511) | 256);
    return b;
  };
  int s = bit();
  int bits, offset;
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
  return prev - (1u << set->symCodeLen);
}
