// Fuzzed documents through the renderer's text tests: points drawn from the input through the
// device hit test, the page-space text test and the word test in both word modes (which also
// replaces the selection), pointer and word-wise selection, highlights of both lists with their
// range information, the end of each page, and a paint with highlights; then the same tests on
// the reflowed pages, with their range boxes, screen relations and screen edges.
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFProvider.h"
#include "vellodoc/PDFRenderer.h"
#include "vellodoc/RangeInfoInterface.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

constexpr int kPages = 2;
constexpr int kPoints = 6;

// A small deterministic stream of coordinates from the input's bytes.
struct Points {
  uint32_t state;
  explicit Points(const uint8_t* data, size_t size) : state(2166136261u) {
    for (size_t i = 0; i < size && i < 64; ++i) state = (state ^ data[i]) * 16777619u;
  }
  double next(double span) {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / static_cast<double>(1u << 24) * span;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vellodoc::HeadlessClient client;
  auto* document = static_cast<vellodoc::PDFDocument*>(client.createDocument());
  if (!document) return 0;
  client.open(*document, vellodoc::makeDataURL({reinterpret_cast<const char*>(data), size}));
  void* context = vellodoc::createEngineContext();
  vellodoc::HeadlessRendererClient rendererClient;
  if (auto* renderer = static_cast<vellodoc::PDFRenderer*>(document->createRenderer(&rendererClient))) {
    Points points(data, size);
    const int pages = std::min(document->getIntPageCount(), kPages);
    for (int p = 0; p < pages; ++p) {
      for (int i = 0; i < kPoints; ++i) {
        const double x = points.next(700) - 50, y = points.next(900) - 50;
        zqdoc::Location* at = nullptr;
        if (renderer->hitTest(p, static_cast<float>(x), static_cast<float>(y), i % 2 ? 6 : 2, &at) && at) at->release();
        (void)renderer->hitTestForText(x, y, 2, p, static_cast<float>(points.next(4)));
        zqdoc::Location* start = nullptr;
        zqdoc::Location* end = nullptr;
        // The pair stays the renderer's: never released here.
        if (renderer->getWordBoundary({x, y, p}, i % 3 ? 6 : 2, &start, &end, i % 2, i % 2).success && start && end) {
          vellodoc::HighlightBounds bounds;
          vellodoc::HandlePoints handles;
          (void)renderer->addHighlight(i % 2 ? 1 : 3, start, end, &bounds, &handles);
          (void)renderer->updateTextSelection(start, end, i % 2, i % 3, &bounds, &handles);
          if (zqdoc::RangeInfo* range = renderer->getRangeInfo(end, start)) {
            (void)range->getBoxCount(p);
            range->release();
          }
        }
        if (i == 0) renderer->setSelection(p, x, y, false);
        else renderer->updateSelection(p, x, y);
      }
      if (zqdoc::Location* end = document->getPageEnd(p)) end->release();
      vellodoc::HeadlessSurface surface(514, 64, 64);
      renderer->paint(zqdoc::Matrix{0.1, 0, 0, 0.1, 0, 0}, 0, 0, 64, 64, &surface, p, 5);
    }
    renderer->release();
  }
  if (auto* renderer = static_cast<vellodoc::PDFRenderer*>(document->createRenderer(&rendererClient))) {
    Points points(data, size);
    renderer->setScreenSize(120 + points.next(400), 40 + points.next(400));
    renderer->setPagingMode(2);
    const int pages = std::min(document->getIntPageCount(), kPages);
    for (int p = 0; p < pages; ++p) {
      for (int i = 0; i < kPoints; ++i) {
        // Layout space: the column runs from y = 0 downwards.
        const double x = points.next(600) - 50, y = 50 - points.next(900);
        zqdoc::Location* at = nullptr;
        if (renderer->hitTest(p, static_cast<float>(x), static_cast<float>(-y), i % 2 ? 6 : 2, &at) && at) at->release();
        (void)renderer->hitTestForText(x, y, 2, p, static_cast<float>(points.next(4)));
        zqdoc::Location* start = nullptr;
        zqdoc::Location* end = nullptr;
        if (renderer->getWordBoundary({x, y, renderer->currentPage()}, 6, &start, &end, 1, i % 2).success && start &&
            end) {
          if (zqdoc::RangeInfo* range = renderer->getRangeInfo(start, end)) {
            double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            (void)range->getBoxCount();
            range->getBox(0, &x0, &y0, &x1, &y1, nullptr);
            (void)range->startsBeforeThisScreen();
            (void)range->endsAfterThisScreen();
            range->release();
          }
          renderer->navigateToLocation(end);
        }
      }
      for (zqdoc::Location* edge : {renderer->getScreenBeginning(), renderer->getScreenEnd()})
        if (edge) edge->release();
      (void)renderer->nextPage();
    }
    renderer->release();
  }
  vellodoc::destroyEngineContext(context);
  document->release();
  return 0;
}
