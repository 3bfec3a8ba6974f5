/*
 * Checks that the dedicated segment blitters are picked for the right plane combinations and write
 * the same bytes as the generic copy. A test fills two identical rasters, asks
 * ChooseSegmentBlitter which kind applies, then paints one raster by the normal route and the
 * other with the last BlitPainter argument set to true, which forces the generic copy. The
 * remaining tests cover a painter that already writes into the destination, overlapping rows and
 * clipped path fills. Rasters and walkers live in the test's heap, which must outlast the painters
 * that point to them.
 */
#include "velloria/imaging_model/Blitter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "PaintHelpers.h"
#include "velloria/imaging_model/SuperSamplingBezierRasterPainter.h"

namespace velloria::imaging_model {
namespace {

using testing::FixedRowsPainter;

// GraphicXWalker holds pointers, so the walker is placed on the heap rather than returned by
// value.
GenericRasterXWalker* Walker(TransientHeap& heap, const PlaneRef& p) {
  return heap.New<GenericRasterXWalker>(GenericRasterXWalker::FromPlane(p));
}

// The bytes depend only on the seed and the index, so two rasters of equal layout and seed start
// out identical. The shifted index varies the pattern further: seed 7 at i = 8 gives 7 + 296 + 1 =
// 304, stored as 48.
Raster* Filled(TransientHeap& heap, const IntRect& rect, const PixelLayout& l, uint8_t seed) {
  Raster* r = Raster::Create(heap, heap, rect, l);
  for (uint32_t i = 0; i < r->capacity; ++i) r->storage[i] = static_cast<uint8_t>(seed + i * 37 + (i >> 3));
  return r;
}

// Copies the whole storage, not just the painted rectangle, so a stray write outside it makes a
// comparison fail.
std::vector<uint8_t> Bytes(const Raster* r) { return std::vector<uint8_t>(r->storage, r->storage + r->capacity); }

TEST(BlitterTest, DedicatedBlittersAreChosenAndEqualTheGenericCopy) {
  TestHeap heap;
  const IntRect rect{3, 5, 14, 9};
  // Read backwards from byte 2, so the components are 33, 22, 11 at any point; 44 is no part of
  // the colour.
  static uint8_t constant_colour[4] = {11, 22, 33, 44};
  static const PlaneGeometry kConstColourGeo{3, 2, -1, 0, 0, 0};
  static const PlaneRef kConstColour{&UnboundedOrigin(), &kConstColourGeo, constant_colour, 0};

  Raster* bgra_src = Filled(heap, rect, testing::BgraLayout(), 7);
  PixelLayout packed{0, 3, 3, 0, 0, 0, 0, 0, 0, 1};
  Raster* packed_src = Filled(heap, rect, packed, 9);
  Raster* cov_src = Filled(heap, rect, testing::CoverageLayout(), 3);
  PixelLayout gray{0, 1, 1, 0, 0, 0, 0, 0, 0, 1};
  Raster* gray_src = Filled(heap, rect, gray, 5);

  // Three planes of colour bytes per row, as an image sampler writes them.
  static uint8_t planar_bytes[3 * 11 * 4];
  for (size_t i = 0; i < sizeof planar_bytes; ++i) planar_bytes[i] = static_cast<uint8_t>(i * 53 + 17);
  // The rectangle is 11 pixels wide and 4 high: neighbouring pixels are 1 byte apart, components
  // 11 and rows 33, which fills the 3 * 11 * 4 bytes.
  static const PlaneGeometry kPlanarGeo{3, 0, 11, 1, 3 * 11, 0};
  const PlaneRef kPlanar{&rect, &kPlanarGeo, planar_bytes, 0};

  GenericRasterXWalker* one = Walker(heap, ConstantOnePlane());
  GenericRasterXWalker* zero = Walker(heap, ConstantZeroPlane());
  GenericRasterXWalker* cc = Walker(heap, kConstColour);

  // The source lists shape, alpha and colour in that order; a null entry means the source has no
  // such plane. Null and constant planes can lead to different blitters, so both forms appear.
  struct Case {
    const char* name;
    bool color_dest;
    GraphicXWalker source;
    SegmentBlitterKind kind;
  } cases[] = {
      {"constant opaque", true, {one, one, cc}, SegmentBlitterKind::kColorConstantOpaque},
      {"constant opaque without shape", true, {nullptr, one, cc}, SegmentBlitterKind::kColorConstantOpaque},
      {"packed rgb", true, {one, one, Walker(heap, packed_src->color_ref)}, SegmentBlitterKind::kColorPacked3},
      {"bgr opaque", true, {one, one, Walker(heap, bgra_src->color_ref)}, SegmentBlitterKind::kColorBgrOpaque},
      {"planar opaque", true, {one, one, Walker(heap, kPlanar)}, SegmentBlitterKind::kColorPlanarOpaque},
      {"bgra copy", true, {zero, Walker(heap, bgra_src->alpha_ref), Walker(heap, bgra_src->color_ref)},
       SegmentBlitterKind::kColorBgraCopy},
      {"bgr clear", true, {zero, nullptr, Walker(heap, bgra_src->color_ref)}, SegmentBlitterKind::kColorBgrClear},
      {"constant clear", true, {nullptr, zero, cc}, SegmentBlitterKind::kColorConstantClear},
      {"gray to bgra", true, {one, one, Walker(heap, gray_src->color_ref)}, SegmentBlitterKind::kGeneric},
      {"coverage copy", false, {Walker(heap, cov_src->shape_ref), nullptr, nullptr}, SegmentBlitterKind::kCoverageCopy},
      {"coverage zero", false, {zero, nullptr, nullptr}, SegmentBlitterKind::kCoverageZero},
      {"coverage from one", false, {one, nullptr, nullptr}, SegmentBlitterKind::kGeneric},
  };
  for (const Case& c : cases) {
    const PixelLayout dl = c.color_dest ? testing::BgraLayout() : testing::CoverageLayout();
    // Both copies start from seed 1, so any later difference comes from the blit itself.
    Raster* fast = Filled(heap, rect, dl, 1);
    Raster* slow = Filled(heap, rect, dl, 1);
    // Planes the layout does not store get a null walker, and the choice depends on which ones are
    // present.
    GraphicXWalker dest{fast->stored.shape ? Walker(heap, *fast->stored.shape) : nullptr,
                        fast->stored.alpha ? Walker(heap, *fast->stored.alpha) : nullptr,
                        fast->stored.color ? Walker(heap, *fast->stored.color) : nullptr};
    EXPECT_EQ(ChooseSegmentBlitter(dest, c.source), c.kind) << c.name;
    // A sub-rectangle, so that untouched bytes are compared too.
    const IntRect inner{4, 6, 13, 8};
    // One painter per run, so neither run can depend on state left by the other.
    FixedRowsPainter p1(c.source), p2(c.source);
    BlitPainter(DeviceRegion::FromRect(inner), fast->stored, nullptr, p1, heap, false);
    BlitPainter(DeviceRegion::FromRect(inner), slow->stored, nullptr, p2, heap, true);
    EXPECT_EQ(Bytes(fast), Bytes(slow)) << c.name;
    // Equality alone would also hold if both routes made the same mistake, so a few bytes inside
    // the painted rectangle are checked outright.
    if (c.kind == SegmentBlitterKind::kColorConstantOpaque) {
      EXPECT_EQ(*fast->alpha_ref.Address(5, 7), 255);
      EXPECT_EQ(*fast->color_ref.Address(5, 7, 0), 33);  // component 0 of the source at byte 2
      EXPECT_EQ(*fast->color_ref.Address(5, 7, 2), 11);
    }
    if (c.kind == SegmentBlitterKind::kColorConstantClear) {
      EXPECT_EQ(*fast->alpha_ref.Address(5, 7), 0);
    }
  }
}

// A knockout group starts from its parent's colour with constant shape and alpha.
TEST(BlitterTest, KnockoutGroupFillEqualsTheGenericCopy) {
  TestHeap heap;
  const IntRect rect{3, 5, 14, 9};
  // BGR, alpha, shape in 5-byte pixels
  const PixelLayout knockout{
      .color_count = 3, .pixel_size = 5, .reversed = 1, .shape_kind = 2, .alpha_kind = 3, .color_present = 1};
  Raster* bgra_src = Filled(heap, rect, testing::BgraLayout(), 7);
  Raster* group_src = Filled(heap, rect, knockout, 9);
  // A value that is neither 0 nor 255, so a fill that assumed one of the constant planes would be
  // noticed.
  static uint8_t constant_byte = 77;
  static const PlaneGeometry kConstGeo{-1, 0, 0, 0, 0, 0};
  static const PlaneRef kConst{&UnboundedOrigin(), &kConstGeo, &constant_byte, 0};
  GenericRasterXWalker* zero = Walker(heap, ConstantZeroPlane());
  // Shape and alpha are varied between zero, absent and 77, and the colour comes from rasters of
  // different pixel size, since the fill has to step source and destination separately.
  const GraphicXWalker sources[] = {
      {zero, zero, Walker(heap, bgra_src->color_ref)},
      {nullptr, Walker(heap, kConst), Walker(heap, bgra_src->color_ref)},
      {Walker(heap, kConst), nullptr, Walker(heap, group_src->color_ref)},
  };
  for (const GraphicXWalker& source : sources) {
    Raster* fast = Filled(heap, rect, knockout, 1);
    Raster* slow = Filled(heap, rect, knockout, 1);
    GraphicXWalker dest{Walker(heap, *fast->stored.shape), Walker(heap, *fast->stored.alpha),
                        Walker(heap, *fast->stored.color)};
    EXPECT_EQ(ChooseSegmentBlitter(dest, source), SegmentBlitterKind::kKnockoutGroupFill);
    const IntRect inner{4, 6, 13, 8};
    FixedRowsPainter p1(source), p2(source);
    BlitPainter(DeviceRegion::FromRect(inner), fast->stored, nullptr, p1, heap, false);
    BlitPainter(DeviceRegion::FromRect(inner), slow->stored, nullptr, p2, heap, true);
    EXPECT_EQ(Bytes(fast), Bytes(slow));
    // Guards against an empty success: two blits that wrote nothing would also be equal.
    EXPECT_NE(Bytes(fast), Bytes(Filled(heap, rect, knockout, 1)));
  }
}

TEST(BlitterTest, PainterWritingIntoTheDestinationGetsNoOp) {
  TestHeap heap;
  Raster* r = Filled(heap, {0, 0, 8, 2}, testing::CoverageLayout(), 5);
  const std::vector<uint8_t> before = Bytes(r);
  // Source and destination are separate walker objects over one plane, so the match must be found
  // from what they address and not from pointer equality.
  GraphicXWalker same{Walker(heap, r->shape_ref), nullptr, nullptr};
  GraphicXWalker dest{Walker(heap, r->shape_ref), nullptr, nullptr};
  EXPECT_EQ(ChooseSegmentBlitter(dest, same), SegmentBlitterKind::kNoOp);
  FixedRowsPainter p(same);
  BlitPainter(DeviceRegion::FromRect({0, 0, 8, 2}), r->stored, nullptr, p, heap);
  EXPECT_EQ(Bytes(r), before);
}

TEST(BlitterTest, OverlappingCoverageRowsCopyLeftToRight) {
  TestHeap heap;
  Raster* r = Raster::Create(heap, heap, {0, 0, 8, 1}, testing::CoverageLayout());
  // Coverage takes one byte per pixel and the rectangle starts at 0, so storage[x] is pixel x,
  // holding x + 1.
  for (int i = 0; i < 8; ++i) r->storage[i] = static_cast<uint8_t>(i + 1);
  // The source is the same row seen one pixel to the left (a different base address, so that the
  // blitter does not take it for the destination itself).
  IntRect shifted{2, 0, 10, 1};
  // Pixel 2 of the shifted rectangle reads storage[1], pixel 3 reads storage[2], and so on.
  PlaneRef src{&shifted, &r->shape_geo, r->storage + 1, 0};
  GraphicXWalker set{Walker(heap, src), nullptr, nullptr};
  FixedRowsPainter p(set);
  // Pixels 2 to 5 are painted. A copy that preserved the source, as memmove does, would leave 2,
  // 3, 4, 5 there; the expected row has 2 in all of them, because each read sees the byte just
  // written. Pixels 6 and 7 keep 7 and 8.
  BlitPainter(DeviceRegion::FromRect({2, 0, 6, 1}), r->stored, nullptr, p, heap);
  // dest[x] = storage[x - 1] read as the copy proceeds: a left-to-right smear of byte 2.
  const uint8_t expected[8] = {1, 2, 2, 2, 2, 2, 7, 8};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(r->storage[i], expected[i]) << i;
}

TEST(BlitterTest, ClippedFillsEqualUnclippedFillsInsideTheClip) {
  testing::PathBuilder p;
  p.Move(3.3f, 1.2f).Cubic(40, -10, 50, 60, 20.5f, 37.7f).Line(1.1f, 30.2f).Close();
  p.Polygon({{10, 10}, {30, 12}, {12, 28}});
  const IntRect full{0, 0, 48, 40};
  // In turn: a clip inside the page, a single row reaching past both sides, a strip at the right
  // edge, and one wholly outside, where nothing may be painted.
  const IntRect clips[] = {{5, 5, 30, 30}, {-10, 20, 100, 21}, {40, 0, 48, 40}, {60, 60, 70, 70}};
  for (bool even_odd : {false, true}) {
    TestHeap heap;
    FillPathRasterPainter whole(heap, nullptr, DeviceRegion::FromRect(full), p.range(), Matrix{}, nullptr, even_odd);
    // The unclipped fill is the reference that both clipped routes are measured against.
    testing::Coverage ref = testing::BlitToCoverage(heap, whole, full);
    for (const IntRect& c : clips) {
      FillPathRasterPainter painter(heap, nullptr, DeviceRegion::FromRect(full), p.range(), Matrix{}, nullptr,
                                    even_odd);
      ClipRegion region(heap, c);
      // 77 is the starting value of the coverage, so a pixel outside the clip must still hold it
      // afterwards.
      testing::Coverage got = testing::BlitToCoverage(heap, painter, full, &region, false, 77);
      for (int32_t y = full.y0; y < full.y1; ++y) {
        for (int32_t x = full.x0; x < full.x1; ++x) {
          // Clip rectangles are half-open: x1 and y1 are already outside.
          const bool in = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
          ASSERT_EQ(got.at(x, y), in ? ref.at(x, y) : 77) << x << "," << y;
        }
      }
      // And through the generic copy.
      FillPathRasterPainter again(heap, nullptr, DeviceRegion::FromRect(full), p.range(), Matrix{}, nullptr,
                                  even_odd);
      // ClipRegion keeps a current row, so the second route gets a fresh one.
      ClipRegion region2(heap, c);
      testing::Coverage generic = testing::BlitToCoverage(heap, again, full, &region2, true, 77);
      // The fast result has just been checked pixel by pixel, so equality extends that check to
      // the generic copy.
      EXPECT_EQ(generic.px, got.px);
    }
  }
}

}  // namespace
}  // namespace velloria::imaging_model
