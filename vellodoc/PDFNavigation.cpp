// Navigation of the renderer: the current page, the navigation and environment matrices, the
// paging modes, page turning, destinations and the initial view.
#include "vellodoc/EngineEntry.h"
#include "vellodoc/PDFRenderer.h"

#include "vellodoc/PDFDest.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFLocation.h"
#include "vellodoc/PDFRangeInfo.h"
#include "vellodoc/ReflowGlyphMap.h"
#include "velloria/pdf/reflow/ReflowLayout.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace vellodoc {

using velloria::pdf::store::Dictionary;
using velloria::pdf::store::Object;

namespace {

// Destination members below this count as absent.
constexpr float kAbsent = -32767.0f;
// The limit itself counts as present, so a member of exactly -32767 is still used.
bool present(float v) { return v >= kAbsent; }

FloatMatrix toFloat(const zqdoc::Matrix& m) {
  return {static_cast<float>(m.a), static_cast<float>(m.b), static_cast<float>(m.c),
          static_cast<float>(m.d), static_cast<float>(m.e), static_cast<float>(m.f)};
}

bool finite(double v) { return std::isfinite(v); }

}  // namespace

// --- The current page ---

void PDFRenderer::setAndCheckCurrentPage(int32_t page) {
  // Reports and corrects an out-of-range page instead of refusing it. With 10 pages, page 10
  // becomes 9 silently, page 11 becomes 9 with a warning, and -3 becomes 0 with a warning. Only a
  // document without pages leaves the current page as it was.
  try {
    velloria::SharedApplicationContext();
    if (page < 0) {
      reportInternalError("PDFRenderer::setAndCheckCurrentPage", kWarning);
      page = 0;
    } else {
      const int32_t n = document_->getIntPageCount();
      if (n < 1) {
        reportInternalError("PDFRenderer::setAndCheckCurrentPage", kWarning);
        return;
      }
      if (page > n) reportInternalError("PDFRenderer::setAndCheckCurrentPage", kWarning);
      if (page >= n) page = n - 1;
    }
    setCurrentPageInternal(page);
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::setAndCheckCurrentPage", kError, nullptr);
  }
}

// Expects a page already checked by the caller. currentPage_ is stored first because screenChange
// reads the member, not its argument, when it loads the page box. In reflow mode the new page
// starts at its top.
void PDFRenderer::setCurrentPageInternal(int32_t page) {
  currentPage_ = page;
  if (pagingMode_ == zqdoc::kReflowMode) {
    reflowOffset_ = 0;
    updateReflowPageUnitInfo();
  }
  screenChange(page);
  // The pointer has not moved, but the page under it has, so its last position is tracked again.
  trackPointer(pointer_.x, pointer_.y, nullptr);
}

// The argument only says whether the page changed: any negative value means the same page with
// another position on it. The page itself is taken from currentPage_, which callers must set
// beforehand.
void PDFRenderer::screenChange(int32_t changedPage) {
  const bool changed = changedPage >= 0;
  try {
    if (changed) {
      const PageGeometry g = readPageGeometry(currentPage_);
      currentPageBox_ = {static_cast<float>(g.x0), static_cast<float>(g.y0), static_cast<float>(g.x1),
                         static_cast<float>(g.y1)};
    }
    if (pagingMode_ == zqdoc::kReflowMode && !fitContent_) replaceReflowAnchor();
    // The list belongs to a page: going to the page it was built for (the reader goes to its
    // current page before every gesture) keeps the nested documents a tap opened.
    if (changed && annotationPage_ != currentPage_) updateAnnotationList();
    // The client is told of moves inside a page too, so this is not tied to the changed flag.
    if (client_) client_->navigationChanged();
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::screenChange", kError, nullptr);
  }
  // Done after the try block, so that links of the old page are dropped even when reading the new
  // page's geometry has thrown.
  if (changed) {
    linkCache_.clear();
    linkCount_ = -1;
  }
}

