/*
 * Checks how pixel planes are laid out in memory and how the helpers around them behave at their
 * limits. A PixelLayout and a rectangle go into Raster::Create or MakeRasterPlanes, and the
 * resulting offsets, strides and plane pointers are compared with byte positions worked out by
 * hand. Later tests cover the list that copy producers register in, a buffer that reuses its
 * storage between resets, and matrix inversion. The rasters come from a TestHeap in the same
 * scope, so their pointers are good only while that heap lives.
 */
#include "velloria/imaging_model/Raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

#include "PaintHelpers.h"
#include "testkit/EngineError.h"
#include "velloria/runtime/Error.h"

namespace velloria::imaging_model {
namespace {

TEST(RasterTest, InterleavedBgraPutsAlphaAtByte3AndColourReversed) {
  TestHeap heap;
  Raster* r = Raster::Create(heap, heap, IntRect{10, 20, 13, 22}, testing::BgraLayout());
  ASSERT_EQ(r->stored.shape, nullptr);
  ASSERT_NE(r->stored.alpha, nullptr);
  ASSERT_NE(r->stored.color, nullptr);
  // Alpha sits in byte 3 and colour starts at byte 2 with a step of -1, so components 0, 1 and 2
  // land on bytes 2, 1 and 0 of the four-byte pixel.
  EXPECT_EQ(r->alpha_geo.first_offset, 3);
  EXPECT_EQ(r->alpha_geo.channel_count, -1);
  EXPECT_EQ(r->color_geo.first_offset, 2);
  EXPECT_EQ(r->color_geo.channel_step, -1);
  EXPECT_EQ(r->color_geo.x_step, 4u);
  EXPECT_EQ(r->alpha_geo.x_step, 4u);
  EXPECT_EQ(r->color_geo.row_stride, 12u);
  EXPECT_EQ(r->stored.alpha->data, r->stored.color->data);
  // Both planes point into the same bytes, so neither is marked as having its memory to itself.
  EXPECT_EQ(r->alpha_geo.exclusive, 0);
  EXPECT_EQ(r->color_geo.exclusive, 0);
  // Component c of pixel (x, y) at data + row + column + first + c x step.
  EXPECT_EQ(r->color_ref.Address(11, 21, 1), r->storage + 12 + 4 + 1);
  // Pixel (12, 20) is the third of the first row: two pixels of four bytes, then byte 3 for alpha.
  EXPECT_EQ(r->alpha_ref.Address(12, 20), r->storage + 8 + 3);
}

// A plane can be stored, absent, or stand on the raster's constant_one. The last two both leave
// the stored pointer null, hence the separate flags.
struct LayoutCase {
  const char* name;
  PixelLayout layout;
  IntRect rect;
  uint32_t capacity;
  bool shape_stored, alpha_stored, color_stored;
  bool shape_const_one, alpha_const_one;
  uint8_t exclusive;  // of the first stored plane
};

TEST(RasterTest, LayoutTable) {
  PixelLayout single_shape = testing::CoverageLayout();
  PixelLayout shape_and_colour = single_shape;
  shape_and_colour.color_present = 1;
  shape_and_colour.pixel_size = 2;
  PixelLayout alpha_is_const_shape{0, 3, 3, 0, 0, 0, 0, 1, 2, 1};
  PixelLayout const_xy = single_shape;
  const_xy.constant_x = const_xy.constant_y = 1;
  PixelLayout planar{0, 3, 3, 0, 1, 0, 0, 2, 3, 1};
  // Row sizes are rounded up to four bytes: 5 x 1 becomes 8, times 3 rows is 24, and 5 x 2 becomes
  // 12, times 3 is 36. A layout constant in x and y needs one element however large the rectangle,
  // so 100 x 100 takes 4 bytes.
  const LayoutCase cases[] = {
      {"single shape channel", single_shape, {0, 0, 5, 3}, 24, true, false, false, false, false, 1},
      {"shape plus colour", shape_and_colour, {0, 0, 5, 3}, 36, true, false, true, false, false, 0},
      {"alpha kind 2 over constant shape", alpha_is_const_shape, {0, 0, 2, 2}, 16, false, false, true, true, true, 1},
      {"constant in x and y", const_xy, {0, 0, 100, 100}, 4, true, false, false, false, false, 1},
      {"empty rectangle", single_shape, {5, 0, 5, 10}, 0, true, false, false, false, false, 1},
      // planar: shape 8 (5 rounded) x 2, alpha 8 x 2, colour 16 (15 rounded) x 2
      {"planar", planar, {0, 0, 5, 2}, 64, true, true, true, false, false, 1},
  };
  for (const LayoutCase& c : cases) {
    TestHeap heap;
    Raster* r = Raster::Create(heap, heap, c.rect, c.layout);
    EXPECT_EQ(r->capacity, c.capacity) << c.name;
    EXPECT_EQ(r->stored.shape != nullptr, c.shape_stored) << c.name;
    EXPECT_EQ(r->stored.alpha != nullptr, c.alpha_stored) << c.name;
    EXPECT_EQ(r->stored.color != nullptr, c.color_stored) << c.name;
    EXPECT_EQ(r->planes.shape == &r->constant_one, c.shape_const_one) << c.name;
    EXPECT_EQ(r->planes.alpha == &r->constant_one, c.alpha_const_one) << c.name;
    const PlaneRef* first = r->stored.shape ? r->stored.shape : (r->stored.alpha ? r->stored.alpha : r->stored.color);
    if (first) {
      EXPECT_EQ(first->geometry->exclusive, c.exclusive) << c.name;
    }
    // With both steps at zero, every pixel address resolves to the same element.
    if (c.layout.constant_x && c.layout.constant_y) {
      EXPECT_EQ(r->shape_geo.x_step, 0u);
      EXPECT_EQ(r->shape_geo.row_stride, 0u);
    }
    // A rectangle of zero width still gets its plane record but no pixel memory, so a non-null
    // plane does not prove that there are bytes behind it.
    if (c.capacity == 0) {
      EXPECT_EQ(r->storage, nullptr) << c.name;
    }
  }
}

TEST(RasterTest, OversizedLayoutsFailAndLeaveTheRecordHeapAtItsMark) {
  // The code depends on which step fails: 0x3FFFFFFF x 4 = 0xFFFFFFFC still fits in 32 bits and
  // gives the operation error, while 0x10000 x 0x10000 is exactly 2^32 and gives the limit error.
  struct Case {
    IntRect rect;
    int32_t pixel_size;
    int32_t code;
  } cases[] = {
      {{0, 0, 0x7FFFFFFF, 1}, 4, kVellorRuntimeLimitErr},             // width x size beyond 32 bits
      {{0, 0, 0x3FFFFFFF, 0x10}, 4, kVellorRuntimeOperationErr},      // raw row of 0xFFFFFFFC bytes
      {{0, 0, 0x10000, 0x10000}, 1, kVellorRuntimeLimitErr},          // rows x row bytes beyond 32 bits
  };
  for (const Case& c : cases) {
    TestHeap records, storage;
    void* before = records.Allocate(4, 4);
    PixelLayout l = testing::CoverageLayout();
    l.pixel_size = c.pixel_size;
    EXPECT_EQ(mira::testkit::ErrorCode([&] { Raster::Create(records, storage, c.rect, l); }), c.code);
    void* after = records.Allocate(4, 4);
    // The second 4-byte block directly follows the first, so the failed Create gave back whatever
    // records it had taken.
    EXPECT_EQ(static_cast<char*>(after), static_cast<char*>(before) + 4);
  }
}

TEST(RasterTest, InterleavedChannelsBeyondThePixelAreRefused) {
  // Alpha and one colour channel need two bytes: in a one-byte pixel the colour would overlap the
  // next pixel's alpha.
  PixelLayout l = testing::CoverageLayout();
  l.shape_kind = 0;
  l.alpha_kind = 3;
  l.color_present = 1;
  l.color_count = 1;
  // Reversing the channel order moves the offsets, so the refusal has to hold for both orders.
  for (int32_t reversed : {0, 1}) {
    l.reversed = reversed;
    TestHeap heap;
    l.pixel_size = 1;
    EXPECT_THROW(Raster::Create(heap, heap, IntRect{0, 0, 4, 1}, l), error) << reversed;
    l.pixel_size = 2;
    Raster* r = Raster::Create(heap, heap, IntRect{0, 0, 4, 1}, l);
    EXPECT_NE(r->alpha_geo.first_offset, r->color_geo.first_offset) << reversed;
  }
}

TEST(RasterTest, TransformRectKeepsTopAsLargerYAndExactTerms) {
  FloatRect out;
  // The matrix maps (x, y) to (-y, x): x from 0 to 20 becomes y from 0 to 20, and y from 0 to 10
  // becomes x from -10 to 0.
  TransformRect(out, Matrix{0, 1, -1, 0, 0, 0}, FloatRect{0, 10, 20, 0});
  EXPECT_EQ(out.left, -10);
  EXPECT_EQ(out.top, 20);
  EXPECT_EQ(out.right, 0);
  EXPECT_EQ(out.bottom, 0);
  const float inf = std::numeric_limits<float>::infinity();
  FloatRect infinite{-inf, inf, inf, -inf};
  // The zero matrix entries must not be multiplied with the infinite sides: 0 x infinity is NaN
  // and would spoil the sums.
  TransformRect(out, Matrix{}, infinite);
  EXPECT_EQ(out.left, -inf);
  EXPECT_EQ(out.top, inf);
  EXPECT_EQ(out.right, inf);
  EXPECT_EQ(out.bottom, -inf);
  // Aliasing input and output.
  FloatRect r{1, 2, 3, 4};
  // The sides must be read before the output overwrites them. Top becomes 2 x 4 + 1 = 9, taken
  // from the input's bottom, since the larger y wins whichever side held it.
  TransformRect(r, Matrix{2, 0, 0, 2, 1, 1}, r);
  EXPECT_EQ(r.left, 3);
  EXPECT_EQ(r.top, 9);
}

TEST(RasterTest, MakeRasterPlanesUsesRegionColumnsAndRows) {
  TestHeap heap;
  // The planes span columns 10 to 20, not the rectangle's 0 to 100, so a row takes 10 x 4 = 40
  // bytes.
  DeviceRegion region{{0, 4, 100, 8}, 10, 20};
  GraphicXWalker g = MakeRasterPlanes(testing::BgraLayout(), region, heap);
  EXPECT_EQ(g.shape, nullptr);
  ASSERT_NE(g.alpha, nullptr);
  ASSERT_NE(g.color, nullptr);
  EXPECT_EQ(g.color->origin->x0, 10);
  EXPECT_EQ(g.color->origin->y0, 4);
  EXPECT_EQ(g.color->geometry->row_stride, 40u);
  EXPECT_EQ(g.color->row, g.color->data);
}

}  // namespace
}  // namespace velloria::imaging_model

