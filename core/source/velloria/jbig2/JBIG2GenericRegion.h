// Generic region decoding with arithmetic coding (templates 0-3, typical prediction, skipping).
#pragma once

#include <cstdint>

class JBIG2ArithDecoder;
struct JBIG2Bitmap;
struct JBIG2Segment;

struct JBIG2GenericParams {
  uint8_t mmr = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t templateId = 0;
  uint8_t tpgdOn = 0;
  uint8_t useSkip = 0;
  const JBIG2Bitmap* skip = nullptr;
  int32_t atX[4] = {0, 0, 0, 0};  // wider than a byte: a pattern dictionary uses -HDPW
  int32_t atY[4] = {0, 0, 0, 0};
};

// Decodes the bitmap's rows with a started decoder that holds 2^16 contexts. Always 0.
int JBIG2DecodeGenericRegion(JBIG2ArithDecoder* decoder, const JBIG2GenericParams* params, JBIG2Bitmap* bitmap);
int JBIG2DecodeGenericRegionSegment(JBIG2Segment* seg);