// Jumps to a destination: page first, then matrix, then notification. Exceptions go on to the
// caller, and the pointer is not tracked here, so navigateToLocation does that itself after the
// call.
void PDFRenderer::setCurrentPageAndMatrix(const std::shared_ptr<PDFDest>& destination) {
  if (!destination || destination->type == PDFDest::kInvalid) return;
  int32_t page = destination->page;
  if (page < 0) {
    reportInternalError("PDFRenderer::setCurrentPageAndMatrix", kWarning);
    page = 0;
  } else {
    const int32_t n = document_->getIntPageCount();
    if (n < 1) {
      reportInternalError("PDFRenderer::setCurrentPageAndMatrix", kWarning);
      return;
    }
    // Here the page just past the end is reported too, while setAndCheckCurrentPage corrects it
    // silently.
    if (page >= n) {
      reportInternalError("PDFRenderer::setCurrentPageAndMatrix", kWarning);
      page = n - 1;
    }
  }
  const int32_t old = currentPage_;
  // Must come before applyDestination, which reads the size and rotation of currentPage_.
  currentPage_ = page;
  applyDestination(*destination);
  if (pagingMode_ == zqdoc::kReflowMode) {
    reflowOffset_ = 0;
    updateReflowPageUnitInfo();
  }
  // A jump within the same page passes -1, which keeps the page box, the annotation list and the
  // link cache. It runs after the matrix is set, so the client sees the new view.
  screenChange(page != old ? page : -1);
}

// --- Destinations ---

