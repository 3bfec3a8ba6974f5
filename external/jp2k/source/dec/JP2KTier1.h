// Code-block bit-plane decoding (T.800 Annex D) over the MQ decoder and raw bits (Annex C).
#pragma once

#include <cstddef>
#include <cstdint>

#include "jp2k/source/common/JP2KMemFuncDefs.h"

enum : uint8_t {
  kCblkBypass = 1,
  kCblkReset = 2,
  kCblkTermAll = 4,
  kCblkCausal = 8,
  kCblkPredictable = 16,
  kCblkSegmentation = 32,
};

struct JP2KSegment {
  int32_t passes;
  int32_t length;
};

struct JP2KCodeBlockInput {
  const uint8_t* data;  // every segment's bytes, one after the other
  const JP2KSegment* segments;
  int32_t numSegments;
  int32_t width, height;
  int32_t bandType;      // 0 LL, 1 HL, 2 LH, 3 HH
  int32_t startPlane;    // bit plane of the first cleanup pass
  uint8_t style;
};

// Scratch state reused across code-blocks of one tile.
class JP2KTier1 {
 public:
  // Makes room for code-blocks of up to width × height samples: Decode then allocates nothing.
  void Reserve(int32_t width, int32_t height);
  // Decodes into out (width × height signed values with one fractional bit: magnitude × 2,
  // reconstructed at the midpoint of the last decoded plane).
  void Decode(const JP2KCodeBlockInput& in, int32_t* out);

 private:
  JP2KVector<uint16_t> flags_;  // per sample, by stripe column
  JP2KVector<int32_t> mags_;    // magnitudes, by stripe column
};

// Largest bit plane the decoder accepts (values keep one fractional bit in 32 bits).
constexpr int32_t kJP2KMaxPlane = 29;
