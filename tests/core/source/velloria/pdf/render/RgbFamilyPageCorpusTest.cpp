// A real page (text, vector and images) drawn into host surfaces of every RGB-family format gives
// the same RGB after the channels are put in one order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "testkit/Corpus.h"
#include "velloria/imaging_model/TransparencyGroup.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/DrawPage.h"
#include "velloria/pdf/render/PageBackdrop.h"
#include "velloria/pdf/render/RasterDestination.h"
#include "velloria/runtime/ThreadLocalStore.h"
#include "velloria/runtime/TransientHeap.h"

namespace velloria::pdf::render {
namespace {

// The BGRX format that serves as the reference is in this list too, so the test also draws the
// page twice in one format and expects the same bytes both times.
const uint32_t kRgbFamily[] = {kPixelFormatRGB,  kPixelFormatBGR,  kPixelFormatARGB, kPixelFormatABGR,
                               kPixelFormatRGBA, kPixelFormatBGRA, kPixelFormatXRGB, kPixelFormatXBGR,
                               kPixelFormatRGBX, kPixelFormatBGRX};

// The page drawn into a host surface of `code`, returned as R, G, B bytes per pixel.
std::vector<uint8_t> DrawRgb(DocumentRecord& record, uint32_t code, const Matrix& m, int32_t w, int32_t h) {
  const char* channels = ChannelStringForFormat(code);
  const int32_t n = static_cast<int32_t>(std::strlen(channels));
  // Rows are padded up to a multiple of four bytes. A width of 5 with 3 channels needs 15 bytes
  // and gets (15 + 3) & ~3 = 16.
  const uint32_t rowBytes = static_cast<uint32_t>(w * n + 3) & ~3u;
  // A byte that the drawing does not write keeps 0x5A, which reads back as neither black nor
  // white.
  std::vector<uint8_t> host(static_cast<size_t>(rowBytes) * static_cast<size_t>(h), 0x5A);
  {
    // Locals go in reverse order at the closing brace: the destination first, then the heap mark,
    // then the scope. The host buffer is declared outside the block and is read after they are
    // gone.
    ThreadLocalStoreScope scope;
    TransientHeap& heap = CurrentTransientHeap();
    TransientHeapMark mark(heap);
    const DeviceRegion region{{0, 0, w, h}, 0, w};
    // The destination is given the host buffer's own storage, so the vector must not be resized
    // while the destination is in use.
    RasterDestinationCPU destination(code, host.data(), rowBytes, region, false);
    color::ColorSpaceRef space = color::GetUnmanagedColorSpace(record.caches().deviceSpaces(), 1);
    PageBackdrop* backdrop = heap.New<PageBackdrop>(space);
    auto* group = heap.New<imaging_model::SimpleTransparencyGroup>(
        space, region, destination.GetPlanes(), destination.GetPixelLayout(), backdrop, true, false);
    DrawPage(nullptr, record, 2, 0, m, *group);
  }
  // The offsets come from the letters' places in the channel string. In a string such as "BGRX", R
  // is at 2, G at 1 and B at 0. This relies on the string holding R, G and B.
  const int32_t r = static_cast<int32_t>(std::strchr(channels, 'R') - channels);
  const int32_t g = static_cast<int32_t>(std::strchr(channels, 'G') - channels);
  const int32_t b = static_cast<int32_t>(std::strchr(channels, 'B') - channels);
  std::vector<uint8_t> rgb;
  rgb.reserve(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // Stepping by rowBytes, not by w * n, skips the padding at the end of a row.
      const uint8_t* p = host.data() + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * n;
      rgb.insert(rgb.end(), {p[r], p[g], p[b]});
    }
  return rgb;
}

TEST(RgbFamilyPageCorpusTest, RealPageGivesIdenticalRgbInEveryFormat) {
  const auto& corpus = mira::testkit::Corpus();
  if (corpus.empty()) GTEST_SKIP() << "corpus absent";
  int pages = 0;
  for (const auto& f : corpus) {
    if (pages == 3) break;
    const auto& facts = f.facts;
    // A fact that is absent makes the file unusable, except for the size, whose default of 0
    // passes the limit.
    const bool usable = facts.value("mutool_ok", false) && !facts.value("encrypted", false) &&
                        !facts.value("broken", false) && facts.value("fonts", 0) > 0 &&
                        facts.value("images", 0) > 0 && facts.value("size", 0) < 300000;
    if (!usable) continue;
    SCOPED_TRACE(f.rel);
    auto store = std::make_shared<store::Store>(data_io::FileDataStore::Open(f.path.string()));
    DocumentRecord record(store);
    float box[4];
    int32_t rotation = 0, w = 0, h = 0;
    {
      ThreadLocalStoreScope scope;
      GetPageBox(document::GetPageDictionary(*store, 0), box, rotation);
    }
    // PageMatrix also fills in w and h. At 40 dpi, a 612 x 792 point page comes to about 340 x 440
    // pixels.
    const Matrix m = PageMatrix(box, rotation, 40.0f / 72.0f, w, h);
    if (w > 1000 || h > 1000) continue;
    const std::vector<uint8_t> reference = DrawRgb(record, kPixelFormatBGRX, m, w, h);
    if (std::count(reference.begin(), reference.end(), uint8_t{255}) == static_cast<ptrdiff_t>(reference.size()))
      continue;  // a blank first page shows nothing about channel order
    for (uint32_t code : kRgbFamily) {
      SCOPED_TRACE(ChannelStringForFormat(code));
      EXPECT_TRUE(DrawRgb(record, code, m, w, h) == reference);
    }
    ++pages;
  }
  // A corpus that is present but yields no comparable page fails here instead of passing with
  // nothing checked.
  EXPECT_GT(pages, 0);
}

}  // namespace
}  // namespace velloria::pdf::render