void PDFRenderer::applyDestination(const PDFDest& dest) {
  // In reflow mode the position is reflowOffset_, so a destination leaves navigation_ alone.
  if (pagingMode_ == zqdoc::kReflowMode) return;
  double wp = 612, hp = 792;
  getPageSize(&wp, &hp, currentPage_);
  const double sw = screenWidth_, sh = screenHeight_;
  double z = 0, tx = 0, ty = 0;
  // Shows the whole page, centred along the axis with room to spare. A 612 by 792 page on an 800
  // by 600 screen has scales of about 1.307 and 0.758; the smaller gives z = 0.758, tx = (800 -
  // 463.6) / 2 = 168.2 and ty = 0. Returns false when no usable zoom comes out.
  auto fit = [&]() -> bool {
    // Written as a negated comparison so that a NaN size is rejected along with zero and negative
    // ones.
    if (!(wp > 0) || !(hp > 0)) return false;
    if (sw / wp > sh / hp) {
      z = sh / hp;
      tx = (sw - wp * z) / 2;
      ty = 0;
    } else {
      z = sw / wp;
      tx = 0;
      ty = (sh - hp * z) / 2;
    }
    return finite(z) && finite(tx) && finite(ty) && z != 0;
  };
  bool ok = true;
  switch (dest.type) {
    case PDFDest::kXYZ: {
      // A member counts only if the record says it is given and its value is not absent. The
      // defaults are the page's left edge, its top edge and a zoom of 1.
      const double left = PDFDest::givesLeft(dest.given) && present(dest.left) ? dest.left : 0.0;
      const double top = PDFDest::givesTop(dest.given) && present(dest.top) ? dest.top : hp;
      z = PDFDest::givesZoom(dest.given) && present(dest.zoom) ? dest.zoom : 1.0;
      double l = left, h = top;
      try {
        // The destination is in unrotated page coordinates, while the view shows the rotated page.
        // If the matrix cannot be had, l and h keep the unrotated point and the jump still takes
        // place.
        const FloatMatrix r = getPageRotationMatrix(currentPage_);
        l = r.a * left + r.c * top + r.e;
        h = r.b * left + r.d * top + r.f;
      } catch (...) {
        document_->reportCurrentException(this, "PDFRenderer::applyDestination", kWarning, nullptr);
      }
      zqdoc::Matrix m;
      getNavigationMatrix(&m);
      // The three flags pick what is carried over from the present view in place of a destination
      // value. Code 1 carries over the zoom alone, code 4 the zoom and the top, and code 7 all
      // three.
      const bool takeZ = dest.given == 1 || dest.given == 4 || dest.given == 5 || dest.given == 7;
      const bool takeH = dest.given == 2 || dest.given == 4 || dest.given == 6 || dest.given == 7;
      const bool takeL = dest.given == 3 || dest.given == 5 || dest.given == 6 || dest.given == 7;
      if (takeZ) z = m.a;
      // This inverts the ty formula below. With m.a = 2, m.f = -300 and a page height of 792, h is
      // 642, and -2 * (792 - 642) gives -300 again. If the zoom changes, the same page point stays
      // at the screen's upper edge.
      if (takeH) h = hp + m.f / m.a;
      if (takeL) l = -m.e / m.a;
      tx = -l * z;
      // Page heights are measured from the bottom and screen heights from the top, hence hp - h.
      ty = -z * (hp - h);
      ok = finite(z) && finite(tx) && finite(ty) && z != 0;
      break;
    }
    case PDFDest::kFit:
    case PDFDest::kFitB:
      ok = fit();
      break;
    case PDFDest::kFitH:
    case PDFDest::kFitBH: {
      // The page width fills the screen and the given top goes to the upper edge. A 612 by 792
      // page on a screen 1224 wide with top 700 gives z = 2 and ty = -2 * 92 = -184.
      z = sw / wp;
      const double top = present(dest.top) ? dest.top : hp;
      tx = 0;
      ty = -z * (hp - top);
      // A zero width has by now produced an infinite or NaN zoom; this test discards it and leads
      // to the fit fallback below.
      ok = wp != 0 && finite(z) && finite(ty) && z != 0;
      break;
    }
    case PDFDest::kFitV:
    case PDFDest::kFitBV: {
      z = sh / hp;
      const double left = present(dest.left) ? dest.left : 0.0;
      tx = -z * left;
      ty = 0;
      ok = hp != 0 && finite(z) && finite(tx) && z != 0;
      break;
    }
    case PDFDest::kFitR: {
      const float top = present(dest.top) ? dest.top : static_cast<float>(hp);
      const float left = present(dest.left) ? dest.left : 0.0f;
      const float bottom = present(dest.bottom) ? dest.bottom : 0.0f;
      const float right = present(dest.right) ? dest.right : static_cast<float>(wp);
      const float zx = static_cast<float>(sw) / (right - left);
      const float zy = static_cast<float>(sh) / (top - bottom);
      // The smaller scale wins, so that the rectangle fits both ways. A rectangle 200 wide and 100
      // high on an 800 by 600 screen has scales 4 and 6, and the zoom becomes 4.
      if (zx > zy) {
        z = zy;
        tx = -left * z;
        ty = -bottom * z;
      } else {
        z = zx;
        tx = -left * z;
        ty = -(hp - top) * z;
      }
      ok = right != left && top != bottom && finite(z) && finite(tx) && finite(ty) && z != 0;
      break;
    }
    // Types that name no place on a page, such as a URI, leave the view untouched.
    default:
      return;
  }
  // A zero-size box or zoom cannot place the view: fit the page instead, or keep the view.
  if (!ok && !fit()) return;
  // Keeps the page from being pushed off the screen. On an 800 wide screen, content 1224 wide may
  // have tx from -424 to 0, so no blank margin shows; content 464 wide may have 0 to 336, so it
  // stays wholly visible. The min and max keep the lower bound at or below the upper one, as
  // std::clamp requires.
  const double cw = z * wp, ch = z * hp;
  tx = std::clamp(tx, std::min(0.0, sw - cw), std::max(0.0, sw - cw));
  ty = std::clamp(ty, std::min(0.0, sh - ch), std::max(0.0, sh - ch));
  // navigation_ is relative to the current page in every mode; getNavigationMatrix adds the page's
  // place in the document.
  navigation_ = {static_cast<float>(z), 0, 0, static_cast<float>(z), static_cast<float>(tx), static_cast<float>(ty)};
  updateExternalAnnotationMatrices();
}

