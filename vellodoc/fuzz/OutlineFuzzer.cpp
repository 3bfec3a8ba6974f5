// Fuzzed documents with their whole outline walked (every item's title, location and destination),
// the continuous layout's page summary, and the labels of the first 100 pages.
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFOutline.h"
#include "vellodoc/PDFProvider.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_set>

namespace {

constexpr int kMaxDepth = 64;
constexpr int kMaxItems = 20000;

// Visits the children depth first, reading and then releasing each one. The whole recursion shares
// items, and the loop header raises it even when getChild returns null, so an inflated child count
// still ends at 20000.
void Walk(vellodoc::PDFTOCItem& item, int depth, std::unordered_set<int32_t>& seen, int& items) {
  if (depth >= kMaxDepth) return;
  (void)item.hasChildren();
  const int32_t count = item.getChildCount();
  for (int32_t i = 0; i < count && items < kMaxItems; ++i, ++items) {
    auto* child = static_cast<vellodoc::PDFTOCItem*>(item.getChild(i));
    if (!child) continue;
    (void)child->getTitle();
    if (zqdoc::Location* l = child->getLocation()) {
      (void)l->getBookmark();
      l->release();
    }
    vellodoc::PDFDest dest;
    (void)child->copyDestination(dest);
    const int32_t number = child->objectNumber();
    // A numbered object is entered once, which ends a loop in the outline; items numbered 0 are
    // entered each time and rely on the depth and item limits.
    if (!number || seen.insert(number).second) Walk(*child, depth + 1, seen, items);
    child->release();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vellodoc::HeadlessClient client;
  auto* document = static_cast<vellodoc::PDFDocument*>(client.createDocument());
  if (!document) return 0;
  client.open(*document, vellodoc::makeDataURL({reinterpret_cast<const char*>(data), size}));
  void* context = vellodoc::createEngineContext();
  if (auto* root = static_cast<vellodoc::PDFTOCItem*>(document->getTOCRoot())) {
    std::unordered_set<int32_t> seen;
    int items = 0;
    Walk(*root, 0, seen, items);
    (void)root->getChild(-1);
    root->release();
  }
  // Turns each index into a label and looks the label up again, for 100 pages at most.
  const int pages = std::min(document->getIntPageCount(), 100);
  for (int i = 0; i < pages; ++i) {
    const zq::String label = document->getPageName(i);
    (void)document->getPagePosition(label);
  }
  // The page count comes from the input, so the summary is skipped above 100000 pages.
  if (document->getIntPageCount() <= 100000) document->calculateScrollablePageModeInfo();
  vellodoc::destroyEngineContext(context);
  document->release();
  return 0;
}
