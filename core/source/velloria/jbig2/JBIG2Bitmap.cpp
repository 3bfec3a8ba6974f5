/*
 * Creates bilevel bitmaps and fills, combines, cuts out and repacks them a byte at a time.
 * JBIG2BitmapCreate lays out zero rows and zero row tails that let other code read slightly
 * outside the picture, and the drawing routines keep those zeros intact. Creation and composition
 * also charge a work count shared by the whole thread, which throws once its budget is passed.
 * Inversion and then compaction come last, because they give up the zero padding.
 */
#include "velloria/jbig2/JBIG2Bitmap.h"

#include <cstring>

#include "velloria/jbig2/JBIG2Memory.h"
#include "velloria/runtime/Error.h"

namespace {

// Grows across all bitmaps on this thread until JBIG2ResetWork, so the budget bounds their total
// rather than any single one.
thread_local uint64_t tWorkDone = 0;

// floor(log2(v)) of a byte; entry 0 unused.
struct Log2Table {
  uint8_t v[256];
  constexpr Log2Table() : v() {
    // Halving drops one bit: v[5] = v[2] + 1 = 2. Entry 1 stays 0.
    for (int i = 2; i < 256; ++i) v[i] = uint8_t(v[i / 2] + 1);
  }
};
constexpr Log2Table kLog2;

// Looks up the highest nonzero byte: 0x1234 gives 8 + 4 = 12.
int FloorLog2(uint32_t v) {
  if (v >> 24) return 24 + kLog2.v[v >> 24];
  if (v >> 16) return 16 + kLog2.v[v >> 16];
  if (v >> 8) return 8 + kLog2.v[v >> 8];
  return kLog2.v[v];
}

// Eight source pixels starting at bit position s (s > -8) of a row; positions left of 0 are 0.
inline uint32_t Get8(const uint8_t* row, int32_t s) {
  // Shifting right puts zeros in place of the pixels left of the row.
  if (s < 0) return uint32_t(row[0]) >> (-s);
  const uint8_t* p = row + (s >> 3);
  int sh = s & 7;
  if (!sh) return p[0];
  // With s = 3, the low five bits of p[0] are followed by the top three of p[1]. At a row's end
  // p[1] can be the byte after the pixels, which is why rows need their tail.
  return ((uint32_t(p[0]) << sh) | (uint32_t(p[1]) >> (8 - sh))) & 0xFF;
}

}  // namespace

void JBIG2ResetWork() { tWorkDone = 0; }

void JBIG2ChargeWork(uint64_t pixels) {
  tWorkDone += pixels;
  if (tWorkDone > kJBIG2WorkBudget) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr, "JBIG2 work budget exhausted");
}

// Returns 1 when the product fits in 32 bits. *out is written in either case and holds the wrapped
// product on failure.
int JBIG2CheckedMultiply(uint32_t a, uint32_t b, uint32_t* out) {
  *out = a * b;
  if (a == 0 || b == 0) return 1;
  int bits = FloorLog2(a) + FloorLog2(b);
  // Each factor is below twice its power of two, so a sum of 30 keeps the product below 2^32,
  // while a sum of 32 already reaches it. Only 31 is undecided: 0x10000 * 0xFFFF has logs 16 + 15
  // and fits.
  if (bits <= 30) return 1;
  if (bits >= 32) return 0;
  // The product lies in [2^31, 2^33): check it exactly.
  uint64_t half = uint64_t(a) * (b >> 1);
  if (half > 0x7FFFFFFFu) return 0;
  uint64_t full = half * 2 + ((b & 1) ? a : 0);
  return full <= 0xFFFFFFFFu;
}

