// Fuzzed documents driven through the renderer's events and hit tests: focus steps of every type
// in single-page and continuous mode, pointer moves, drags and releases at points chosen from the
// input, and link, comment and field hit tests at points and zooms chosen from it (zero, negative
// and non-finite zooms among them), and the nested views of Screen annotations opened, played,
// painted and given the events.
#include "vellodoc/CommentInterface.h"
#include "vellodoc/EventInterface.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDest.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFProvider.h"
#include "vellodoc/PDFRenderer.h"
#include "zq/Dict.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>

namespace {

class FuzzEvent final : public zqdoc::Event {
 public:
  FuzzEvent(int kind, int type, int x, int y, uint32_t state) : kind_(kind), type_(type), x_(x), y_(y), state_(state) {}
  int getKind() override { return kind_; }
  int getType() override { return type_; }
  void setFlag() override {}
  uint32_t getState() override { return state_; }
  int getX() override { return x_; }
  int getY() override { return y_; }

 private:
  int kind_, type_, x_, y_;
  uint32_t state_;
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
    // The choices follow from the input's bytes, so a crash replays.
    std::seed_seq seed(data, data + std::min<size_t>(size, 64));
    std::minstd_rand random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const int pages = std::max(1, std::min(document->getIntPageCount(), 8));
    const double zooms[] = {1, 2, 0.25, 0, -1, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()};
    renderer->setURILinkFocus(pick(2) == 1);
    for (int i = 0; i < 48; ++i) {
      switch (pick(7)) {
        case 0:
          renderer->setPagingMode(pick(2) == 0 ? zqdoc::kSinglePageMode : zqdoc::kContinuousMode);
          renderer->setAndCheckCurrentPage(pick(pages));
          break;
        case 1: {
          FuzzEvent step(zqdoc::kFocusStepEvent, pick(12), 0, 0, 0);
          renderer->handleEvent(&step);
          break;
        }
        case 2: {
          FuzzEvent pointer(zqdoc::kPointerEvent, pick(4), pick(1400) - 200, pick(1400) - 200,
                            static_cast<uint32_t>(pick(0x200)));
          renderer->handleEvent(&pointer);
          break;
        }
        case 3: {
          FuzzEvent other(pick(6), pick(3), 0, 0, 0);
          renderer->handleEvent(&other);
          break;
        }
        case 4: {
          renderer->setExternalAnnotationPlayMode(pick(32));
          vellodoc::HeadlessSurface surface(514, 64, 64);
          renderer->paint(0, 0, 64, 64, &surface, zqdoc::kPaintPage | zqdoc::kPaintNested);
          break;
        }
        default: {
          zq::DocPoint point;
          point.x = pick(700) - 50;
          point.y = pick(900) - 50;
          point.page = pick(pages);
          const double zoom = zooms[pick(7)];
          vqt::Dict link(4);
          (void)renderer->hitTestForPDFLinks(point, zoom, link);
          vqt::Dict properties(8);
          (void)renderer->hitTestForComments(point, zoom, properties);
          if (auto field = renderer->hitTest(point, 5.0, nullptr)) (void)renderer->getFieldBounds(field);
          break;
        }
      }
    }
    renderer->release();
  }
  vellodoc::destroyEngineContext(context);
  document->release();
  return 0;
}
