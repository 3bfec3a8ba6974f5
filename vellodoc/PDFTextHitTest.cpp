// Text hit testing of the renderer: the character under a device or page point, the word under a
// page point (which may become the selection), and whether text lies near a point.
#include "vellodoc/HitTester.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFLocation.h"
#include "vellodoc/PDFRenderer.h"
#include "vellodoc/PDFTextRangeOutline.h"
#include "vellodoc/PDFTextSearch.h"
#include "vellodoc/ReflowGlyphMap.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "velloria/content/PageDisplayList.h"
#include "velloria/objectstore/LinearizationRanges.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/reflow/ReflowLayout.h"
#include "velloria/pdf/render/GState.h"
#include "velloria/pdf/textextract/TextInfoCache.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"
#include "velloria/runtime/TransientHeap.h"

namespace vellodoc {

namespace content = velloria::pdf::content;
namespace textextract = velloria::pdf::textextract;

// Creates the cache on first use and replaces it when the document's store is no longer the one it
// was made for, since text information from another store would describe other content. The
// reference returned should not be kept across a change of store.
textextract::TextInfoCache& PDFDocument::textInfoCache() {
  velloria::pdf::store::Store* s = store();
  if (!textInfo_ || textInfoStore_ != s) {
    textInfo_ = std::make_shared<textextract::TextInfoCache>();
    textInfoStore_ = s;
  }
  return *textInfo_;
}

// Selector 1 picks the end of the range and any other value its start. On a miss, out is still
// written, with the zero point that findContentRangeInBox leaves in both ends.
bool PDFDocument::findContentPointInBox(int32_t page, float x0, float y0, float x1, float y1, int selector,
                                        content::ContentPoint& out, const ReflowGlyphMap* reflow) {
  content::ContentPoint first{}, last{};
  const bool found = findContentRangeInBox(page, x0, y0, x1, y1, first, last, reflow);
  out = selector == 1 ? last : first;
  return found;
}

bool PDFDocument::findContentRangeInBox(int32_t page, float x0, float y0, float x1, float y1,
                                        content::ContentPoint& first, content::ContentPoint& last,
                                        const ReflowGlyphMap* reflow) {
  // Declared first and so destroyed last, after the list, the context and the tester that may use
  // the heap.
  velloria::TransientHeapMark mark(velloria::CurrentTransientHeap());
  velloria::pdf::store::Store* s = store();
  velloria::pdf::render::DocumentCaches* c = caches();
  if (!s || !c) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr, "document not ready");
  requestPageData(*s, page);
  const velloria::pdf::store::Dictionary pageDict = velloria::pdf::document::GetPageDictionary(*s, page);
  velloria::pdf::document::PageDisplayListRef list = c->GetPageDisplayList(pageDict);
  const textextract::TextExtractionSettings settings = textSettings();
  velloria::pdf::render::GStateConsumerContextImpl context;
  context.colorContext = c;
  std::copy(settings.settingValues, settings.settingValues + 3, context.settingValues);
  BoxTester tester(s, context, &list->record(), c, page, x0, y0, x1, y1, reflow);
  tester.RunTextConsumer(*list);
  if (!tester.found()) {
    // Both outputs are reset on a miss, so a caller that ignores the result does not read points
    // from an earlier search.
    first = last = content::ContentPoint{};
    return false;
  }
  first = tester.first();
  last = tester.last();
  return true;
}

