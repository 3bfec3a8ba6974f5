// MQ arithmetic decoding and the integer and symbol-ID procedures built on it.
#pragma once

#include <cstdint>

#include "velloria/jbig2/JBIG2ByteReader.h"

struct JBIG2ContextSet {
  uint8_t* index = nullptr;  // probability state I(CX), 0-46
  uint8_t* mps = nullptr;    // MPS(CX)
  uint8_t log2Size = 0;
};

class JBIG2ArithDecoder {
 public:
  JBIG2ArithDecoder() = default;
  virtual ~JBIG2ArithDecoder() {}

  uint32_t C = 0;
  uint32_t A = 0;
  uint8_t B = 0;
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
inline int JBIG2ArithDecodeContext(JBIG2ArithDecoder* d, uint32_t cx) {
  return JBIG2ArithDecodeBit(d, d->contexts->index + cx, d->contexts->mps + cx);
}

enum {
  kIADH = 0, kIADS, kIADT, kIADW, kIAEX, kIAFS, kIAID, kIAIT, kIARDH, kIARDW, kIARDX, kIARDY, kIARI, kIAAI,
  kJBIG2IntegerProcedures
};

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
