/*
 * Builds a text clip from several glyph runs and compares the resulting coverage mask and region
 * bounds with values worked out from the fake font's 4 x 4 blocks.
 */
#include "velloria/imaging_text/TextClip.h"

#include <gtest/gtest.h>

#include "FakeGlyphFont.h"
#include "PainterPixels.h"
#include "velloria/imaging_model/CompositingOperations.h"

namespace velloria::imaging_model {
namespace {

using testing::Coverage;
using testing::FakeGlyphFont;

const DeviceRegion kClip = DeviceRegion::FromRect(IntRect{0, 0, 32, 16});

struct ClipResult {
  IntRect region;
  std::vector<uint8_t> mask;
};

// Turns each inner list into a run of its own, all sharing one font. The bounds and mask are
// copied out while the heap mark is still open, since the painter and region are made on that
// heap.
ClipResult Clip(const std::vector<std::vector<TextGlyph>>& runs) {
  ThreadLocalStoreScope store;
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  auto font = std::make_shared<FakeGlyphFont>(false);
  std::vector<TextClipRun> clip_runs;
  for (const auto& r : runs) clip_runs.push_back({font, Matrix{}, Matrix{}, r});
  RasterPainter* painter = nullptr;
  ClipRegion* region = ConsumeTextClip(heap, kClip, clip_runs, painter);
  EXPECT_NE(painter, nullptr);
  return {region->bounds(), Coverage(*painter, kClip.rect)};
}

TEST(TextClipTest, RunsUniteIntoOneMask) {
  const ClipResult r = Clip({{{0x80, 2, 2}}, {{0x40, 4, 4}, {0x10, 20, 8}}});
  // The stride 32 is the width of kClip, which the mask covers from its origin.
  auto at = [&](int x, int y) { return r.mask[static_cast<size_t>(y * 32 + x)]; };
  EXPECT_EQ(at(2, 2), 0x80);
  EXPECT_EQ(at(4, 4), UnionBytes(0x80, 0x40));  // across runs: the union operation, not OR
  EXPECT_EQ(at(7, 7), 0x40);
  EXPECT_EQ(at(21, 9), 0x10);
  EXPECT_EQ(at(10, 2), 0);
  EXPECT_EQ(r.region.x0, 0);
  EXPECT_EQ(r.region.x1, 32);
  EXPECT_EQ(r.region.y1, 16);
}

// One run is empty and the other holds just the empty glyph 0. The region must still span the
// whole clip with zero coverage, rather than shrink to nothing.
TEST(TextClipTest, NoGlyphsGiveAnEmptyMaskOverTheClip) {
  const ClipResult r = Clip({{}, {{0, 3, 3}}});
  EXPECT_EQ(r.mask, std::vector<uint8_t>(r.mask.size(), 0));
  EXPECT_EQ(r.region.x1 - r.region.x0, 32);
  EXPECT_EQ(r.region.y1 - r.region.y0, 16);
}

}  // namespace
}  // namespace velloria::imaging_model
