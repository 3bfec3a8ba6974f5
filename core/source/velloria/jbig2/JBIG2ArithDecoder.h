// MQ arithmetic decoding and the integer and symbol-ID procedures built on it.
#pragma once

#include <cstdint>

#include "velloria/jbig2/JBIG2ByteReader.h"

// A context is the same offset in both arrays, each of which holds 2^log2Size entries.
struct JBIG2ContextSet {
  uint8_t* index = nullptr;  // probability state I(CX), 0-46
  uint8_t* mps = nullptr;    // MPS(CX)
  uint8_t log2Size = 0;
};

// Registers of one decoding run. The contexts are kept apart from them, so a single run can serve
// several context sets.
class JBIG2ArithDecoder {
 public:
  JBIG2ArithDecoder() = default;
  virtual ~JBIG2ArithDecoder() {}

  // Code register; its upper 16 bits are compared with Qe, and new bytes enter below them.
  uint32_t C = 0;
  // Interval size; between decoded bits, bit 15 is set.
  uint32_t A = 0;
  uint8_t B = 0;
  // Shifts left before ByteIn must supply more bits.
  int CT = 0;
  JBIG2ByteReader* reader = nullptr;
  JBIG2ContextSet* contexts = nullptr;
};

// Allocates 2^n zeroed contexts as the decoder's set; status 3 on failure.
int JBIG2ArithAllocContexts(JBIG2ArithDecoder* d, uint32_t n);
void JBIG2ArithFreeContexts(JBIG2ArithDecoder* d);
void JBIG2FreeContextSet(JBIG2ContextSet* set);
void JBIG2ArithStart(JBIG2ArithDecoder* d);
int JBIG2ArithDecodeBit(JBIG2ArithDecoder* d, uint8_t* index, uint8_t* mps);

// DECODE, inline for the per-pixel loops.
namespace jbig2_detail {

// nmps and nlps are the next rows after a more or less probable symbol; sw = 1 also flips the more
// probable symbol in the latter case.
struct QeEntry {
  uint16_t qe;
  uint8_t nmps, nlps, sw;
};

// Probability estimation table (Qe, NMPS, NLPS, SWITCH) of the MQ coder.
inline constexpr QeEntry kQe[47] = {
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
  // Past the end, 1 bits are supplied instead of an error, so decoding can go on over exhausted
  // data.
  if (r->current >= r->end) {
    d->C += 0xFF00;
    d->CT = 8;
  } else if (d->B == 0xFF) {
    uint8_t next = *r->current;
    // After 0xFF, a byte above 0x8F is a marker. It is left unread, so every later call finds it
    // again and supplies 1 bits.
    if (next > 0x8F) {
      d->C += 0xFF00;
      d->CT = 8;
    } else {
      d->B = next;
      ++r->current;
      // A byte after 0xFF carries a stuffed bit, so it is placed one position higher and counts
      // for only 7 shifts.
      d->C += uint32_t(d->B) << 9;
      d->CT = 7;
    }
  } else {
    d->B = *r->current++;
    d->C += uint32_t(d->B) << 8;
    d->CT = 8;
  }
}

// Shifts at least once and until bit 15 of A is set again: A = 0x1801 takes three shifts to
// 0xC008. ByteIn runs just before the shift that would find CT empty.
inline void Renormalise(JBIG2ArithDecoder* d) {
  do {
    if (d->CT == 0) ByteIn(d);
    d->A <<= 1;
    d->C <<= 1;
    --d->CT;
  } while (!(d->A & 0x8000));
}

[[noreturn]] void ThrowBadState();

}  // namespace jbig2_detail

// Decodes one bit and adapts the context through both pointers. The state is checked first because
// it indexes kQe.
inline int JBIG2ArithDecodeBitInline(JBIG2ArithDecoder* d, uint8_t* index, uint8_t* mps) {
  if (!index || !mps || *index >= 47)
    jbig2_detail::ThrowBadState();
  const jbig2_detail::QeEntry& e = jbig2_detail::kQe[*index];
  uint32_t qe = e.qe;
  int bit;
  d->A -= qe;
  if ((d->C >> 16) < qe) {
    // The lower part, of size Qe, normally means the less probable symbol, but the meanings swap
    // when the rest is smaller. In state 0 with A = 0x8000, the rest is 0x29FF, below 0x5601, so
    // this part yields the more probable symbol.
    if (d->A < qe) {
      bit = *mps;
      *index = e.nmps;
    } else {
      // The bit is taken before a switch changes *mps.
      bit = 1 - *mps;
      if (e.sw) *mps = uint8_t(1 - *mps);
      *index = e.nlps;
    }
    d->A = qe;
    jbig2_detail::Renormalise(d);
  } else {
    d->C -= qe << 16;
    // The common case: the interval is still large enough, so neither the context nor the shift
    // count changes.
    if (d->A & 0x8000) return *mps;
    if (d->A < qe) {
      bit = 1 - *mps;
      if (e.sw) *mps = uint8_t(1 - *mps);
      *index = e.nlps;
    } else {
      bit = *mps;
      *index = e.nmps;
    }
    jbig2_detail::Renormalise(d);
  }
  return bit;
}

// cx must be below 2^log2Size of the decoder's set, which must have been allocated.
inline int JBIG2ArithDecodeContext(JBIG2ArithDecoder* d, uint32_t cx) {
  return JBIG2ArithDecodeBitInline(d, d->contexts->index + cx, d->contexts->mps + cx);
}

// The values index JBIG2IntegerDecoders::sets, so the count has to stay last.
enum {
  kIADH = 0, kIADS, kIADT, kIADW, kIAEX, kIAFS, kIAID, kIAIT, kIARDH, kIARDW, kIARDX, kIARDY, kIARI, kIAAI,
  kJBIG2IntegerProcedures
};

// All sets draw bits from the one decoder, which JBIG2InitIntegerDecoders does not set; the caller
// does so before decoding.
struct JBIG2IntegerDecoders {
  JBIG2ContextSet sets[kJBIG2IntegerProcedures];
  uint32_t symCodeLen = 0;
  JBIG2ArithDecoder* decoder = nullptr;
};

int JBIG2InitIntegerDecoders(JBIG2IntegerDecoders* set, uint32_t symCodeLen);
void JBIG2FreeIntegerDecoders(JBIG2IntegerDecoders* set);
// One integer; on OOB returns 0 and sets *oob to 1 (never clears it).
int32_t JBIG2DecodeInteger(JBIG2IntegerDecoders* set, int procedure, int* oob);
uint32_t JBIG2DecodeIAID(JBIG2IntegerDecoders* set);
