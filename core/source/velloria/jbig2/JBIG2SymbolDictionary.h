// Symbol dictionary segments: arithmetic or Huffman coded, with refinement and aggregation,
// export flags, and reuse and retention of coding contexts.
#pragma once

struct JBIG2Segment;

int JBIG2DecodeSymbolDictionary(JBIG2Segment* seg);
void JBIG2ReleaseSymbolDictionary(JBIG2Segment* seg);