// --- Matrices ---

int32_t PDFRenderer::pageAtContinuousY(double y) {
  const int32_t n = document_->getIntPageCount();
  if (n <= 1) return 0;
  // Binary search for the last page whose top is at or above y; it relies on tops growing with the
  // index. With tops 0, 800, 1600, 2400 and y = 1700, mid goes 2, 3, 2 and the answer is 2. A y
  // above the first page gives 0, one past the end gives the last page, and a gap between pages
  // belongs to the page before it.
  int32_t lo = 0, hi = n, mid = (lo + hi) / 2;
  while (lo != mid) {
    if (pageTop(mid) > y) hi = mid;
    else lo = mid;
    mid = (lo + hi) / 2;
  }
  return lo;
}

// In continuous mode the caller's matrix maps the whole column of pages. It is split here into a
// current page and a matrix relative to that page, the form in which navigation_ is kept.
void PDFRenderer::setNavigationMatrix(const zqdoc::Matrix& m) {
  try {
    velloria::SharedApplicationContext();
    const double det = m.a * m.d - m.b * m.c;
    int32_t page = currentPage_;
    // A matrix without an inverse cannot say which page is on screen. It is not stored, and the
    // view goes to page 0 with the old matrix.
    if (det > -1e-20 && det < 1e-20) {
      reportInternalError("PDFRenderer::setNavigationMatrix", kError);
      page = 0;
    } else {
      navigation_ = toFloat(m);
      if (pagingMode_ == zqdoc::kContinuousMode) {
        // The document height under the middle of the screen's upper edge, from the inverse
        // matrix; the page found there becomes the current one.
        const double y = (-m.f * m.a - m.b * (screenWidth_ / 2 - m.e)) / det;
        page = pageAtContinuousY(y);
        const double top = pageTop(page), left = pageLeft(page);
        // Moves the origin from the document to the page. With scale 0.5, m.f = -850 and a page
        // top of 1600, y is 1700 and the stored f is -850 + 800 = -50. The sums use the double
        // matrix, because far down a long document two large numbers nearly cancel.
        navigation_.e = static_cast<float>(m.e + left * m.a + top * m.c);
        navigation_.f = static_cast<float>(m.f + left * m.b + top * m.d);
      }
    }
    // setCurrentPageInternal reaches the client through screenChange, so returning here spares it
    // a second notification.
    if (page != currentPage_) {
      setCurrentPageInternal(page);
      return;
    }
    if (client_) client_->navigationChanged();
    updateExternalAnnotationMatrices();
    if (pagingMode_ == zqdoc::kReflowMode) {
      updateReflowPageUnitInfo();
      returnToReflowAnchor();
    }
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::setNavigationMatrix", kError, nullptr);
  }
}

// The inverse of the split in setNavigationMatrix: in continuous mode the result covers the whole
// document, otherwise it is navigation_ as stored.
void PDFRenderer::getNavigationMatrix(zqdoc::Matrix* out) {
  if (!out) return;
  *out = {navigation_.a, navigation_.b, navigation_.c, navigation_.d, navigation_.e, navigation_.f};
  if (pagingMode_ == zqdoc::kContinuousMode) {
    try {
      // Both values are fetched before out is touched, so if either call throws, the caller gets
      // the complete page-relative matrix.
      const double top = pageTop(currentPage_), left = pageLeft(currentPage_);
      out->e -= left * out->a + top * out->c;
      out->f -= left * out->b + top * out->d;
    } catch (...) {
      document_->reportCurrentException(this, "PDFRenderer::getNavigationMatrix", kWarning, nullptr);
    }
  }
}

void PDFRenderer::setEnvironmentMatrix(const zqdoc::Matrix& m) {
  environment_ = toFloat(m);
  updateExternalAnnotationMatrices();
  if (pagingMode_ == zqdoc::kReflowMode) {
    // The reading position survives a change of scale.
    updateReflowPageUnitInfo();
    returnToReflowAnchor();
  }
}