namespace {

// Bit values of the flags argument. Without bit 2, hitTest, hitTestForText and getWordBoundary
// answer a miss at once; bit 4 asks for the nearest character when none lies under the point.
inline constexpr int kHitTestText = 2;
inline constexpr int kHitTestNearest = 4;

// What one tester found on one page.
struct TextHit {
  // Values copied out of the tester, which ends with testPage. hitPosition and hitEnd bound what
  // was hit, wordStart and wordEnd the word around it, and caret is a point in the same space as
  // the options' x and y, so it can be fed back into a second test.
  bool hitFound = false;
  content::ContentPoint hitPosition{}, hitEnd{}, nearestPosition{}, wordStart{}, wordEnd{};
  float caret[2] = {0, 0};
};

// Walks page `page` with a hit tester: the page's text information from its last element to its
// first when it can be had, else its display list; always the display list on a reflowed page
// (options.reflow). Engine errors reach the caller.
TextHit testPage(PDFDocument& document, int32_t page, const HitTesterOptions& options) {
  // What the walk takes from the thread's transient heap goes back when the test ends.
  velloria::TransientHeapMark mark(velloria::CurrentTransientHeap());
  velloria::pdf::store::Store* store = document.store();
  velloria::pdf::render::DocumentCaches* caches = document.caches();
  if (!store || !caches) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr, "document not ready");
  // Page numbers count from 0. The error is thrown here and turned into a miss by the renderer
  // methods that call this.
  if (page < 0 || page >= document.getIntPageCount())
    velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr, "no such page");
  requestPageData(*store, page);
  const velloria::pdf::store::Dictionary pageDict = velloria::pdf::document::GetPageDictionary(*store, page);
  velloria::pdf::document::PageDisplayListRef list = caches->GetPageDisplayList(pageDict);
  const textextract::TextExtractionSettings settings = document.textSettings();
  velloria::pdf::render::GStateConsumerContextImpl context;
  context.colorContext = caches;
  // The context gets the same three settings that GetTextInfo is given below, so both ways of
  // walking the page work from one set of values.
  std::copy(settings.settingValues, settings.settingValues + 3, context.settingValues);
  HitTester tester(store, context, &list->record(), caches, page, options);
  std::shared_ptr<const textextract::TextInfoNode> info;
  if (!options.reflow) {
    try {
      info = textextract::GetTextInfo(document.textInfoCache(), settings, page);
    } catch (const velloria::error& e) {
      // Running out of memory or stack goes on to the caller. Other engine errors, such as those
      // from a damaged text structure, only cost the text information, and the walk falls back to
      // the display list.
      if (e.code == velloria::kVellorRuntimeOutOfMemoryErr || e.code == velloria::kVellorRuntimeStackLimitErr) throw;
      info = nullptr;  // the display list still gives what it can
    }
  }
  if (info) {
    const content::ContentRange whole{pageStartPoint(page), pageEndPoint(page)};
    info->VisitRangeReverse(tester, whole);
    // Needs the text information and the finished walk, so it comes after the visit. On the
    // display list path the word ends are whatever the tester found by itself.
    tester.extendWord(*info);
  } else {
    tester.RunTextConsumer(*list);
  }
  TextHit out;
  out.hitFound = tester.hitFound();
  out.hitPosition = tester.hitPosition();
  out.hitEnd = tester.hitEnd();
  out.nearestPosition = tester.nearestPosition();
  out.wordStart = tester.wordStart();
  out.wordEnd = tester.wordEnd();
  out.caret[0] = tester.caretPoint()[0], out.caret[1] = tester.caretPoint()[1];
  return out;
}

// The nearest mode of a test: asked for with flag 4, always on in reflow mode.
bool nearestMode(int flags, PDFRenderer& renderer) {
  // Reflow turns the mode on in the tester without the caller's flag, so code that must know what
  // the caller asked for tests the flag itself.
  return (flags & kHitTestNearest) != 0 || renderer.reflowLayoutInUse();
}

// The reflowed layout of `page` while the screen shows reflowed text, else null.
std::shared_ptr<const velloria::pdf::reflow::ReflowLayout> layoutInUse(PDFRenderer& renderer, int32_t page) {
  if (!renderer.reflowLayoutInUse()) return nullptr;
  return renderer.reflowLayout(page);
}

}  // namespace

int PDFRenderer::hitTest(double x, double y, int flags, zqdoc::Location** out) {
  return hitTest(currentPage_, static_cast<float>(x), static_cast<float>(y), flags, out);
}

