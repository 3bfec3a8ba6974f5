// Generic refinement decoding: a bitmap coded against a reference bitmap.
#pragma once

#include <cstdint>

class JBIG2ArithDecoder;
struct JBIG2Bitmap;
struct JBIG2Segment;

struct JBIG2RefinementParams {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t templateId = 0;
  const JBIG2Bitmap* reference = nullptr;
  int32_t dx = 0;
  int32_t dy = 0;
  uint8_t tpgrOn = 0;
  int8_t atX[2] = {-1, -1};
  int8_t atY[2] = {-1, -1};
};

// Decodes the bitmap with a started decoder holding 2^16 contexts.
int JBIG2DecodeRefinement(JBIG2ArithDecoder* decoder, const JBIG2RefinementParams* params, JBIG2Bitmap* bitmap);
int JBIG2DecodeRefinementRegionSegment(JBIG2Segment* seg);
