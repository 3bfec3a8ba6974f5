// Drawing with placements: only the entries inside a placed content range are drawn, each with the
// placement's matrix between the CTM and the page matrix.
#include <gtest/gtest.h>

#include "PageTestFixtures.h"
#include "velloria/color/UnmanagedColorSpace.h"
#include "velloria/content/PageDisplayList.h"
#include "velloria/imaging_model/TransparencyGroup.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/pdf/render/PageBackdrop.h"
#include "velloria/pdf/render/RasterDestination.h"
#include "velloria/runtime/TransientHeap.h"

namespace velloria::pdf::render::pagetest {
namespace {

content::ContentPoint Entry(uint32_t entry, bool after = false) {
  content::ContentPoint p;
  p.entryIndex = entry;
  p.isAfter = after ? 1 : 0;
  return p;
}

// Draws page 1 with `placements` (none: a plain drawing) into gray pixels.
std::unique_ptr<Picture> DrawPlaced(const std::string& pdf, const std::vector<PlacedContentRange>* placements) {
  ThreadLocalStoreScope scope;
  auto st = std::make_shared<store::Store>(data_io::MakeMemoryStore(std::string_view(pdf)));
  DocumentRecord record(st);
  auto pic = std::make_unique<Picture>();
  pic->gray = true;
  pic->px.assign(static_cast<size_t>(kSize) * kSize, 255);
  const float box[4] = {0, 0, kSize, kSize};
  int32_t w = 0, h = 0;
  const Matrix m = PageMatrix(box, 0, 1.0f, w, h);
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  const DeviceRegion region{{0, 0, kSize, kSize}, 0, kSize};
  RasterDestinationCPU destination(kPixelFormatL, pic->px.data(), kSize, region, false);
  color::ColorSpaceRef space = color::GetUnmanagedColorSpace(record.caches().deviceSpaces(), 0);
  PageBackdrop* backdrop = heap.New<PageBackdrop>(space);
  auto* group = heap.New<imaging_model::SimpleTransparencyGroup>(space, region, destination.GetPlanes(),
                                                                 destination.GetPixelLayout(), backdrop, true, false);
  RasterContext rc;
  PreparePlaybackContext(rc, heap, record, *group, 2, m);
  document::PageDisplayListRef list =
      record.caches().GetPageDisplayList(document::GetPageDictionary(record.store(), 0));
  DrawPageDLConsumer consumer(nullptr, rc, &record.store(), &list->record(), nullptr, nullptr);
  if (placements) consumer.SetPlacements(*placements);
  consumer.ConsumeContent(*list);
  return pic;
}

TEST(PlacementTest, OnlyPlacedEntriesDrawAndTheyMoveByTheirMatrix) {
  // Entry 1: a square at the lower left; entries 2-3: a colour and a square at the upper right.
  const std::string pdf = Document("0 0 10 10 re f 0.5 g 30 30 10 10 re f", "");
  const auto plain = DrawPlaced(pdf, nullptr);
  EXPECT_EQ(plain->At(5, 35)[0], 0);     // lower left square (y down)
  EXPECT_EQ(plain->At(35, 5)[0], 127);   // upper right square
  EXPECT_EQ(plain->At(25, 35)[0], 255);

  // The first square placed 20 points to the right; the rest of the page is left out.
  const std::vector<PlacedContentRange> first{{{Entry(1), Entry(1, true)}, Matrix{1, 0, 0, 1, 20, 0}}};
  const auto moved = DrawPlaced(pdf, &first);
  EXPECT_EQ(moved->At(5, 35)[0], 255);
  EXPECT_EQ(moved->At(25, 35)[0], 0);
  EXPECT_EQ(moved->At(35, 5)[0], 255);

  // Two placements in content order, the second one with the identity.
  const std::vector<PlacedContentRange> both{{{Entry(1), Entry(1, true)}, Matrix{1, 0, 0, 1, 20, 0}},
                                             {{Entry(2), Entry(3, true)}, Matrix{}}};
  const auto two = DrawPlaced(pdf, &both);
  EXPECT_EQ(two->At(25, 35)[0], 0);
  EXPECT_EQ(two->At(35, 5)[0], 127);

  // An empty list draws nothing.
  const std::vector<PlacedContentRange> none;
  const auto empty = DrawPlaced(pdf, &none);
  EXPECT_EQ(empty->At(5, 35)[0], 255);
  EXPECT_EQ(empty->At(35, 5)[0], 255);
}

}  // namespace
}  // namespace velloria::pdf::render::pagetest
