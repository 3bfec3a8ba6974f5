// Bilevel bitmaps of the JBIG2 decoder: layout, creation, composition, extraction and output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "velloria/jbig2/JBIG2Status.h"

// Pixel (x, y) is bit 7 - (x & 7) of rows[y * stride + x / 8]; 1 is black until output inversion.
// Two zero rows precede the first row and every row is followed by at least 4 zero bytes, so that
// decoders may read the rows above and a few bytes past a row's end without edge tests.
struct JBIG2Bitmap {
  int32_t width = 0;
  int32_t height = 0;
  uint8_t* block = nullptr;
  uint8_t* buffer = nullptr;
  uint8_t* rows = nullptr;
  int32_t paddingRows = 2;
  int32_t rightPadding = 0;
  int32_t alignPadding = 0;
  uint32_t stride = 0;
  int32_t bytesPerRow = 0;
  uint32_t blockSize = 0;
  uint8_t fill = 0;
};

enum : uint8_t { kJBIG2OpOr = 0, kJBIG2OpAnd = 1, kJBIG2OpXor = 2, kJBIG2OpXnor = 3, kJBIG2OpReplace = 4 };

int JBIG2BitmapCreate(JBIG2Bitmap* bitmap, int32_t width, int32_t height, uint8_t fill);
// A new record holding a new bitmap; null on failure (the status, when wanted, in *status).
JBIG2Bitmap* JBIG2BitmapNew(int32_t width, int32_t height, uint8_t fill, int* status = nullptr);
// Frees the pixels and the record; null is ignored.
void JBIG2BitmapRelease(JBIG2Bitmap* bitmap);
// Frees the pixels only.
void JBIG2BitmapFreePixels(JBIG2Bitmap* bitmap);

void JBIG2BitmapFill(JBIG2Bitmap* bitmap, uint8_t fill);
void JBIG2BitmapCompose(JBIG2Bitmap* dst, const JBIG2Bitmap* src, int32_t x, int32_t y, uint8_t op);
JBIG2Bitmap* JBIG2BitmapExtract(const JBIG2Bitmap* src, int32_t x, int32_t y, int32_t width, int32_t height);
void JBIG2BitmapInvert(JBIG2Bitmap* bitmap);
int JBIG2BitmapCompact(JBIG2Bitmap* bitmap);

inline int JBIG2GetPixel(const JBIG2Bitmap* b, int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= b->width || y >= b->height) return 0;
  return (b->rows[size_t(y) * b->stride + (x >> 3)] >> (7 - (x & 7))) & 1;
}
inline void JBIG2SetPixel(JBIG2Bitmap* b, int32_t x, int32_t y, int v) {
  uint8_t* p = &b->rows[size_t(y) * b->stride + (x >> 3)];
  uint8_t m = uint8_t(0x80 >> (x & 7));
  *p = v ? uint8_t(*p | m) : uint8_t(*p & ~m);
}
