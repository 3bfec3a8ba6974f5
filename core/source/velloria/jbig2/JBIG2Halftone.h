// Pattern dictionaries and halftone regions.
#pragma once

#include <cstdint>

struct JBIG2Bitmap;
struct JBIG2Segment;

struct JBIG2PatternList {
  uint32_t capacity = 0;  // HNUMPATS = GRAYMAX + 1
  uint32_t count = 0;
  uint8_t patternWidth = 0;
  uint8_t patternHeight = 0;
  // Indexed by gray value. The list owns the array and its bitmaps, and readers must test an entry
  // for null.
  JBIG2Bitmap** items = nullptr;
};

int JBIG2DecodePatternDictionary(JBIG2Segment* seg);
int JBIG2DecodeHalftoneRegion(JBIG2Segment* seg);
void JBIG2ReleasePatternDictionary(JBIG2Segment* seg);
