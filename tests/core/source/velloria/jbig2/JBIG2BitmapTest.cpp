/*
 * Checks the JBIG2 bitmap's memory layout, its creation limits, composing and extracting, and the
 * checked multiply and tracked allocator beside it. Most bitmaps are held by a small owner that
 * releases them at the end of scope, even when an assertion leaves the test early. Pixels are
 * packed with the leftmost in the high bit, and several tests look at the raw bytes to see that
 * bits outside the image stay clear.
 */
#include <gtest/gtest.h>

#include "velloria/jbig2/JBIG2Bitmap.h"
#include "velloria/jbig2/JBIG2Memory.h"
#include "velloria/runtime/Error.h"

namespace {

struct Owned {
  JBIG2Bitmap* bm;
  explicit Owned(int32_t w, int32_t h, uint8_t fill = 0) : bm(JBIG2BitmapNew(w, h, fill)) {}
  ~Owned() { JBIG2BitmapRelease(bm); }
};

TEST(JBIG2Bitmap, RowLayoutKeepsPaddingForWordReads) {
  struct Case {
    int32_t width, bytesPerRow, rightPadding;
    // In these cases the padding is at least 4 bytes and brings short rows to 8, and the stride is
    // rounded up to a multiple of 4: width 33 needs 5 + 4 = 9 bytes, so 12.
    uint32_t stride;
  } cases[] = {{1, 1, 7, 8}, {8, 1, 7, 8}, {9, 2, 6, 8}, {32, 4, 4, 8}, {33, 5, 4, 12}, {100, 13, 4, 20}};
  for (const auto& c : cases) {
    Owned b(c.width, 3);
    ASSERT_NE(b.bm, nullptr);
    EXPECT_EQ(b.bm->bytesPerRow, c.bytesPerRow) << c.width;
    EXPECT_EQ(b.bm->rightPadding, c.rightPadding) << c.width;
    EXPECT_EQ(b.bm->stride, c.stride) << c.width;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.bm->buffer) % 4, 0u);
    // Two whole rows lie in the buffer above the first image row.
    EXPECT_EQ(b.bm->rows, b.bm->buffer + 2 * b.bm->stride);
  }
}

TEST(JBIG2Bitmap, FillOneLeavesBitsBeyondWidthAndPaddingClear) {
  Owned b(3, 2, 1);
  for (int y = 0; y < 2; ++y) {
    const uint8_t* row = b.bm->rows + y * b.bm->stride;
    // Three pixels set from the high bit down: 11100000.
    EXPECT_EQ(row[0], 0xE0);
    for (uint32_t i = 1; i < b.bm->stride; ++i) EXPECT_EQ(row[i], 0);
  }
  // The fill must not reach the two rows above the image either.
  for (uint32_t i = 0; i < 2 * b.bm->stride; ++i) EXPECT_EQ(b.bm->buffer[i], 0);
}

TEST(JBIG2Bitmap, CreationRefusesBadAndOversizedDimensions) {
  JBIG2Bitmap bm;
  EXPECT_EQ(JBIG2BitmapCreate(&bm, -1, 4, 0), kJBIG2InvalidParameter);
  EXPECT_EQ(JBIG2BitmapCreate(&bm, 4, -1, 0), kJBIG2InvalidParameter);
  EXPECT_EQ(JBIG2BitmapCreate(&bm, 0x7FFFFFFF, 0x7FFFFFFF, 0), kJBIG2NoMemory);
  // 131072 bytes a row times 1048576 rows is 2^37 bytes, beyond a 32-bit size.
  EXPECT_EQ(JBIG2BitmapCreate(&bm, 1 << 20, 1 << 20, 0), kJBIG2NoMemory);
  EXPECT_EQ(bm.rows, nullptr);
  EXPECT_EQ(JBIG2BitmapCreate(&bm, 0, 5, 1), kJBIG2Inconsistent);
  // Zero height is accepted, while zero width with rows is refused above.
  ASSERT_EQ(JBIG2BitmapCreate(&bm, 7, 0, 0), kJBIG2Ok);
  // The struct itself is on the stack, so its pixels alone are freed.
  JBIG2BitmapFreePixels(&bm);
}