#include "velloria/imaging_model/PixelProducer.h"

namespace velloria::imaging_model {
namespace {

TEST(PixelProducerTest, CopyProducersRegisterTheirSourcesInOrder) {
  TestHeap heap;
  PlaneSetList list(&heap, 0);
  GenericRasterXWalker w[13];
  CopyPixelProducer* last = nullptr;
  for (uint32_t i = 0; i < 13; ++i) {
    // The index a producer gets is its position in the list, which ties it to the plane set it
    // registered.
    last = MakeCopyPixelProducerImpl(heap, list, GraphicXWalker{&w[i], nullptr, nullptr});
    EXPECT_EQ(last->index, i);
  }
  ASSERT_EQ(list.size(), 13u);
  for (uint32_t i = 0; i < 13; ++i) EXPECT_EQ(list[i].shape, &w[i]);
  EXPECT_EQ(last->Produce(3, 17), 17);
}

}  // namespace
}  // namespace velloria::imaging_model

#include "velloria/imaging_model/PixelBuffer.h"

namespace velloria::imaging_model {
namespace {

TEST(PixelBufferTest, ResetKeepsStorageThatIsLargeEnoughAndClearsWhenAsked) {
  TestHeap heap;
  PixelBuffer buf;
  PixelLayout row = testing::CoverageLayout();
  // Constant in y means that one stored row serves the whole height: the stride is 0 and the 10 x
  // 5 rectangle needs a single row of bytes.
  row.constant_y = 1;
  buf.Reset(heap, {0, 0, 10, 5}, row, true);
  ASSERT_NE(buf.planes().shape, nullptr);
  uint8_t* first = buf.planes().shape->data;
  EXPECT_EQ(buf.raster().shape_geo.row_stride, 0u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(first[i], 0);
  first[3] = 9;
  buf.Reset(heap, {5, 0, 12, 1}, row, false);  // smaller: same storage, contents kept
  // The left edge moved from 0 to 5, yet data still points at the start of the storage: it follows
  // the rectangle's first column, not x = 0.
  EXPECT_EQ(buf.planes().shape->data, first);
  EXPECT_EQ(first[3], 9);
  buf.Reset(heap, {5, 0, 12, 1}, row, true);
  EXPECT_EQ(first[3], 0);
  buf.Reset(heap, {0, 0, 100, 1}, row, false);  // larger: new storage
  EXPECT_NE(buf.planes().shape->data, first);
  EXPECT_EQ(buf.raster().capacity, 100u);
  EXPECT_EQ(mira::testkit::ErrorCode([&] { buf.Reset(heap, {0, 0, 0x7FFFFFFF, 1}, testing::BgraLayout(), false); }),
            kVellorRuntimeLimitErr);
}

}  // namespace
}  // namespace velloria::imaging_model

namespace velloria::imaging_model {
namespace {

TEST(InvertMatrixTest, InvertsOrRefusesAndLeavesTheDestinationOnRefusal) {
  struct Case {
    Matrix m;
    bool ok;
    Matrix inverse;
  };
  const Case cases[] = {
      {{2, 0, 0, 4, 10, 20}, true, {0.5f, 0, 0, 0.25f, -5, -5}},
      {{0, 2, -1, 0, 3, 4}, true, {0, -1, 0.5f, 0, -2, 3}},
      {{1e-8f, 0, 0, 1e-8f, 0, 0}, false, {}},            // every entry below 2^-23
      {{1e-8f, 0, 0, 1e-8f, 5, 5}, false, {}},            // the translation does not help
      {{1, 2, 2, 4, 0, 0}, false, {}},                    // singular
      {{1, 0, 0, 1e-39f, 0, 0}, false, {}},               // the inverse overflows a float
      {{1e-7f, 0, 0, 2e-7f, 0, 0}, true, {1e7f, 0, 0, 5e6f, 0, 0}},  // small but not below 2^-23
  };
  for (const Case& c : cases) {
    // The sevens are a marker: after a refusal they must still be there.
    Matrix dst{7, 7, 7, 7, 7, 7};
    ASSERT_EQ(InvertMatrix(dst, c.m), c.ok) << c.m.a << " " << c.m.b;
    // One branch is a temporary, so the result is a copy whose life the const reference extends to
    // the end of the loop body.
    const Matrix& want = c.ok ? c.inverse : Matrix{7, 7, 7, 7, 7, 7};
    for (auto [got, exp] : {std::pair{dst.a, want.a}, {dst.b, want.b}, {dst.c, want.c}, {dst.d, want.d},
                            {dst.e, want.e}, {dst.f, want.f}})
      EXPECT_FLOAT_EQ(got, exp);
  }
  Matrix m{2, 0, 0, 4, 10, 20};  // in place
  ASSERT_TRUE(InvertMatrix(m, m));
  // Each new translation needs old entries: e is (0 x 20 - 4 x 10) / 8 = -5, which comes out wrong
  // if d or e is overwritten first.
  EXPECT_FLOAT_EQ(m.e, -5);
  EXPECT_FLOAT_EQ(m.f, -5);
}

}  // namespace
}  // namespace velloria::imaging_model