int JBIG2BitmapCreate(JBIG2Bitmap* bm, int32_t width, int32_t height, uint8_t fill) {
  // The pointers are cleared first so that a failed creation leaves nothing to free. Pixels the
  // record already owns are not released here; free them beforehand.
  bm->rows = bm->block = bm->buffer = nullptr;
  bm->width = width;
  bm->height = height;
  bm->fill = fill;
  bm->paddingRows = 2;
  if (width < 0 || height < 0) return kJBIG2InvalidParameter;
  if (uint64_t(width) * uint64_t(height) > kJBIG2MaxBitmapPixels) return kJBIG2NoMemory;
  bm->bytesPerRow = (width + 7) >> 3;
  // Rows of up to four bytes are padded to 8, longer ones by 4 and then to a multiple of 4. Width
  // 10 gives 2 + 6 = 8; width 40 gives 5 + 4 = 9, rounded to a stride of 12.
  bm->rightPadding = width >= 33 ? 4 : 8 - bm->bytesPerRow;
  uint32_t raw = uint32_t(bm->bytesPerRow + bm->rightPadding);
  bm->stride = (raw + 3) & ~3u;
  bm->alignPadding = int32_t(bm->stride - raw);
  uint32_t size;
  if (!JBIG2CheckedMultiply(uint32_t(height) + 2, bm->stride, &size) || size > 0xFFFFFFFFu - 3) return kJBIG2NoMemory;
  if (fill && width == 0 && height != 0) return kJBIG2Inconsistent;
  // Charged before the allocation, so an excessive request throws without taking memory.
  JBIG2ChargeWork(uint64_t(width) * uint64_t(height));
  // The three spare bytes let buffer be rounded up to a multiple of 4 inside the block.
  bm->blockSize = size + 3;
  bm->block = static_cast<uint8_t*>(JBIG2Malloc(bm->blockSize));
  if (!bm->block) return kJBIG2NoMemory;
  bm->buffer = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(bm->block) + 3) & ~uintptr_t(3));
  bm->rows = bm->buffer + 2 * bm->stride;
  std::memset(bm->buffer, 0, 2 * bm->stride);
  JBIG2BitmapFill(bm, fill);
  return kJBIG2Ok;
}

void JBIG2BitmapFill(JBIG2Bitmap* bm, uint8_t fill) {
  if (!bm->rows) return;
  bm->fill = fill;
  if (!fill) {
    std::memset(bm->rows, 0, size_t(bm->height) * bm->stride);
    return;
  }
  // Pixels past the width stay 0 even in a black fill: width 10 uses two bits of its last byte,
  // giving 0xC0.
  uint8_t last = bm->width & 7 ? uint8_t(0xFF00 >> (bm->width & 7)) : 0xFF;
  for (int32_t y = 0; y < bm->height; ++y) {
    uint8_t* row = bm->rows + size_t(y) * bm->stride;
    std::memset(row, 0xFF, bm->bytesPerRow);
    if (bm->bytesPerRow) row[bm->bytesPerRow - 1] = last;
    std::memset(row + bm->bytesPerRow, 0, bm->stride - bm->bytesPerRow);
  }
}

// On failure both the pixels and the record are freed, so the caller has nothing to release.
JBIG2Bitmap* JBIG2BitmapNew(int32_t width, int32_t height, uint8_t fill, int* status) {
  auto* bm = static_cast<JBIG2Bitmap*>(JBIG2Malloc(sizeof(JBIG2Bitmap)));
  if (!bm) {
    if (status) *status = kJBIG2NoMemory;
    return nullptr;
  }
  *bm = JBIG2Bitmap{};
  int s = JBIG2BitmapCreate(bm, width, height, fill);
  if (status) *status = s;
  if (s != kJBIG2Ok) {
    JBIG2Free(bm->block);
    JBIG2Free(bm);
    return nullptr;
  }
  return bm;
}

void JBIG2BitmapFreePixels(JBIG2Bitmap* bm) {
  if (!bm) return;
  JBIG2Free(bm->block);
  // buffer and rows point into block, so all three become invalid together.
  bm->block = bm->buffer = bm->rows = nullptr;
}

void JBIG2BitmapRelease(JBIG2Bitmap* bm) {
  if (!bm) return;
  JBIG2BitmapFreePixels(bm);
  JBIG2Free(bm);
}

