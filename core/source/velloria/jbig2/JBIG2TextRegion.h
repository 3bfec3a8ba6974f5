// Text regions: symbol instances placed (and optionally refined) into a region bitmap. The same
// procedure builds aggregate symbols inside symbol dictionaries.
#pragma once

#include <cstdint>

class JBIG2ArithDecoder;
struct JBIG2Bitmap;
struct JBIG2ByteReader;
struct JBIG2HuffmanTable;
struct JBIG2IntegerDecoders;
struct JBIG2Segment;

struct JBIG2SymbolArray {
  uint32_t capacity = 0;
  uint32_t count = 0;
  JBIG2Bitmap** items = nullptr;
  uint32_t firstOwned = 0;  // entries before it are borrowed from other dictionaries
};

struct JBIG2SymbolList {
  uint32_t capacity = 0;
  JBIG2SymbolArray** items = nullptr;
  uint32_t count = 0;
  uint32_t total = 0;
};

struct JBIG2TableList {
  uint32_t capacity = 0;
  uint32_t count = 0;
  const JBIG2HuffmanTable** items = nullptr;
  uint32_t next = 0;  // next user table to hand out
};

JBIG2SymbolArray* JBIG2SymbolArrayCreate(uint32_t capacity, int* status);
// Appends; status 9 when full.
int JBIG2SymbolArrayAppend(JBIG2SymbolArray* array, JBIG2Bitmap* symbol);
// Frees the owned symbols, the slots and the record.
void JBIG2SymbolArrayRelease(JBIG2SymbolArray* array);
int JBIG2SymbolListInit(JBIG2SymbolList* list, uint32_t capacity);
int JBIG2SymbolListAppend(JBIG2SymbolList* list, JBIG2SymbolArray* array);
void JBIG2SymbolListFree(JBIG2SymbolList* list);
const JBIG2Bitmap* JBIG2FindSymbol(const JBIG2SymbolList* list, uint32_t id);

// Parameters of the decoding procedure. Huffman tables are resolved by the caller.
struct JBIG2TextParams {
  uint8_t huff = 0;
  uint8_t refine = 0;
  uint32_t numInstances = 0;
  uint8_t logStrips = 0;
  const JBIG2SymbolList* symbols = nullptr;
  uint8_t defPixel = 0;
  uint8_t combOp = 0;
  uint8_t transposed = 0;
  uint8_t refCorner = 1;
  int32_t dsOffset = 0;
  uint8_t rTemplate = 0;
  int8_t rAtX[2] = {-1, -1};
  int8_t rAtY[2] = {-1, -1};
  // Arithmetic coding: the integer decoders (which carry the arithmetic decoder).
  JBIG2IntegerDecoders* ints = nullptr;
  // Huffman coding: the reader, the decoder for refinements, the symbol-ID table and the field tables.
  JBIG2ByteReader* reader = nullptr;
  JBIG2ArithDecoder* arith = nullptr;
  const JBIG2HuffmanTable* symbolIds = nullptr;
  const JBIG2HuffmanTable* fs = nullptr;
  const JBIG2HuffmanTable* ds = nullptr;
  const JBIG2HuffmanTable* dt = nullptr;
  const JBIG2HuffmanTable* rdw = nullptr;
  const JBIG2HuffmanTable* rdh = nullptr;
  const JBIG2HuffmanTable* rdx = nullptr;
  const JBIG2HuffmanTable* rdy = nullptr;
  const JBIG2HuffmanTable* rsize = nullptr;
};

int JBIG2DecodeTextRegionArith(const JBIG2TextParams* params, JBIG2Bitmap* region);
int JBIG2DecodeTextRegionHuffman(const JBIG2TextParams* params, JBIG2Bitmap* region);
int JBIG2DecodeTextRegionSegment(JBIG2Segment* seg);

// Decodes a refinement whose data are the next `size` bytes of `reader`, restarting `arith` on
// them; the reader continues, byte-aligned, after them. Status 15 for a size of 0 or past the data.
int JBIG2RefineOnByteRange(JBIG2ByteReader* reader, uint32_t size, JBIG2ArithDecoder* arith,
                           const struct JBIG2RefinementParams* params, JBIG2Bitmap* target);
