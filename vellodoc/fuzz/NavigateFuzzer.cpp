// Fuzzed documents navigated through a renderer in single-page and continuous mode: every link of
// the first pages followed, every outline destination gone to, the open action taken, pages turned
// to both ends, and host matrices set; then the first pages stepped through in reflow mode.
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFOutline.h"
#include "vellodoc/PDFProvider.h"
#include "vellodoc/PDFRenderer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace {

constexpr int kMaxDepth = 32;
constexpr int kMaxItems = 2000;
constexpr int32_t kLinkPages = 50;
constexpr int kLinksPerPage = 100;
constexpr int kTurns = 300;
constexpr int kReflowTurns = 12;

// Appends each child's location to out, where the reference stays for the caller to release, and
// releases the child itself after the descent. Object numbers in seen stop cycles: if item 7 is
// met again below itself, its location is added again but its children are not entered again.
// Items numbered 0 can't be told apart this way, so for them the depth and item limits end the
// recursion.
void CollectOutline(vellodoc::PDFTOCItem& item, int depth, std::unordered_set<int32_t>& seen,
                    std::vector<zqdoc::Location*>& out) {
  if (depth >= kMaxDepth) return;
  const int32_t count = item.getChildCount();
  for (int32_t i = 0; i < count && out.size() < kMaxItems; ++i) {
    auto* child = static_cast<vellodoc::PDFTOCItem*>(item.getChild(i));
    if (!child) continue;
    if (zqdoc::Location* l = child->getLocation()) out.push_back(l);
    const int32_t number = child->objectNumber();
    if (!number || seen.insert(number).second) CollectOutline(*child, depth + 1, seen, out);
    child->release();
  }
}

// Runs for more than one paging mode over the same outline locations, so it must not release them.
void Navigate(vellodoc::PDFRenderer& r, int32_t pages, const std::vector<zqdoc::Location*>& outline) {
  (void)r.handleNamedEvent(zq::String("open"));
  for (int32_t p = 0; p < std::min(pages, kLinkPages); ++p) {
    // getLinkCount and getLinkInfo take no page, so the page has to be set before the links are
    // read.
    r.setAndCheckCurrentPage(p);
    const int links = std::min(r.getLinkCount(), kLinksPerPage);
    for (int i = 0; i < links; ++i) {
      zqdoc::Location *start = nullptr, *end = nullptr, *target = nullptr;
      if (!r.getLinkInfo(i, &start, &end, &target)) continue;
      start->release();
      end->release();
      r.navigateToLocation(target);
      target->release();
      // Following the link may have changed the page, and the next index would then be looked up
      // among another page's links.
      r.setAndCheckCurrentPage(p);
    }
  }
  for (zqdoc::Location* l : outline) r.navigateToLocation(l);
  for (int i = 0; i < kTurns && r.nextPage(); ++i) {
  }
  // pages is one past the last index, so this asks for a page outside the document before turning
  // back.
  r.setAndCheckCurrentPage(pages);
  for (int i = 0; i < kTurns && r.previousPage(); ++i) {
  }
  // Scales up and down with large offsets, shifts by 1e30, far beyond any page, and makes a
  // quarter turn.
  for (const zqdoc::Matrix& m : {zqdoc::Matrix{2, 0, 0, 2, -100, -5000}, zqdoc::Matrix{0.5, 0, 0, 0.5, 10, -1e7},
                                 zqdoc::Matrix{1, 0, 0, 1, 0, 1e30}, zqdoc::Matrix{0, 1, -1, 0, 0, 0}})
    r.setNavigationMatrix(m);
  for (zqdoc::Location* l : {r.getScreenBeginning(), r.getScreenEnd(), r.getCurrentLocation()})
    if (l) l->release();
  double x0, y0, x1, y1;
  r.getMarkedArea(&x0, &y0, &x1, &y1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vellodoc::HeadlessClient client;
  auto* document = static_cast<vellodoc::PDFDocument*>(client.createDocument());
  if (!document) return 0;
  client.open(*document, vellodoc::makeDataURL({reinterpret_cast<const char*>(data), size}));
  void* context = vellodoc::createEngineContext();
  const int32_t pages = document->getIntPageCount();
  std::vector<zqdoc::Location*> outline;
  if (auto* root = static_cast<vellodoc::PDFTOCItem*>(document->getTOCRoot())) {
    std::unordered_set<int32_t> seen;
    CollectOutline(*root, 0, seen, outline);
    root->release();
  }
  vellodoc::HeadlessRendererClient rendererClient;
  if (auto* renderer = static_cast<vellodoc::PDFRenderer*>(document->createRenderer(&rendererClient))) {
    renderer->setScreenSize(400, 300);
    Navigate(*renderer, pages, outline);
    // The page count comes from the input, so continuous mode is left out above 100000 pages.
    if (pages <= 100000) {
      renderer->setPagingMode(zqdoc::kContinuousMode);
      Navigate(*renderer, pages, outline);
    }
    // Navigate leaves the renderer wherever its last move ended, so the page is reset for the
    // reflow steps to begin at the front.
    renderer->setAndCheckCurrentPage(0);
    renderer->setPagingMode(zqdoc::kReflowMode);
    for (int i = 0; i < kReflowTurns && renderer->nextPage(); ++i) {
    }
    for (int i = 0; i < kReflowTurns && renderer->previousPage(); ++i) {
    }
    // Resizes from 400 by 300 and rescales while reflow mode is still on.
    renderer->setScreenSize(120, 80);
    renderer->setEnvironmentMatrix(zqdoc::Matrix{2, 0, 0, 2, 0, 0});
    renderer->release();
  }
  // Both Navigate calls use these locations, so they are released here, after the renderer and
  // before the document.
  for (zqdoc::Location* l : outline) l->release();
  vellodoc::destroyEngineContext(context);
  document->release();
  return 0;
}
