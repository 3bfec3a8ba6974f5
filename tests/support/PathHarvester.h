// Records every filled and stroked path that the CPU renderer draws on a page, with its device
// matrix, fill rule and line width, while the page is drawn as usual. Header-only: a test binary
// that includes it links velloria_pdf_render.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "velloria/color/UnmanagedColorSpace.h"
#include "velloria/content/PageDisplayList.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/DrawPage.h"
#include "velloria/pdf/render/PageBackdrop.h"
#include "velloria/pdf/render/RasterDestination.h"
#include "velloria/runtime/ThreadLocalStore.h"
#include "velloria/runtime/TransientHeap.h"

namespace mira::testkit {

struct HarvestedPath {
  std::vector<velloria::imaging_model::PathPoint> points;  // in user space
  velloria::imaging_model::Matrix matrix;                  // user space to device pixels
  bool stroke = false;
  bool fill = false;
  bool evenOdd = false;
  float lineWidth = 1;
  float miterLimit = 10;
  int32_t lineJoin = 0;
  int32_t lineCap = 0;
  bool dashed = false;
};

class HarvestConsumer final : public velloria::pdf::render::RenderConsumer {
 public:
  HarvestConsumer(std::vector<HarvestedPath>& out, velloria::pdf::render::RasterContext& rc,
                  velloria::pdf::store::Store* store, velloria::pdf::content::ContentRecord* record)
      : RenderConsumer(rc, store, record, nullptr), out_(out) {}
  int32_t PaintPath(velloria::pdf::content::DLReader& reader, int32_t begin,
                    std::span<const velloria::pdf::content::PathPoint> points, int32_t stroke, int32_t fillRule,
                    int32_t clipRule) override {
    if (!points.empty() && (fillRule != 2 || stroke) && ElementFilter()) {
      HarvestedPath p;
      for (const auto& q : points) p.points.push_back({q.x, q.y, q.kind});
      p.matrix = DeviceMatrix();
      p.stroke = stroke != 0;
      p.fill = fillRule != 2;
      p.evenOdd = fillRule == 1;
      p.lineWidth = state().lineWidth;
      p.miterLimit = state().miterLimit;
      p.lineJoin = state().lineJoin;
      p.lineCap = state().lineCap;
      p.dashed = state().dash && !state().dash->empty();
      out_.push_back(std::move(p));
    }
    return RenderConsumer::PaintPath(reader, begin, points, stroke, fillRule, clipRule);
  }

 private:
  std::vector<HarvestedPath>& out_;
};

// Draws the first page of `file` at `dpi` and returns the paths drawn; the device size goes to
// width and height. Files that do not open or draw give what was gathered until then.
inline std::vector<HarvestedPath> HarvestFirstPage(const std::string& file, float dpi, int32_t& width,
                                                   int32_t& height) {
  using namespace velloria;
  using namespace velloria::pdf;
  using namespace velloria::pdf::render;
  std::vector<HarvestedPath> out;
  width = height = 0;
  try {
    ThreadLocalStoreScope scope;
    auto store = std::make_shared<store::Store>(data_io::FileDataStore::Open(file));
    DocumentRecord record(store);
    if (document::GetPageCount(*store) < 1) return out;
    store::Dictionary page = document::GetPageDictionary(*store, 0);
    float box[4];
    int32_t rotation = 0;
    GetPageBox(page, box, rotation);
    const Matrix m = PageMatrix(box, rotation, dpi / 72.0f, width, height);
    if (width <= 0 || height <= 0 || width > 4000 || height > 4000) return out;
    std::vector<uint8_t> px(static_cast<size_t>(width) * height * 4, 255);
    TransientHeap& heap = CurrentTransientHeap();
    TransientHeapMark mark(heap);
    const DeviceRegion region{{0, 0, width, height}, 0, width};
    RasterDestinationCPU destination(kPixelFormatBGRX, px.data(), static_cast<uint32_t>(width) * 4, region, false);
    color::ColorSpaceRef space = color::GetUnmanagedColorSpace(record.caches().deviceSpaces(), 1);
    PageBackdrop* backdrop = heap.New<PageBackdrop>(space);
    auto* group = heap.New<imaging_model::SimpleTransparencyGroup>(space, region, destination.GetPlanes(),
                                                                  destination.GetPixelLayout(), backdrop, true, false);
    auto list = record.caches().GetPageDisplayList(page);
    RasterContext rc;
    PreparePlaybackContext(rc, heap, record, *group, kPixelsGreekingThreshold, m);
    HarvestConsumer consumer(out, rc, &record.store(), &list->record());
    consumer.ConsumeContent(*list);
  } catch (...) {
    // A page that fails part-way keeps the paths drawn before the failure.
  }
  return out;
}

}  // namespace mira::testkit
