// MMR (T.6 two-dimensional) decoding of bitmaps as generic regions, dictionaries and halftone
// bitplanes use it: no EOL, an imaginary white line above the first row, optional EOFB.
#pragma once

#include <cstdint>

struct JBIG2Bitmap;
struct JBIG2ByteReader;

struct JBIG2CodeNode {
  int16_t child[2];  // index of the child for bit 0 / bit 1, or -1
  int16_t value;     // -1 for an inner node
};

struct JBIG2CodeTree {
  JBIG2CodeNode* nodes = nullptr;
  int32_t count = 0;
};

struct JBIG2MMRDecoder {
  JBIG2CodeTree modeTree;
  JBIG2CodeTree whiteTree;
  JBIG2CodeTree blackTree;
  JBIG2ByteReader* reader = nullptr;
};

enum { kMMRPass = 0, kMMRHorizontal = 1, kMMRV0 = 5, kMMREOFB = 9 };

// Builds the three code trees; status 3 when they cannot be allocated.
int JBIG2InitMMRDecoder(JBIG2MMRDecoder* d);
// Decodes every row of an all-white bitmap; the reader must be byte-aligned.
int JBIG2DecodeMMR(JBIG2MMRDecoder* d, JBIG2Bitmap* bitmap, int eofbRequired);
void JBIG2ReleaseMMRDecoder(JBIG2MMRDecoder* d);
