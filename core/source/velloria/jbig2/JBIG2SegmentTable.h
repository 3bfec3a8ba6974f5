// Splitting JBIG2 streams into segments, resolving their references, and dispatching by type.
#pragma once

#include <cstdint>

#include "velloria/jbig2/JBIG2ByteReader.h"

struct JBIG2Segment;
struct JBIG2Bitmap;

struct JBIG2Page {
  uint32_t segmentCount = 0;
  JBIG2Segment** segments = nullptr;
  JBIG2Bitmap* bitmap = nullptr;
  JBIG2Segment* pageInfo = nullptr;
  uint32_t fillIndex = 0;
};

struct JBIG2DecoderContext {
  uint8_t randomAccess = 0;
  uint32_t pageCount = 0;
  JBIG2Page* pages = nullptr;
  uint32_t globalCount = 0;
  JBIG2Segment** globals = nullptr;
  JBIG2ByteReader globalsReader;
  JBIG2ByteReader pageReader;
  uint8_t globalsSupplied = 0;
  const uint8_t* globalsBytes = nullptr;
  uint32_t globalsLength = 0;
  const uint8_t* pageBytes = nullptr;
  uint32_t pageLength = 0;
};

int JBIG2ParseSegments(JBIG2DecoderContext* ctx);
int JBIG2DecodeSegments(JBIG2DecoderContext* ctx);
int JBIG2ParseSegmentHeader(JBIG2Segment* seg);
// Decodes one segment by its type through its own reader over its data part.
int JBIG2DecodeSegment(JBIG2Segment* seg);
int JBIG2DecodePage(JBIG2Page* page);
// Frees what a decoded segment produced (symbols, contexts, patterns, table, kept region bitmap).
void JBIG2ReleaseSegmentProducts(JBIG2Segment* seg);
// Frees a segment's header arrays and record.
void JBIG2FreeSegment(JBIG2Segment* seg);
