// Fuzzed documents painted through the renderer at small sizes: the first pages in single-page
// mode, whole and in tiles, then the top of the continuous column in tiles, with page content and
// overlay (flags 1|2), into a B-G-R-X and a dithered gray surface.
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFProvider.h"
#include "vellodoc/PDFRenderer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

constexpr int kPages = 3;
constexpr int32_t kSize = 96;
constexpr int32_t kTile = 40;

void PaintTiles(zqdoc::Renderer& r, const zqdoc::Matrix& m, vellodoc::HeadlessSurface& s, int page) {
  for (int32_t y = 0; y < s.height(); y += kTile)
    for (int32_t x = 0; x < s.width(); x += kTile)
      r.paint(m, x, y, std::min(x + kTile, s.width()), std::min(y + kTile, s.height()), &s, page, 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vellodoc::HeadlessClient client;
  auto* document = static_cast<vellodoc::PDFDocument*>(client.createDocument());
  if (!document) return 0;
  client.open(*document, vellodoc::makeDataURL({reinterpret_cast<const char*>(data), size}));
  void* context = vellodoc::createEngineContext();
  vellodoc::HeadlessRendererClient rendererClient;
  if (auto* renderer = static_cast<vellodoc::PDFRenderer*>(document->createRenderer(&rendererClient))) {
    renderer->setEnvironmentMatrix(zqdoc::Matrix{0.12, 0, 0, 0.12, 0, 0});
    const int pages = std::min(document->getIntPageCount(), kPages);
    for (int p = 0; p < pages; ++p) {
      vellodoc::HeadlessSurface whole(514, kSize, kSize), tiled(514, kSize, kSize), gray(0, kSize, kSize);
      renderer->paint(zqdoc::Matrix{}, 0, 0, kSize, kSize, &whole, p, 3);
      PaintTiles(*renderer, zqdoc::Matrix{}, tiled, p);
      gray.setDitherMode(2);
      renderer->paint(zqdoc::Matrix{}, 0, 0, kSize, kSize, &gray, p, 3);
    }
    if (pages > 0 && document->getIntPageCount() <= 100000) {
      renderer->setPagingMode(zqdoc::kContinuousMode);
      vellodoc::HeadlessSurface column(514, kSize, kSize * 2);
      PaintTiles(*renderer, zqdoc::Matrix{1, 0, 0, 1, 8, 8}, column, -1);
    }
    renderer->release();
  }
  vellodoc::destroyEngineContext(context);
  document->release();
  return 0;
}