void PDFRenderer::setScreenSize(double width, double height) {
  screenWidth_ = width;
  screenHeight_ = height;
  if (pagingMode_ == zqdoc::kReflowMode) {
    updateReflowPageUnitInfo();
    // A new size takes a new anchor, whereas a new scale in setEnvironmentMatrix goes back to the
    // existing one.
    if (!fitContent_) replaceReflowAnchor();
  }
}

// Returns the mode in effect afterwards, which is the old one if the request is refused; callers
// can compare it with what they asked for.
int PDFRenderer::setPagingMode(int mode) {
  if (mode == pagingMode_) return mode;
  // Only 0, 2 and 3 are accepted as new modes.
  if (mode == 1 || mode < 0 || mode > 3) return pagingMode_;
  pagingMode_ = mode;
  if (mode == zqdoc::kReflowMode) {
    // Reflow positions by reflowOffset_, so the old pan and zoom are dropped and reading starts at
    // the page's top. They are not restored on leaving the mode.
    navigation_ = FloatMatrix{};
    reflowOffset_ = 0;
    reflowHeight_ = -1.0f;
    updateReflowPageUnitInfo();
    if (!fitContent_) replaceReflowAnchor();
  }
  if (client_) {
    client_->layoutChanged();
    client_->navigationChanged();
  }
  return mode;
}

void PDFRenderer::setPageDecoration(const zqdoc::PageDecoration& d) {
  const zqdoc::PageDecoration& c = decoration_;
  // The comparison goes field by field, so a field added to PageDecoration must be added here too,
  // or a change to it alone is ignored.
  if (d.pageGap == c.pageGap && d.borderWidth == c.borderWidth && d.shadowWidth == c.shadowWidth &&
      d.shadowOffset == c.shadowOffset && d.firstColor == c.firstColor && d.shadowColor == c.shadowColor &&
      d.borderColorTopLeft == c.borderColorTopLeft && d.borderColorBottomRight == c.borderColorBottomRight)
    return;
  decoration_ = d;
}

// --- Page turning ---

bool PDFRenderer::nextPage() {
  try {
    velloria::SharedApplicationContext();
    if (pagingMode_ == zqdoc::kReflowMode) {
      updateReflowPageUnitInfo();
      // Steps by one screen until the page is used up. A page 2500 high with a step of 1000 is
      // shown at offsets 0, 1000 and 2000; the next x, 3000, is past its height and turns the
      // page.
      float x = reflowOffset_ + reflowStep_;
      bool changed = false;
      // A screen without height cannot step through the page: the whole page is one screen.
      if (reflowHeight_ <= x || fitContent_ || !(reflowStep_ > 0)) {
        const int32_t n = document_->getIntPageCount();
        if (n < 1) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr);
        // On the last page nothing has been modified yet, so the reader stays on its last screen.
        if (currentPage_ + 1 >= n) return false;
        ++currentPage_;
        reflowHeight_ = -1.0f;
        updateReflowPageUnitInfo();
        x = 0;
        changed = true;
      }
      reflowOffset_ = x;
      screenChange(changed ? currentPage_ : -1);
      return true;
    }
    if (currentPage_ + 1 >= document_->getIntPageCount()) return false;
    setAndCheckCurrentPage(currentPage_ + 1);
    return true;
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::nextPage", kError, nullptr);
    return false;
  }
}

