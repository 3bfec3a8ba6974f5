/*
 * Checks how Raster::Create and Raster::AllocateGeneric lay out shape, alpha and colour planes in
 * one buffer. Layouts come from Generic, and WriteEveryPixel walks the resulting planes to prove
 * that addresses stay in bounds and planes stay apart. The remaining tests pin exact offsets and
 * strides, reuse of a buffer, and the errors for sizes that cannot be represented. Expected sizes
 * follow one rule: a row is padded to a multiple of 4 bytes, then multiplied by the rows and the
 * stored planes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "PaintHelpers.h"
#include "velloria/imaging_model/Raster.h"
#include "velloria/runtime/Error.h"

namespace velloria::imaging_model {
namespace {

// In the cases here, shape 0 stores no plane, 1 is constant, 2 is one plane and 3 one per channel;
// alpha 0 is absent, 2 shares the shape plane, 3 is one plane and 4 one per channel.
PixelLayout Generic(int32_t colours, int32_t total, int32_t filler, int32_t reversed, int32_t shape, int32_t alpha,
                    int32_t colour) {
  return {.first_color_offset = filler,
          .color_count = colours,
          .pixel_size = total,
          .reversed = reversed,
          .kind = 2,
          .shape_kind = shape,
          .alpha_kind = alpha,
          .color_present = colour};
}

// Writes a distinct byte into every channel of every pixel of every stored plane and checks that
// each address lies inside the storage and that no two planes share a byte.
void WriteEveryPixel(const Raster& r) {
  // Records which plane and channel claimed a byte; -1 marks it as unclaimed.
  std::vector<int> owner(r.capacity, -1);
  const PlaneRef* refs[3] = {r.stored.shape, r.stored.alpha, r.stored.color};
  for (int g = 0; g < 3; ++g) {
    // An alpha that is the shape plane itself would otherwise be reported as an overlap.
    if (!refs[g] || (g == 1 && refs[1] == refs[0])) continue;
    // A negative count marks a single byte that serves all channels.
    const int32_t n = refs[g]->geometry->channel_count < 0 ? 1 : refs[g]->geometry->channel_count;
    for (int32_t y = r.rect.y0; y < r.rect.y1; ++y)
      for (int32_t x = r.rect.x0; x < r.rect.x1; ++x)
        for (int32_t c = 0; c < n; ++c) {
          uint8_t* p = refs[g]->Address(x, y, c);
          ASSERT_GE(p, r.storage) << g << " " << x << " " << y << " " << c;
          ASSERT_LT(p, r.storage + r.capacity) << g << " " << x << " " << y << " " << c;
          // Unique per plane and channel as long as a plane has at most 16 channels.
          const int id = g * 16 + c;
          int& o = owner[static_cast<size_t>(p - r.storage)];
          // When no plane has a row stride, only the bounds are checked and nothing is written.
          if (!r.shape_geo.row_stride && !r.alpha_geo.row_stride && !r.color_geo.row_stride) continue;
          ASSERT_TRUE(o == -1 || o == id) << "planes overlap at " << (p - r.storage);
          o = id;
          *p = static_cast<uint8_t>(id);
        }
  }
}

struct GenericCase {
  const char* name;
  PixelLayout layout;
  IntRect rect;
  // Expected bytes of storage. Ten pixels pad to 12, times 3 rows and one plane, gives 36; five
  // pad to 8, times 2 rows and four planes, gives 64.
  uint32_t capacity;
};

TEST(RasterGenericTest, StorageHoldsEveryPlaneOfEveryLayout) {
  const GenericCase cases[] = {
      {"shape plane shared by alpha", Generic(0, 1, 0, 0, 2, 2, 0), {0, 0, 10, 3}, 36},
      {"alpha and three colours", Generic(3, 1, 0, 0, 0, 3, 1), {5, 7, 10, 9}, 64},
      // Tile layouts: several channels per pixel, fillers and reversed order must not step past
      // the planes (one byte per pixel per plane).
      {"tile: shape, alpha, rgb", Generic(3, 5, 0, 0, 2, 3, 1), {0, 0, 7, 5}, 5 * 8 * 5},
      {"tile reversed with filler", Generic(3, 5, 1, 1, 2, 3, 1), {-3, -2, 6, 4}, 5 * 12 * 6},
      {"per-channel shape and alpha", Generic(4, 4, 0, 1, 3, 4, 1), {0, 0, 3, 2}, 12 * 4 * 2},
      {"cmyk with alpha", Generic(4, 6, 2, 0, 0, 3, 1), {1, 1, 2, 2}, 5 * 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHeap heap;
    Raster* r = Raster::Create(heap, heap, c.rect, c.layout);
    EXPECT_EQ(r->capacity, c.capacity);
    WriteEveryPixel(*r);
  }
}

TEST(RasterGenericTest, PlaneLayoutsOfTheDocumentedCases) {
  TestHeap heap;
  Raster* a = Raster::Create(heap, heap, IntRect{0, 0, 10, 3}, Generic(0, 1, 0, 0, 2, 2, 0));
  EXPECT_EQ(a->stored.alpha, a->stored.shape);
  EXPECT_EQ(a->shape_geo.channel_count, -1);
  EXPECT_EQ(a->shape_geo.x_step, 1u);
  EXPECT_EQ(a->shape_geo.row_stride, 12u);
  EXPECT_EQ(a->shape_geo.exclusive, 1);

  Raster* b = Raster::Create(heap, heap, IntRect{0, 0, 5, 2}, Generic(3, 1, 0, 0, 0, 3, 1));
  EXPECT_EQ(b->stored.shape, nullptr);
  EXPECT_EQ(b->alpha_geo.first_offset, 0);
  EXPECT_EQ(b->color_geo.first_offset, 16);
  EXPECT_EQ(b->color_geo.channel_step, 16);
  EXPECT_EQ(b->color_geo.channel_count, 3);
  EXPECT_EQ(b->alpha_geo.exclusive, 0);
  EXPECT_EQ(b->color_geo.exclusive, 0);
  // Colour starts at 16, channel 2 adds 2 * 16, row 1 adds the stride of 8 and column 1 adds 1.
  EXPECT_EQ(b->color_ref.Address(1, 1, 2), b->storage + 48 + 8 + 1);

  // Constant shape, absent alpha.
  Raster* c = Raster::Create(heap, heap, IntRect{0, 0, 4, 4}, Generic(1, 1, 0, 0, 1, 0, 1));
  // A constant shape points at a member of the raster itself and takes no storage, which leaves
  // colour as the sole stored plane, hence exclusive.
  EXPECT_EQ(c->planes.shape, &c->constant_one);
  EXPECT_EQ(c->planes.alpha, nullptr);
  EXPECT_EQ(c->color_geo.exclusive, 1);
}

TEST(RasterGenericTest, ConstantInYKeepsOneRowAndSmallerLayoutsReuseTheBuffer) {
  TestHeap heap;
  PixelLayout l = Generic(1, 1, 0, 0, 0, 3, 1);
  l.constant_y = 1;
  Raster* r = Raster::Create(heap, heap, IntRect{0, 0, 6, 50}, l);
  // Six pixels pad to 8, times two planes and a single row; the 50 rows do not count.
  EXPECT_EQ(r->capacity, 16u);
  EXPECT_EQ(r->color_geo.row_stride, 0u);
  EXPECT_EQ(r->color_ref.Address(3, 0), r->color_ref.Address(3, 49));

  Raster* big = Raster::Create(heap, heap, IntRect{0, 0, 8, 8}, Generic(1, 1, 0, 0, 0, 3, 1));
  uint8_t* buffer = big->storage;
  std::memset(buffer, 0x5A, big->capacity);
  // The rectangle must be set first, since AllocateGeneric is not passed one. The new size needs 4
  // * 4 * 2 = 32 bytes and fits the existing 128, so buffer and capacity stay.
  big->rect = IntRect{0, 0, 4, 4};
  Raster::AllocateGeneric(*big, heap, Generic(1, 1, 0, 0, 0, 3, 1));
  EXPECT_EQ(big->storage, buffer);
  EXPECT_EQ(big->capacity, 128u);
  EXPECT_EQ(*big->color_ref.Address(3, 3), 0x5A);  // not cleared
}

TEST(RasterGenericTest, OversizedRastersRaiseBeforeAllocating) {
  TestHeap heap;
  auto code_of = [&](IntRect rect, PixelLayout l) {
    try {
      Raster::Create(heap, heap, rect, l);
    } catch (const error& e) {
      return e.code;
    }
    return 0;
  };
  // The width alone, 2^32 - 1, exceeds a signed 32-bit integer.
  EXPECT_EQ(code_of(IntRect{INT32_MIN, 0, INT32_MAX, 1}, Generic(1, 1, 0, 0, 0, 3, 1)), kVellorRuntimeOperationErr);
  // Each plane needs 3.6e9 bytes, which still fits 32 unsigned bits, but four alpha and four
  // colour planes do not. This must raise a different code from the bad width.
  const int32_t overflow = code_of(IntRect{0, 0, 60000, 60000}, Generic(4, 1, 0, 0, 4, 4, 1));
  EXPECT_NE(overflow, 0);
  EXPECT_NE(overflow, kVellorRuntimeOperationErr);
}

}  // namespace
}  // namespace velloria::imaging_model
