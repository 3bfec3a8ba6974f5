/*
 * Follows taps on links in a PDF page in two steps. WantsTapGesture turns the tap into page
 * coordinates and has a background runnable call hitTestForPDFLinks, which fills destination_ and
 * links_; HandleTapGesture then uses those results, so it must come after. A link with an address
 * goes to openExternalLink, while one without is navigated to later on the UI thread.
 */
#include "talvoreader/QorPDFLinkGestureHandler.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocViewNavigationState.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/QorUtils.h"
#include "vellodoc/CommentInterface.h"
#include "vellodoc/PDFComment.h"
#include "vellodoc/PDFDest.h"
#include "vellodoc/PDFRenderer.h"
#include "zq/String.h"

namespace talvoreader {

namespace {

vqt::Value entry(const vqt::Dict& d, int key) {
  if (d.isNull()) return {};
  return d.get(vqt::Value::fromInt(key));
}

// An absent or unreadable coordinate reads as 0.
double coordinate(const vqt::Dict& rect, int key) {
  float v = 0;
  const vqt::Value value = entry(rect, key);
  if (value.isNull() || !vellodoc::propertyNumber(value, v)) return 0;
  return v;
}

// A destination object alone is not a hit: one of type kInvalid counts as a miss.
bool isHit(const std::shared_ptr<vellodoc::PDFDest>& destination) {
  return destination && destination->type != vellodoc::PDFDest::kInvalid;
}

}  // namespace

// alive_ holds nothing of use; its lifetime tells a posted function whether the handler still
// exists.
QorPDFLinkGestureHandler::QorPDFLinkGestureHandler() : links_(3), alive_(std::make_shared<char>(0)) {}

QorPDFLinkGestureHandler::~QorPDFLinkGestureHandler() {
  destination_.reset();
  links_ = vqt::Dict();
}

bool QorPDFLinkGestureHandler::WantsTapGesture(GestureID, QorPageNum page, QorPoint point) {
  QorDocViewManager* m = getManager();
  QorDocViewNavigationState* navigation = m ? m->getNavigationState() : nullptr;
  if (!navigation || !m->getDocument()) return false;
  const zq::RealPoint at = navigation->galleyPointToPage({static_cast<double>(point.x), static_cast<double>(point.y)}, page);
  // Still set when the last tap was tested but never handled; its results are dropped so that they
  // cannot mix with this tap's.
  if (hitTested_) {
    destination_.reset();
    links_.clear();
  }
  // The runnable gets a bare pointer to this handler and to links_, and destination_ is read just
  // below, so the call has to wait for it to finish.
  QorThreadManager::postToBackgroundThreadAndWait(QorRunnableSmartPtr(
      new QorPDFLinkHitTestRunnable(m->getDocument(), this, at.x, at.y, page, linkToleranceZoom(), &links_)));
  hitTested_ = true;
  return isHit(destination_);
}

GestureResponse QorPDFLinkGestureHandler::HandleTapGesture(bool, GestureID, QorPageNum, QorPoint) {
  hitTested_ = false;
  if (!isHit(destination_)) return kGestureNotHandled;
  // The document layer always gives the rectangle with a hit; a hit without one has nothing to
  // flash and is followed all the same.
  const vqt::Dict rect = vqt::Dict::cast(entry(links_, kLinkKeyRect));
  // Read before links_ is cleared at the end; a page entry that is not an integer is taken as page
  // 0.
  const vqt::Value pageValue = entry(links_, kLinkKeyPage);
  if (!rect.isNull()) {
    const double x0 = coordinate(rect, zqdoc::kPropLeft), y0 = coordinate(rect, zqdoc::kPropBottom);
    const double x1 = coordinate(rect, zqdoc::kPropRight), y1 = coordinate(rect, zqdoc::kPropTop);
    QorDocRect r;
    // The corners may come in either order: left 50 and right 10 give x0 = 10 and x1 = 50.
    r.x0 = std::min(x0, x1);
    r.y0 = std::min(y0, y1);
    r.x1 = std::max(x0, x1);
    r.y1 = std::max(y0, y1);
    flashLinkArea(r, pageValue.isInt() ? pageValue.toInt() : 0);
  }
  const vqt::Value address = entry(links_, kLinkKeyAddress);
  if (!address.isNull()) {
    const vqt::String text = vqt::String::cast(address);
    const zq::String url = text.isNull() ? zq::String("") : zq::String(text);
    // An address with an unknown scheme, or one that is not a string and so became empty text,
    // opens nothing, yet the tap still counts as handled.
    if (utils::hasKnownURLScheme(url)) openExternalLink(url);
  } else {
    // After the tap has been handled: the navigation moves the view the tap came from.
    std::weak_ptr<char> alive = alive_;
    QorThreadManager::postFunctionToUIThreadDelayed(
        getManager() ? getManager()->getDocument() : nullptr,
        [this, alive] {
          // Skips the navigation if the handler was destroyed in the meantime; the weak pointer is
          // tested before this is touched.
          if (alive.lock()) navigateToLinkDestination();
        },
        0);
  }
  // Only links_ is emptied here: destination_ must survive until the posted navigation has read
  // it.
  links_.clear();
  return kGestureHandledStop;
}

// Without a manager the hit test runs at zoom 1.
double QorPDFLinkGestureHandler::linkToleranceZoom() { return getManager() ? getManager()->getZoomLevel() : 1; }

void QorPDFLinkGestureHandler::openExternalLink(const zq::String&) {}

void QorPDFLinkGestureHandler::flashLinkArea(const QorDocRect&, QorPageNum) {}

void QorPDFLinkGestureHandler::navigateToLinkDestination() {
  QorDocViewManager* m = getManager();
  if (m) {
    QorLastViewedPosition position;
    m->getLastViewedPosition(position);
    // Saved before the view moves, so the previous position is the place the link was tapped; in
    // reflow mode the old value is kept.
    if (m->getViewMode() != kViewModeReflow) m->previousPosition() = position;
    if (isHit(destination_)) m->navigateToLocation(*destination_);
  }
  destination_.reset();
}

void QorPDFLinkGestureHandler::hitTestForPDFLinks(const zq::DocPoint& point, double zoom, vqt::Dict& links) {
  QorDocViewManager* m = getManager();
  QorDocument* document = m ? m->getDocument() : nullptr;
  auto* renderer = document ? dynamic_cast<vellodoc::PDFRenderer*>(document->GetRenderer()) : nullptr;
  // Needs a document whose renderer is a PDFRenderer; dynamic_cast gives null for another kind,
  // which is treated as a broken invariant rather than a miss.
  if (!renderer) MIRA_CONSISTENCY_FAILURE();
  destination_ = renderer->hitTestForPDFLinks(point, zoom, links);
}

void QorPDFLinkHitTestRunnable::operator()() {
  zq::DocPoint p;
  p.x = x_;
  p.y = y_;
  p.page = page_;
  handler_->hitTestForPDFLinks(p, zoom_, *links_);
}

}  // namespace talvoreader
