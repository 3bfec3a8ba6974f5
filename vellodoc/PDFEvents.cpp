// Events of the renderer: focus notices passed on, focus steps through the links of the current
// page or of the whole document (with activation of the focused link), and the pointer tracking
// that reports what lies under the pointer and follows links when it is released.
#include "vellodoc/PDFRenderer.h"

#include "vellodoc/EngineEntry.h"
#include "vellodoc/EventInterface.h"
#include "vellodoc/PDFDest.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFLinks.h"
#include "vellodoc/PDFRangeInfo.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"
#include "zq/String.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace vellodoc {

namespace {

struct ReleaseRange {
  void operator()(PDFRangeInfo* range) const { range->release(); }
};
using RangeHandle = std::unique_ptr<PDFRangeInfo, ReleaseRange>;

// The links of one page in iterator order (URI links included) and which of them a focus step may
// stop on.
struct PageLinks {
  std::vector<std::shared_ptr<PDFDest>> links;
  std::vector<bool> eligible;
  // Each link's range (what the focus shows); none when its /Rect cannot be read.
  std::vector<RangeHandle> ranges;

  int32_t count() const { return static_cast<int32_t>(links.size()); }
  // The first eligible position at or after `from`, or -1.
  int32_t firstFrom(int32_t from) const {
    for (int32_t i = from < 0 ? 0 : from; i < count(); ++i)
      if (eligible[i]) return i;
    return -1;
  }
  // The last eligible position below `below`, or -1.
  int32_t lastBelow(int32_t below) const {
    for (int32_t i = below > count() ? count() : below; i-- > 0;)
      if (eligible[i]) return i;
    return -1;
  }
};

// In the reflow variant (reflow mode with the fit-content flag clear) a link counts only when its
// text range has a box on the reflowed page.
PageLinks readPageLinks(PDFRenderer& renderer, int32_t page, bool uriFocus) {
  PageLinks out;
  PDFDocument& document = *renderer.document();
  if (!document.store()) return out;
  const bool reflow = renderer.getPagingMode() == zqdoc::kReflowMode && !renderer.fitContent();
  PDFPageLinkIterator it(&renderer, velloria::pdf::document::GetPageDictionary(*document.store(), page));
  for (; it.destination() && it.destination()->type != PDFDest::kInvalid; it.next()) {
    RangeHandle range;
    try {
      range.reset(it.makeRangeInfo());
    } catch (const velloria::error& e) {
      if (e.code == velloria::kVellorRuntimeOutOfMemoryErr) throw;
      // Focusable still (outside reflow); only its highlight is missing.
    }
    bool eligible = uriFocus || it.destination()->type != PDFDest::kURI;
    if (reflow) eligible = eligible && range && range->getBoxCount() > 0;
    out.links.push_back(it.destination());
    out.eligible.push_back(eligible);
    out.ranges.push_back(std::move(range));
  }
  return out;
}

// Between pages of a document-wide step the host may cancel it.
void pollCancel(PDFDocument& document) {
  zqdoc::DocumentClient* client = document.client();
  if (client && !client->shouldContinue(4)) velloria::ThrowError("VelloDoc", 1, true);
}

}  // namespace

bool PDFRenderer::handleEvent(zqdoc::Event* event) {
  if (!event) return false;
  try {
    EngineEntry entry;
    switch (event->getKind()) {
      case zqdoc::kFocusNoticeEvent:
      case 3:
      case 4:
        // These belong to the nested view of the focused annotation.
        forwardToFocusedAnnotation(event);
        break;
      case zqdoc::kFocusStepEvent: focusStep(*event); break;
      case zqdoc::kPointerEvent:
        trackPointer(static_cast<double>(event->getX()), static_cast<double>(event->getY()), event);
        break;
      default: break;
    }
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::handleEvent", kWarning, nullptr);
  }
  return false;
}

