// Renderer services: content bounds of small pages, one-colour compositing, rectangle paths.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testkit/PdfBuilder.h"
#include "velloria/imaging_model/TransparencyBackdrop.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/PageBackdrop.h"
#include "velloria/pdf/render/RasterDestination.h"
#include "velloria/pdf/render/RendererServices.h"
#include "velloria/runtime/ThreadLocalStore.h"
#include "velloria/runtime/TransientHeap.h"

namespace velloria::pdf::render {
namespace {

std::string OnePage(const std::string& content) {
  mira::testkit::PdfBuilder b;
  const int contents = b.AddStream("", content);
  // Page and page tree name each other, so the page's number is reserved first and its dictionary
  // is set once the tree's number is known. The 100 x 100 media box limits the bounds tested
  // below.
  const int page = b.Reserve();
  const int pages = b.Add("<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(page, "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 100 100] /Contents " +
                  std::to_string(contents) + " 0 R >>");
  const int catalog = b.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  return b.Build(catalog);
}

TEST(RendererServicesTest, PageContentBounds) {
  struct Case {
    const char* content;
    float expected[4];
  };
  // Bounds are x0, y0, x1, y1, while re takes x, y, width and height: 10 12 5 6 ends at 15, 18. In
  // the second case cm moves the later square to 50..60, and its union with the first rectangle is
  // 10, 12, 60, 60. A page without content gives four zeros.
  const Case cases[] = {
      {"0 g 10 12 5 6 re f", {10, 12, 15, 18}},
      {"0 g 10 12 5 6 re f 1 0 0 1 50 50 cm 0 0 10 10 re f", {10, 12, 60, 60}},
      {"0 g -50 -50 80 80 re f", {0, 0, 30, 30}},  // within the media box
      {"", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    ThreadLocalStoreScope scope;
    const std::string pdf = OnePage(c.content);
    // The store reads pdf through a view; pdf is declared first and so destroyed last.
    auto store = std::make_shared<store::Store>(data_io::MakeMemoryStore(std::string_view(pdf)));
    DocumentRecord record(store);
    float bounds[4];
    GetPageContentBounds(bounds, record, 0);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(bounds[i], c.expected[i]) << i;
    float again[4];
    GetPageContentBounds(again, record, 0);  // from the caches
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(again[i], c.expected[i]) << i;
  }
}

TEST(RendererServicesTest, FillRectWithColorWithinRegionAndCoverage) {
  ThreadLocalStoreScope scope;
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  // White 8 x 8 BGRX pixels with a stride of 32 bytes. Backdrop and group both work on the
  // destination's planes over these bytes, so px can be read straight after each fill.
  std::vector<uint8_t> px(8 * 8 * 4, 255);
  const DeviceRegion region{{0, 0, 8, 8}, 0, 8};
  RasterDestinationCPU destination(kPixelFormatBGRX, px.data(), 32, region, false);
  color::DeviceColorSpaceCache spaces;
  color::ColorSpaceRef space = color::GetUnmanagedColorSpace(spaces, 1);
  auto* backdrop = heap.New<imaging_model::RasterSourceBackdrop>(space, destination.GetPlanes());
  auto* group = heap.New<imaging_model::SimpleTransparencyGroup>(
      space, region, destination.GetPlanes(), destination.GetPixelLayout(), backdrop, true, false);
  const Matrix identity;
  const auto square = MakeRectanglePath(2, 2, 4, 4);
  FillRectWithColor(DeviceRegion::FromRect({0, 0, 8, 8}), *group, MakeFillCoverage(region, square, identity), 1.0f,
                    0.5f, 0.0f, nullptr);
  auto at = [&](int x, int y) {
    const uint8_t* p = &px[static_cast<size_t>((y * 8 + x) * 4)];
    return std::vector<int>{p[2], p[1], p[0]};
  };
  // The square spans 2..6 both ways, so (3, 3) is filled and (1, 3) is not. A component of 0.5 is
  // stored as 127: 127.5 without its fraction.
  EXPECT_EQ(at(3, 3), (std::vector<int>{255, 127, 0}));
  EXPECT_EQ(at(1, 3), (std::vector<int>{255, 255, 255}));
  // A region that misses the painter composites nothing.
  FillRectWithColor(DeviceRegion::FromRect({6, 6, 8, 8}), *group, MakeFillCoverage(region, square, identity), 0, 0,
                    0, nullptr);
  // The region starts at 6, where the square ends, so the black fill has nothing to paint. Black
  // at (3, 3) would mean the region was ignored, at (7, 7) the coverage.
  EXPECT_EQ(at(7, 7), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(at(3, 3), (std::vector<int>{255, 127, 0}));
}

TEST(RendererServicesTest, RectanglePath) {
  const auto p = MakeRectanglePath(1, 2, 3, 4);
  // Rows are x, y, kind. Width 3 and height 4 put the far corner at 4, 6; the path runs along y
  // first, and the fifth point repeats the start with kind 3.
  const float expected[5][3] = {{1, 2, 0}, {1, 6, 1}, {4, 6, 1}, {4, 2, 1}, {1, 2, 3}};
  ASSERT_EQ(p.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(p[i].x, expected[i][0]);
    EXPECT_EQ(p[i].y, expected[i][1]);
    EXPECT_EQ(p[i].kind, static_cast<int32_t>(expected[i][2]));
  }
}

}  // namespace
}  // namespace velloria::pdf::render