// Mirrors nextPage: a step back inside the page, or the last screen of the page before. Returns
// false at the document's start.
bool PDFRenderer::previousPage() {
  try {
    velloria::SharedApplicationContext();
    if (pagingMode_ == zqdoc::kReflowMode) {
      float d = reflowOffset_ - reflowStep_;
      bool changed = false;
      if (d < 0 || fitContent_ || !(reflowStep_ > 0)) {
        if (currentPage_ < 1) return false;
        --currentPage_;
        updateReflowPageUnitInfo();
        // The last screen of the previous page (its top when the page has no height).
        d = 0;
        if (reflowStep_ > 0 && reflowHeight_ > 0) {
          // Lands on the same offset that nextPage reaches last. A height of 2500 with a step of
          // 1000 makes 3 screens and an offset of 2000; exactly 2000 makes 2 screens and an offset
          // of 1000, not an empty third one.
          const float screens = std::ceil(reflowHeight_ / reflowStep_);
          if (std::isfinite(screens) && screens >= 1)
            d = reflowStep_ * static_cast<float>(static_cast<int64_t>(screens) - 1);
        }
        changed = true;
      }
      reflowOffset_ = d;
      screenChange(changed ? currentPage_ : -1);
      return true;
    }
    if (currentPage_ < 1) return false;
    setAndCheckCurrentPage(currentPage_ - 1);
    return true;
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::previousPage", kError, nullptr);
    return false;
  }
}

// --- Locations ---

void PDFRenderer::navigateToLocation(zqdoc::Location* given) { navigateToLocation(given, 0); }

// Tries the most exact placement first: the character in reflow, then the highlight boxes, then
// the destination record, and last just the location's page. A case that cannot place the view
// falls through to the next.
void PDFRenderer::navigateToLocation(zqdoc::Location* given, int highlightType, bool remember) {
  if (!given) return;
  try {
    velloria::SharedApplicationContext();
    // A location of another class is ignored without a report.
    auto* location = dynamic_cast<PDFLocation*>(given);
    if (!location) return;
    if (location->kind() == PDFLocation::kContent && pagingMode_ == zqdoc::kReflowMode) {
      if (location->page() != currentPage_) {
        setAndCheckCurrentPage(location->page());
        updateReflowPageUnitInfo();
      }
      // Tested again after the page turn, which calls the client and refreshes the layout. A
      // fitted page has no screens to search and goes on to the cases below.
      if (pagingMode_ == zqdoc::kReflowMode && !fitContent_) {
        reflowToCharacter(location->contentPoint(), remember);
        return;
      }
    }
    if (highlightType == 1 || highlightType == 3) {
      // The highlights beginning here: the view's top-left goes to their boxes' left and top on
      // the location's page, the zoom staying.
      const int32_t page = location->page();
      // Starting values that any box replaces. The top starts at -max because the float min() is
      // the smallest positive number, not the lowest one.
      float left = std::numeric_limits<float>::max(), top = -std::numeric_limits<float>::max();
      bool found = false;
      for (const HighlightEntry& entry : highlightList(highlightType)) {
        zqdoc::Location* start = entry.range ? entry.range->getStartLocation() : nullptr;
        if (!start) continue;
        bool comparable = false;
        // A result of 0 means equal only when the two locations could be compared at all.
        const bool here = start->compare(given, &comparable) == 0 && comparable;
        // The start location is ours to release, and this must happen before the continue below.
        start->release();
        if (!here) continue;
        const int count = entry.range->getBoxCount(page);
        for (int i = 0; i < count; ++i) {
          double x0 = 0, y0 = 0, x1 = 0, y1 = 0, m[6] = {1, 0, 0, 1, 0, 0};
          entry.range->getBox(page, i, &x0, &y0, &x1, &y1, m);
          // Corners may come in either order. Boxes (72, 660, 200, 676) and (300, 700, 100, 680)
          // give left 72 and top 700.
          left = std::min(left, static_cast<float>(std::min(x0, x1)));
          top = std::max(top, static_cast<float>(std::max(y0, y1)));
          found = true;
        }
      }
      if (found) {
        auto dest = std::make_shared<PDFDest>();
        dest->type = PDFDest::kXYZ;
        dest->given = PDFDest::kLeftTop;
        dest->page = page;
        dest->left = left;
        dest->top = top;
        // A negative page would be moved to page 0 by the jump, where these boxes do not belong,
        // so it is reported and left to the cases below.
        if (page >= 0) {
          setCurrentPageAndMatrix(dest);
          trackPointer(pointer_.x, pointer_.y, nullptr);
          return;
        }
        reportInternalError("PDFRenderer::navigateToLocation", kWarning);
      }
    }
    if (location->kind() == PDFLocation::kDestination) {
      const std::shared_ptr<PDFDest>& dest = location->destination();
      if (dest && dest->type != PDFDest::kInvalid) {
        setCurrentPageAndMatrix(dest);
        trackPointer(pointer_.x, pointer_.y, nullptr);
        return;
      }
      reportInternalError("PDFRenderer::navigateToLocation", kWarning);
    }
    if (location->kind() == PDFLocation::kPage && pagingMode_ == zqdoc::kContinuousMode &&
        location->page() < document_->getIntPageCount()) {
      // The offsets are relative to the page, so zero puts its corner at the screen's origin,
      // while the zoom stays.
      navigation_.e = 0;
      navigation_.f = 0;
    }
    setAndCheckCurrentPage(location->page());
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::navigateToLocation", kWarning, nullptr);
  }
}

