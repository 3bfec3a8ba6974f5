// Sample buffer record: one plane of samples held in a handle, with the conversion to the
// caller's depth and range, bilinear up-sampling and interleaving of planes.
#pragma once

#include <cstdint>

#include "jp2k/source/common/JP2KMemFuncDefs.h"

struct JP2KImageData {
  JP2KHandle data;
  int32_t width, height;
  int32_t bytesPerSample;
  int32_t sampleType;  // 0 integer, 1 float
  uint8_t borrowed;
  void* allocator;

  // Releases the buffer: unlocks it and disposes it unless borrowed.
  void Release();
  // Bilinear up-sampling of 1-, 2- or 4-byte integer samples to W × H with factors fx, fy.
  int32_t Upsample(int32_t W, int32_t H, int32_t fx, int32_t fy);
};

// Converts n level-centred samples (ints or floats) of precision p to bitDepth bits in
// [minValue, maxValue]; writes rows of `width` samples into dst (rows byte-aligned for packed depths).
void JP2KConvertSamples(const int32_t* ints, const float* floats, int32_t width, int32_t height, int32_t precision,
                        int32_t bitDepth, int32_t maxValue, int32_t minValue, uint8_t* dst);
// Bytes one converted plane takes.
int64_t JP2KConvertedSize(int32_t width, int32_t height, int32_t bitDepth);

// Interleaves n locked planes pixel by pixel; returns an unlocked handle owned by the caller.
JP2KHandle JP2KInterleave(const uint8_t* const* planes, int32_t n, const uint8_t* depths, int32_t width,
                          int32_t height, int32_t* error);