void PDFRenderer::focusStep(zqdoc::Event& event) {
  const int type = event.getType();
  const bool documentWide = pagingMode_ == zqdoc::kContinuousMode;
  if (!documentWide && pagingMode_ != zqdoc::kSinglePageMode && pagingMode_ != zqdoc::kReflowMode) {
    event.setFlag();
    return;
  }
  // The focused link shows as the highlight range; no focus, no highlight range.
  auto showFocus = [this](PageLinks* links, int32_t link) {
    PDFRangeInfo* range =
        links && link >= 0 && link < links->count() ? links->ranges[static_cast<size_t>(link)].release() : nullptr;
    setHighlightRange(range, 0);
  };
  if (type == zqdoc::kFocusClear) {
    focusLink_ = -1;
    focusPage_ = 0;
    showFocus(nullptr, -1);
    return;
  }
  if (type == zqdoc::kFocusActivate) {
    if (focusLink_ < 0) return;
    const PageLinks links = readPageLinks(*this, documentWide ? focusPage_ : currentPage_, uriLinkFocus_);
    if (focusLink_ < links.count()) activateLink(links.links[focusLink_]);
    return;
  }
  if (type < zqdoc::kFocusFirst || type > zqdoc::kFocusPrevious) {
    event.setFlag();
    return;
  }

  // The new focus is settled in locals first: a cancelled or failed step keeps the old one.
  int32_t link = -1;
  int32_t page = focusPage_;
  if (!documentWide) {
    PageLinks links = readPageLinks(*this, currentPage_, uriLinkFocus_);
    const bool here = focusPage_ == currentPage_;
    switch (type) {
      case zqdoc::kFocusFirst: link = links.firstFrom(0); break;
      case zqdoc::kFocusLast: link = links.lastBelow(links.count()); break;
      case zqdoc::kFocusNext: link = links.firstFrom(here && focusLink_ >= 0 ? focusLink_ + 1 : 0); break;
      default: link = here && focusLink_ > 0 ? links.lastBelow(focusLink_) : -1; break;
    }
    if (link >= 0) {
      focusLink_ = link;
      focusPage_ = currentPage_;
      showFocus(&links, link);
      return;
    }
    showFocus(nullptr, -1);
    event.setFlag();
    if (type == zqdoc::kFocusNext) {
      // Just past the last link examined, so that a step back finds the last link again.
      focusLink_ = links.count();
    } else {
      focusLink_ = -1;
      if (type != zqdoc::kFocusPrevious) focusPage_ = 0;
    }
    return;
  }

  const int32_t pages = document_->getIntPageCount();
  bool first = true;
  auto read = [&](int32_t p) {
    if (!first) pollCancel(*document_);
    first = false;
    return readPageLinks(*this, p, uriLinkFocus_);
  };
  int32_t passed = 0;  // links of the last page examined
  PageLinks links;      // those of the page examined last
  switch (type) {
    case zqdoc::kFocusFirst:
      for (page = 0; page < pages && link < 0; ++page) {
        links = read(page);
        link = links.firstFrom(0);
      }
      --page;
      break;
    case zqdoc::kFocusLast:
      for (page = pages - 1; page >= 0 && link < 0; --page) {
        links = read(page);
        link = links.lastBelow(links.count());
      }
      ++page;
      break;
    case zqdoc::kFocusNext: {
      int32_t from = focusLink_ + 1;
      page = focusPage_;
      if (focusLink_ < 0) {
        ++page;
        from = 0;
      }
      for (; page < pages; ++page, from = 0) {
        links = read(page);
        passed = links.count();
        if ((link = links.firstFrom(from)) >= 0) break;
      }
      if (page >= pages) page = pages - 1;
      break;
    }
    default:
      for (page = focusPage_; page >= 0 && page < pages && link < 0; --page) {
        links = read(page);
        link = page == focusPage_ ? (focusLink_ > 0 ? links.lastBelow(focusLink_) : -1)
                                  : links.lastBelow(links.count());
        if (link >= 0) break;
      }
      break;
  }
  if (link >= 0) {
    focusLink_ = link;
    focusPage_ = page;
    showFocus(&links, link);
    return;
  }
  showFocus(nullptr, -1);
  event.setFlag();
  switch (type) {
    case zqdoc::kFocusNext:
      focusLink_ = passed;
      if (page >= 0) focusPage_ = page;
      break;
    case zqdoc::kFocusPrevious: focusLink_ = -1; break;
    default:
      focusLink_ = -1;
      focusPage_ = 0;
      break;
  }
}