// Gives a half-open range: a screen beginning on page 2 and ending on page 3 yields 2 and 4. Both
// are 0 when there are no pages or the matrix has no inverse, which is how screenEdge recognises
// an empty result.
void PDFRenderer::visiblePageRange(int32_t* first, int32_t* end) {
  *first = 0;
  *end = 0;
  const int32_t n = document_->getIntPageCount();
  if (n < 1) return;
  zqdoc::Matrix m;
  getNavigationMatrix(&m);
  const double det = m.a * m.d - m.b * m.c;
  if (det == 0) return;
  // Document y of the screen's top and bottom edges (the layout is a vertical stack).
  auto docY = [&](double X, double Y) { return (m.a * (Y - m.f) - m.b * (X - m.e)) / det; };
  double yTop = docY(0, 0), yBottom = docY(0, std::floor(screenHeight_));
  // A matrix that flips the page vertically swaps the two edges.
  if (yTop > yBottom) std::swap(yTop, yBottom);
  const int32_t a = pageAtContinuousY(yTop);
  int32_t b = pageAtContinuousY(yBottom);
  *first = a;
  *end = std::min(b + 1, n);
}

void PDFRenderer::reflowToCharacter(const velloria::pdf::content::ContentPoint& point, bool remember) {
  // The screen of the reflowed page that shows the character: the first whose band meets one of
  // the character's boxes; none shows it, the screen stays.
  velloria::pdf::content::ContentPoint after = point;
  // The same point marked as after makes a range that spans just this one character.
  after.isAfter = 1;
  PDFTextRangeInfo* range = new PDFTextRangeInfo(this, point, after, currentPage_, currentPage_);
  // Releases the range on every way out, including an exception from the search.
  struct Release {
    PDFTextRangeInfo* r;
    ~Release() { r->release(); }
  } release{range};
  range->syncWithRenderer();
  const float kept = reflowOffset_;
  reflowOffset_ = 0;
  // The box count depends on reflowOffset_, so the member itself is moved through the page. With a
  // step of 1000 and a height of 2500 it tries 0, 1000 and 2000, then restores the old offset. A
  // step that is not positive ends the search after the first try.
  while (range->getBoxCount(currentPage_) == 0) {
    reflowOffset_ += reflowStep_;
    if (!(reflowStep_ > 0) || !(reflowOffset_ < reflowHeight_)) {
      reflowOffset_ = kept;
      break;
    }
  }
  if (!remember) return;
  // The new anchor is made before the old one is released, so a failure here leaves the old one in
  // place.
  PDFLocation* anchor = PDFLocation::makeContent(document_, point);
  if (reflowAnchor_) reflowAnchor_->release();
  reflowAnchor_ = anchor;
}