TEST(JBIG2Bitmap, ComposeAppliesEachOperatorAndClips) {
  // Destination row 1100, source row 1010 at (0, 0); expected per operator.
  const uint8_t expected[5] = {0xE0, 0x80, 0x60, 0x90, 0xA0};
  for (uint8_t op = 0; op <= 4; ++op) {
    Owned d(4, 1), s(4, 1);
    JBIG2SetPixel(d.bm, 0, 0, 1), JBIG2SetPixel(d.bm, 1, 0, 1);
    JBIG2SetPixel(s.bm, 0, 0, 1), JBIG2SetPixel(s.bm, 2, 0, 1);
    JBIG2BitmapCompose(d.bm, s.bm, 0, 0, op);
    EXPECT_EQ(d.bm->rows[0], expected[op]) << int(op);
  }
  Owned d(20, 20), s(10, 10, 1);
  // Source columns and rows 5 to 9 land on 0 to 4; the rest is clipped.
  JBIG2BitmapCompose(d.bm, s.bm, -5, -5, kJBIG2OpOr);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) EXPECT_EQ(JBIG2GetPixel(d.bm, x, y), x < 5 && y < 5) << x << "," << y;
  // Unaligned placement reaching past the right edge.
  Owned e(20, 3);
  JBIG2BitmapCompose(e.bm, s.bm, 13, 1, kJBIG2OpOr);
  for (int x = 0; x < 20; ++x) EXPECT_EQ(JBIG2GetPixel(e.bm, x, 1), x >= 13) << x;
  // Byte 2 of row 1 covers x = 16 to 23, so its low four bits lie past width 20.
  EXPECT_EQ(e.bm->rows[e.bm->stride + 2] & 0x0F, 0);  // bits beyond width stay clear
  EXPECT_EQ(JBIG2GetPixel(e.bm, 13, 0), 0);
}

TEST(JBIG2Bitmap, ComposeRejectsOverflowingPositions) {
  Owned d(8, 8), s(4, 4, 1);
  // The right edge, INT32_MAX - 1 + 4, does not fit an int32_t.
  EXPECT_THROW(JBIG2BitmapCompose(d.bm, s.bm, INT32_MAX - 1, 0, kJBIG2OpOr), velloria::error);
  EXPECT_THROW(JBIG2BitmapCompose(d.bm, nullptr, 0, 0, kJBIG2OpOr), velloria::error);
  Owned empty(0, 0);
  // An empty source is no error and changes nothing.
  JBIG2BitmapCompose(d.bm, empty.bm, 0, 0, kJBIG2OpOr);
  for (int y = 0; y < 8; ++y) EXPECT_EQ(d.bm->rows[y * d.bm->stride], 0);
}

TEST(JBIG2Bitmap, ExtractCopiesInsideAndThrowsOutside) {
  Owned s(16, 4);
  for (int x = 0; x < 16; x += 3) JBIG2SetPixel(s.bm, x, 2, 1);
  // Set source pixels 6, 9 and 12 of row 2 appear at 1, 4 and 7 of row 1, so the copy has to shift
  // bits.
  JBIG2Bitmap* part = JBIG2BitmapExtract(s.bm, 5, 1, 9, 3);
  ASSERT_NE(part, nullptr);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_EQ(JBIG2GetPixel(part, x, y), JBIG2GetPixel(s.bm, x + 5, y + 1));
  JBIG2BitmapRelease(part);
  EXPECT_THROW(JBIG2BitmapExtract(s.bm, 8, 0, 9, 4), velloria::error);
  EXPECT_THROW(JBIG2BitmapExtract(s.bm, 0, 1, 16, 4), velloria::error);
  EXPECT_THROW(JBIG2BitmapExtract(s.bm, 1, 0, INT32_MAX, 1), velloria::error);
}

TEST(JBIG2Bitmap, CheckedMultiplyIsExactAtTheBoundary) {
  struct Case {
    uint32_t a, b;
    int fits;
  } cases[] = {{0, 0xFFFFFFFF, 1},       {1, 0xFFFFFFFF, 1},       {0x10000, 0x10000, 0},
               {0xFFFF, 0x10001, 1},     {0x10001, 0x10000, 0},    {3, 0x55555555, 1},
               {3, 0x55555556, 0},       {0x80000000, 2, 0},       {0x7FFFFFFF, 2, 1},
               {65537, 65535, 1},        {4, 0x40000000, 0},       {0xFFFFFFFF, 0xFFFFFFFF, 0}};
  for (const auto& c : cases) {
    uint32_t out = 0;
    EXPECT_EQ(JBIG2CheckedMultiply(c.a, c.b, &out), c.fits) << c.a << " x " << c.b;
    // The output receives the low 32 bits even when the product does not fit.
    EXPECT_EQ(out, uint32_t(c.a * c.b));
  }
}

TEST(JBIG2Memory, BulkReleaseFreesOnlyLiveBlocks) {
  // Blocks left on the live list by earlier tests would spoil the counts below.
  JBIG2DetachLiveBlocks();
  void* kept = JBIG2Malloc(10);
  JBIG2Detach(kept);
  JBIG2Malloc(20);
  JBIG2Calloc(4, 4);
  EXPECT_EQ(JBIG2LiveBlockCount(), 2u);
  EXPECT_EQ(JBIG2Calloc(0x10000, 0x10000), nullptr);
  JBIG2ReleaseLiveBlocks();
  EXPECT_EQ(JBIG2LiveBlockCount(), 0u);
  // Detached before the bulk release, this block is still valid and has to be freed by itself.
  JBIG2Free(kept);
}

}  // namespace