// Returns 1 with a new location in *out, which the caller has to release, or 0 with *out
// untouched. A null out asks only whether there is a hit.
int PDFRenderer::hitTest(int32_t page, float x, float y, int flags, zqdoc::Location** out) {
  if ((flags & kHitTestText) == 0) return 0;
  try {
    velloria::SharedApplicationContext();
    // A reflowed page shows its text laid out anew: the point goes into the layout's space and
    // the glyphs are tested where the layout puts them.
    const FloatMatrix m = reflowLayoutInUse() ? reflowLayoutToDeviceMatrix(page)
                                              : getPageToDeviceMatrix(page, currentPage_, navigation_, nullptr, true);
    // The matrix maps page to device, so it has to be inverted. A zero or non-finite determinant
    // means no page point belongs to the device point, and the answer is 0 even with the nearest
    // flag.
    const double det = static_cast<double>(m.a) * m.d - static_cast<double>(m.b) * m.c;
    if (det == 0 || !std::isfinite(det)) return 0;
    const double dx = x - m.e, dy = y - m.f;
    // With a = 2, d = -2, f = 800 and the rest 0, the device point 100, 600 gives det = -4, dx =
    // 100 and dy = -200, hence the page point 50, 100.
    const double px = (m.d * dx - m.c * dy) / det, py = (m.a * dy - m.b * dx) / det;
    HitTesterOptions options;
    options.x = static_cast<float>(px);
    options.y = static_cast<float>(py);
    options.nearest = nearestMode(flags, *this);
    const auto layout = layoutInUse(*this, page);
    // Holds the glyph map that options.reflow points to, so it must live until testPage returns.
    // The layout is declared before it and outlives it.
    std::optional<ReflowGlyphMap> placed;
    if (layout) options.reflow = &placed.emplace(*layout);
    const TextHit hit = testPage(*document_, page, options);
    if (hit.hitFound) {
      if (out) *out = PDFLocation::makeContent(document_, hit.hitPosition);
      return 1;
    }
    // Tests the caller's flag and not options.nearest, which reflow sets as well. Without the flag
    // a miss stays a miss on a reflowed page.
    if (flags & kHitTestNearest) {
      if (out) {
        content::ContentPoint p = hit.nearestPosition;
        // A page that showed no character answers the zero position of the page.
        if (isUnsetContentPoint(p)) p = content::ContentPoint{};
        *out = PDFLocation::makeContent(document_, p);
      }
      return 1;
    }
    return 0;
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::hitTest", kError, nullptr);
    return 0;
  }
}

// Takes a point already in page space, or in the layout's space on a reflowed page, so no matrix
// is applied as in hitTest. The tolerance is handed to the tester, and only the yes or no of the
// test is kept.
bool PDFRenderer::hitTestForText(double x, double y, int flags, int page, float tolerance) {
  if ((flags & kHitTestText) == 0) return false;
  try {
    velloria::SharedApplicationContext();
    HitTesterOptions options;
    options.x = static_cast<float>(x);
    options.y = static_cast<float>(y);
    options.nearest = nearestMode(flags, *this);
    options.tolerance = tolerance;
    const auto layout = layoutInUse(*this, page);
    std::optional<ReflowGlyphMap> placed;
    if (layout) options.reflow = &placed.emplace(*layout);
    return testPage(*document_, page, options).hitFound;
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::hitTestForText", kError, nullptr);
    return false;
  }
}

bool PDFRenderer::hitTestForParagraph(double x, double y, int page, double* x0, double* x1, double* y0, double* y1) {
  // The paragraph search is given no glyph map, so it cannot follow text that reflow has moved.
  if (pagingMode_ == zqdoc::kReflowMode) return false;
  try {
    velloria::SharedApplicationContext();
    return findParagraphAtPoint(*document_, page, static_cast<float>(x), static_cast<float>(y), x0, x1, y0, y1);
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::hitTestForParagraph", kWarning, nullptr);
    return false;
  }
}