// Returns a new location for the caller to release, or null when continuous mode shows no page.
zqdoc::Location* PDFRenderer::screenEdge(bool end) {
  if (pagingMode_ == zqdoc::kContinuousMode) {
    int32_t first, stop;
    visiblePageRange(&first, &stop);
    if (first == 0 && stop == 0) return nullptr;
    // The range is [first, stop): the screen ends on the last page it shows, never past the
    // document's pages.
    return PDFLocation::makePage(document_, end ? stop - 1 : first);
  }
  if (reflowLayoutInUse()) {
    // The first or last text of the reflowed page inside the screen's band of the layout.
    const std::shared_ptr<const velloria::pdf::reflow::ReflowLayout> layout = reflowLayout();
    const ReflowGlyphMap placed(*layout);
    velloria::pdf::content::ContentPoint p{};
    // Layout heights run downwards from 0 into negative values: offset 1000 with a step of 1000
    // searches from -2000 to -1000. If the band holds no text, the page is returned instead.
    if (document_->findContentPointInBox(currentPage_, 0, -reflowOffset_ - reflowStep_, reflowWidth_, -reflowOffset_,
                                         end ? 1 : 0, p, &placed))
      return PDFLocation::makeContent(document_, p);
  }
  // A fitted picture and single-page mode: the page stands for the screen.
  return PDFLocation::makePage(document_, currentPage_);
}

zqdoc::Location* PDFRenderer::getScreenBeginning() {
  try {
    velloria::SharedApplicationContext();
    return screenEdge(false);
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::getScreenBeginning", kWarning, nullptr);
    return nullptr;
  }
}

zqdoc::Location* PDFRenderer::getScreenEnd() {
  try {
    velloria::SharedApplicationContext();
    return screenEdge(true);
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::getScreenEnd", kWarning, nullptr);
    return nullptr;
  }
}

// --- The initial view ---

bool PDFRenderer::setInitialDocView() {
  try {
    velloria::pdf::store::Store* store = document_->store();
    if (!store || !document_->ready()) return false;
    std::shared_ptr<PDFDest> dest;
    {
      // The inner block limits the entry to reading the store; it has ended before the client is
      // called further down.
      EngineEntry entry;
      const Dictionary catalog = velloria::pdf::document::GetCatalog(*store);
      Object action = catalog.Get("OpenAction").Resolved();
      // OpenAction holds either a destination array or an action dictionary. Only GoTo is
      // followed; another action stays a dictionary, fails the array test below and makes the
      // method return false.
      if (action.IsDictionary()) {
        const Object kind = action.AsDictionary().Get("S");
        if (!kind.IsName()) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr);
        if (kind.NameValue() == "GoTo") {
          action = action.AsDictionary().Get("D").Resolved();
          if (action.IsNull()) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr);
        }
      }
      if (action.IsArray()) dest = document_->resolveDestination(action);
    }
    if (!dest || dest->type == PDFDest::kInvalid) return false;
    int32_t page = dest->page;
    const int32_t n = document_->getIntPageCount();
    if (n < 1) return false;
    // A page the document does not have is clamped to its pages, as jumps are.
    if (page < 0 || page >= n) {
      reportInternalError("PDFRenderer::setInitialDocView", kWarning);
      page = std::clamp(page, 0, n - 1);
    }
    // Read before any member changes, so if it throws, the current page and view stay as they
    // were.
    const PageGeometry g = readPageGeometry(page);
    currentPageBox_ = {static_cast<float>(g.x0), static_cast<float>(g.y0), static_cast<float>(g.x1),
                       static_cast<float>(g.y1)};
    if (page != currentPage_) {
      linkCache_.clear();
      linkCount_ = -1;
    }
    currentPage_ = page;
    // Uses currentPage_, already clamped, and not the page in the record.
    applyDestination(*dest);
    if (client_) client_->navigationChanged();
    return true;
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::setInitialDocView", kWarning, nullptr);
    return false;
  }
}

// Returns 0 for an event it does not know, 1 when the document gave no initial view and 2 when one
// was applied.
int PDFRenderer::handleNamedEvent(const zq::String& name) {
  if (name.view() != "open") return 0;
  return setInitialDocView() ? 2 : 1;
}

}  // namespace vellodoc