void PDFRenderer::activateLink(const std::shared_ptr<PDFDest>& destination) {
  if (!destination || destination->type == PDFDest::kInvalid) return;
  if (destination->type == PDFDest::kURI) {
    // The host gets the text only; it decides what, if anything, it opens.
    if (client_) {
      zq::String answer;
      client_->navigateToURL(zq::String(destination->text.c_str()), &answer);
    }
    return;
  }
  // Moving to another page tracks the pointer for the new view itself.
  setCurrentPageAndMatrix(destination);
  trackPointer(pointer_.x, pointer_.y, nullptr);
}

void PDFRenderer::trackPointer(double x, double y, zqdoc::Event* event) {
  if (!event && pointerStateWord_ == 0 && pointer_.x == 0 && pointer_.y == 0 && x == 0 && y == 0) return;
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  if (dispatchPointerToAnnotations(x, y, event)) return;
  const auto whole = [](double v) {
    constexpr double limit = std::numeric_limits<int>::max() / 2;
    return static_cast<int>(std::floor(v < -limit ? -limit : (v > limit ? limit : v)));
  };
  int32_t page = currentPage_, end = currentPage_ + 1;
  getVisiblePageRange(whole(x), whole(y), whole(x), whole(y), &page, &end, currentPage_, navigation_);
  if (end <= page) page = currentPage_;
  int type = -1;
  if (event) {
    type = event->getType();
    pointer_.x = x;
    pointer_.y = y;
    pointerStateWord_ = event->getState();
  } else {
    pointerStateWord_ = 0;
  }
  pointer_.down = (pointerStateWord_ & zqdoc::kPointerButtonHeld) != 0;
  pointer_.selecting = (pointerStateWord_ & zqdoc::kPointerExtending) != 0;
  const std::shared_ptr<PDFDest> link = getLinkAtPoint(page, x, y);
  pointer_.cursor = getCursorAtPoint(page, x, y);
  pointer_.uri = link && link->type == PDFDest::kURI ? link->text.c_str() : nullptr;
  pointer_.reserved = 0;
  int index = 0;
  pointer_.highlightType = getHighlightAtPoint(page, x, y, &index);
  pointer_.highlightIndex = pointer_.highlightType != 0 ? index : 0;
  // A move outside a gesture starts the selection at the point, or extends it while extending; a
  // drag with the button held extends it. A new selection replaces the old one's highlight and
  // leaves the other highlights (search results) alone.
  if (type == zqdoc::kPointerMoved && event->getGestureFlag() == 0) {
    if (pointer_.selecting) {
      updateSelection(page, x, y);
    } else {
      const int32_t old = selectionHighlightIndex();
      if (old >= 0) removeHighlight(1, old, false);
      setSelection(page, x, y, true);
    }
  } else if (type == zqdoc::kPointerDragged && pointer_.down) {
    updateSelection(page, x, y);
  }
  // A release over a link follows it.
  if (type == zqdoc::kPointerReleased && link && link->type != PDFDest::kInvalid) {
    if (link->type != PDFDest::kURI) {
      // The jump reports the pointer for the new view.
      pointer_.uri = nullptr;
      activateLink(link);
      return;
    }
    activateLink(link);
  }
  if (client_) client_->reportPointerState(pointer_);
  pointer_.uri = nullptr;
}

}  // namespace vellodoc