// Tests the point, tries once more beside the text if allowed, and turns the hit into two
// locations. These stay owned by the renderer, unlike the one hitTest gives out: the caller must
// not release them. Unless existing highlights stop it, the same range then becomes the selection
// and the word anchors.
WordBoundaryResult PDFRenderer::getWordBoundary(const zq::DocPoint& point, int flags, zqdoc::Location** start,
                                                zqdoc::Location** end, int keepHighlights, int wordMode) {
  // The failing paths set success to 0, while the good ones return the result as it was
  // constructed.
  WordBoundaryResult result;
  if ((flags & kHitTestText) == 0) {
    result.success = 0;
    return result;
  }
  try {
    velloria::SharedApplicationContext();
    HitTesterOptions options;
    options.x = static_cast<float>(point.x);
    options.y = static_cast<float>(point.y);
    options.nearest = nearestMode(flags, *this);
    options.separatorRules = wordMode;
    // On a reflowed page the point is in the layout's space.
    const auto layout = layoutInUse(*this, point.page);
    std::optional<ReflowGlyphMap> placed;
    if (layout) options.reflow = &placed.emplace(*layout);
    TextHit hit = testPage(*document_, point.page, options);
    if (!hit.hitFound) {
      if ((flags & kHitTestNearest) == 0) {
        result.success = 0;
        return result;
      }
      // Again at the nearest character's caret point: a tap beside the text takes that word.
      options.x = hit.caret[0];
      options.y = hit.caret[1];
      options.nearest = true;
      hit = testPage(*document_, point.page, options);
      if (!hit.hitFound) {
        result.success = 0;
        return result;
      }
    }
    // Word mode 1 takes the whole word; any other mode takes just the extent of what was hit.
    content::ContentPoint a = wordMode == 1 ? hit.wordStart : hit.hitPosition;
    content::ContentPoint b = wordMode == 1 ? hit.wordEnd : hit.hitEnd;
    a.page = b.page = point.page;
    PDFLocation* madeStart = PDFLocation::makeContent(document_, a);
    PDFLocation* madeEnd = nullptr;
    try {
      madeEnd = PDFLocation::makeContent(document_, b);
    } catch (...) {
      // The locations are plain counted pointers, so the first must be given back by hand when
      // making the second fails.
      madeStart->release();
      throw;
    }
    // The pair stays the renderer's until the next call, whoever else holds copies of it.
    if (wordBoundaryStart_) wordBoundaryStart_->release();
    // The old pair is released only after both new locations exist, so a failure above leaves the
    // previous pair in place.
    if (wordBoundaryEnd_) wordBoundaryEnd_->release();
    wordBoundaryStart_ = madeStart;
    wordBoundaryEnd_ = madeEnd;
    if (start) *start = madeStart;
    if (end) *end = madeEnd;
    // With keepHighlights 0 and a count above zero, the caller gets the word boundaries but the
    // selection, the anchors and the highlights stay as they are.
    if (keepHighlights == 0 && getHighlightCount(1) > 0) return result;
    // The selection and the word anchors take copies of their own.
    PDFLocation* copies[4] = {};
    // All four copies are made before a member changes, so the selection and the anchors are
    // replaced together or not at all. The array starts out null, which lets the handler release
    // just those already made.
    try {
      copies[0] = PDFLocation::makeContent(document_, a);
      copies[1] = PDFLocation::makeContent(document_, b);
      copies[2] = PDFLocation::makeContent(document_, a);
      copies[3] = PDFLocation::makeContent(document_, b);
    } catch (...) {
      for (auto* c : copies)
        if (c) c->release();
      throw;
    }
    for (zqdoc::Location* old : {selectionStart_, selectionEnd_, wordAnchorStart_, wordAnchorEnd_})
      if (old) old->release();
    // Four separate objects, because each member is released on its own; sharing one between two
    // members would release it twice.
    selectionStart_ = copies[0];
    selectionEnd_ = copies[1];
    wordAnchorStart_ = copies[2];
    wordAnchorEnd_ = copies[3];
    removeAllHighlights(1, true);
    return result;
  } catch (const velloria::error& e) {
    // Engine errors end here with success 0 and are not reported to the document. A bad token in a
    // font's /ToUnicode map also gets a message for the caller. The null test has to stand before
    // strcmp.
    if (e.code == velloria::kVellorRuntimeCorruptDataErr && e.InDomain(velloria::kVellorRuntimeDomain) && e.message &&
        std::strcmp(e.message, "InvalidToken") == 0)
      result.message = "Velloria Exception: /ToUnicode CMap | Invalid Token Exception";
    result.success = 0;
    return result;
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::getWordBoundary", kError, nullptr);
    result.success = 0;
    return result;
  }
}

}  // namespace vellodoc