// Draws src with its top left corner at (x, y) of dst. A missing source or an overflowing position
// throws, while an unknown op or a missing destination does nothing.
void JBIG2BitmapCompose(JBIG2Bitmap* dst, const JBIG2Bitmap* src, int32_t x, int32_t y, uint8_t op) {
  if (!src || !src->rows) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr, "JBIG2 composition without source");
  if (int64_t(x) + src->width > INT32_MAX || int64_t(y) + src->height > INT32_MAX)
    velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr, "JBIG2 composition out of range");
  if (op > kJBIG2OpReplace || !dst || !dst->rows) return;
  // Clip to the destination.
  int64_t dx0 = x < 0 ? 0 : x, dy0 = y < 0 ? 0 : y;
  int64_t dx1 = int64_t(x) + src->width, dy1 = int64_t(y) + src->height;
  if (dx1 > dst->width) dx1 = dst->width;
  if (dy1 > dst->height) dy1 = dst->height;
  if (dx0 >= dx1 || dy0 >= dy1) return;
  JBIG2ChargeWork(uint64_t((dx1 - dx0) * (dy1 - dy0)) / 8 + 16);  // a call costs some 16 pixels
  int32_t firstByte = int32_t(dx0 >> 3), lastByte = int32_t((dx1 - 1) >> 3);
  for (int64_t dy = dy0; dy < dy1; ++dy) {
    const uint8_t* srow = src->rows + size_t(dy - y) * src->stride;
    uint8_t* drow = dst->rows + size_t(dy) * dst->stride;
    for (int32_t b = firstByte; b <= lastByte; ++b) {
      // The mask selects the pixels inside the clip. For columns 10 to 12 in byte 1, 0x3F from the
      // left edge and 0xF8 from the right leave 0x38.
      uint32_t mask = 0xFF;
      int64_t bx = int64_t(b) * 8;
      if (bx < dx0) mask &= 0xFFu >> (dx0 - bx);
      if (bx + 8 > dx1) mask &= (0xFF00u >> (dx1 - bx)) & 0xFF;
      // The source position is negative when dst x is not a multiple of 8: x = 10 starts byte 1 at
      // -2. Clipping keeps it above -8, as Get8 requires.
      uint32_t s = Get8(srow, int32_t(bx - x));
      uint32_t d = drow[b], r;
      switch (op) {
        case kJBIG2OpOr: r = d | s; break;
        case kJBIG2OpAnd: r = d & s; break;
        case kJBIG2OpXor: r = d ^ s; break;
        case kJBIG2OpXnor: r = ~(d ^ s); break;
        default: r = s; break;
      }
      // Bits outside the mask keep their old value, which also preserves the zero tail of the row.
      drow[b] = uint8_t((d & ~mask) | (r & mask));
    }
  }
}

JBIG2Bitmap* JBIG2BitmapExtract(const JBIG2Bitmap* src, int32_t x, int32_t y, int32_t width, int32_t height) {
  // Checked first so that the int sums in the next test cannot overflow.
  if (int64_t(y) + height > INT32_MAX || int64_t(x) + width > INT32_MAX)
    velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr, "JBIG2 extraction out of range");
  if (x < 0 || y < 0 || width < 0 || height < 0 || uint32_t(src->height) < uint32_t(y + height) ||
      uint32_t(src->width) < uint32_t(x + width))
    velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr, "JBIG2 extraction outside the bitmap");
  JBIG2Bitmap* out = JBIG2BitmapNew(width, height, 0);
  if (!out) return nullptr;
  for (int32_t j = 0; j < height; ++j) {
    const uint8_t* srow = src->rows + size_t(y + j) * src->stride;
    uint8_t* drow = out->rows + size_t(j) * out->stride;
    for (int32_t b = 0; b < out->bytesPerRow; ++b) drow[b] = uint8_t(Get8(srow, x + b * 8));
    // The last byte may have picked up source pixels beyond the requested width; they are cleared
    // to keep the padding zero.
    if (width & 7) drow[out->bytesPerRow - 1] &= uint8_t(0xFF00 >> (width & 7));
  }
  return out;
}

void JBIG2BitmapInvert(JBIG2Bitmap* bm) {
  if (!bm->block) return;
  // Covers the two rows above and all row tails too, so anything relying on zero padding must run
  // earlier. It must also precede JBIG2BitmapCompact, whose block no longer has those two rows.
  size_t n = size_t(bm->height + 2) * bm->stride;
  for (size_t i = 0; i < n; ++i) bm->buffer[i] = uint8_t(~bm->buffer[i]);
}

// Repacks the rows with no padding, so the stride becomes bytesPerRow. If memory runs out, the
// bitmap is left as it was.
int JBIG2BitmapCompact(JBIG2Bitmap* bm) {
  uint32_t size;
  if (!JBIG2CheckedMultiply(uint32_t(bm->height), uint32_t(bm->bytesPerRow), &size)) return kJBIG2NoMemory;
  // An empty bitmap still gets one byte, so block is not null on success.
  auto* block = static_cast<uint8_t*>(JBIG2Malloc(size ? size : 1));
  if (!block) return kJBIG2NoMemory;
  for (int32_t y = 0; y < bm->height; ++y)
    std::memcpy(block + size_t(y) * bm->bytesPerRow, bm->rows + size_t(y) * bm->stride, bm->bytesPerRow);
  JBIG2Free(bm->block);
  bm->block = bm->buffer = bm->rows = block;
  bm->stride = uint32_t(bm->bytesPerRow);
  bm->blockSize = size;
  return kJBIG2Ok;
}
