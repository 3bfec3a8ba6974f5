// Shared by the find-mode tests: the find item with the outcomes it heard, and the current find
// highlight read on the document thread.
#pragma once

#include <vector>

#include "app/MiraFindNavigationItem.h"
#include "app/QorTextFinder.h"
#include "talvoreader/QorRendererClient.h"
#include "talvoreader/QorThreadManager.h"

namespace talvoreader::testing {

class RecordingFindItem : public MiraFindNavigationItem {
 public:
  using MiraFindNavigationItem::MiraFindNavigationItem;
  void onSearchComplete(int32_t result) override {
    outcomes.push_back(result);
    if (sink) sink->push_back(result);
    MiraFindNavigationItem::onSearchComplete(result);
  }
  std::vector<int32_t> outcomes;
  // Outlives the item when set.
  std::vector<int32_t>* sink = nullptr;
};

// The current find highlight: its page and the left edge of its box (page -1 without one).
struct Hit {
  int32_t page = -1;
  double x = 0;
  bool operator==(const Hit&) const = default;
};

inline Hit CurrentHit(QorDocument* document) {
  Hit h;
  QorThreadManager::postFunctionToBackgroundThreadAndWait(document, [&] {
    zq::SelectionRangeBounds bounds;
    if (document->getRendererClient()->getCurrentHighlightBounds(&bounds, nullptr)) h = Hit{bounds.page, bounds.bounds.x1};
  });
  return h;
}

}  // namespace talvoreader::testing
