// Status codes shared by every JBIG2 routine, and the decoder's limits on sizes taken from a file.
#pragma once

#include <cstdint>

enum : int {
  kJBIG2Ok = 0,
  kJBIG2NoMemory = 3,         // allocation failed, size overflow, unknown segment type
  kJBIG2BadFileId = 4,        // file header ID string mismatch
  kJBIG2NoSuchSegment = 5,    // referred-to segment number not found
  kJBIG2BadReferredType = 6,  // referred-to segment of an unusable type
  kJBIG2BadReferredCount = 7, // referred-to count field of 5 or 6
  kJBIG2NotUnknownLength = 8,
  kJBIG2ListFull = 9,
  kJBIG2Unsupported = 10,
  kJBIG2NoRetainedContexts = 11,
  kJBIG2UnknownHeight = 12,
  kJBIG2InvalidParameter = 13,
  kJBIG2BadPatternHeader = 14,
  kJBIG2Inconsistent = 15,
};

// Limits on what a file may make the decoder allocate or do. A bitmap (page, region, symbol,
// pattern, collective bitmap) holds at most this many pixels.
inline constexpr uint64_t kJBIG2MaxBitmapPixels = uint64_t(1) << 28;
// Symbols one dictionary may declare (new or exported), and instances one text region may declare.
inline constexpr uint32_t kJBIG2MaxSymbols = 1u << 20;
inline constexpr uint32_t kJBIG2MaxInstances = 1u << 22;
// Pixels one JBIG2Decode call may create (a composed pixel counts 1/8: composition works on bytes);
// beyond it the data is taken as corrupt (engine error 2). Bounds the time a hostile stream costs.
inline constexpr uint64_t kJBIG2WorkBudget = uint64_t(1) << 28;

// Charges `pixels` to the calling thread's work budget; throws engine error 2 when it runs out.
void JBIG2ChargeWork(uint64_t pixels);
// Starts a fresh budget (called by JBIG2Decode).
void JBIG2ResetWork();

// Writes a × b modulo 2^32 to out; 1 when the true product fits in 32 bits, else 0.
int JBIG2CheckedMultiply(uint32_t a, uint32_t b, uint32_t* out);
