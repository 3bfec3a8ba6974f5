// Taps on the links of a page. On a tap the handler asks the document layer, on the document
// thread while the UI thread waits, which link lies under the tap; when one does it flashes the
// link's area and either opens the link's address or moves the view to its destination inside the
// document. The platform half draws the flash and opens addresses (MiraPDFLinkHandlerIOS).
//
// Threads: everything runs on the UI thread except hitTestForPDFLinks (document thread, while the
// UI thread waits in WantsTapGesture).
#pragma once

#include <memory>

#include "talvoreader/QorDocViewHandler.h"
#include "talvoreader/QorGeometry.h"
#include "talvoreader/QorRunnable.h"
#include "zq/Dict.h"

namespace vellodoc {
struct PDFDest;
}
namespace zq {
class String;
struct DocPoint;
}
namespace zqdoc {
struct DocPoint;
}

namespace talvoreader {

// Keys of the link dictionary the document layer fills.
enum QorLinkKey : int32_t {
  kLinkKeyRect = 0,     // a dictionary of 26 (x0), 27 (y0), 28 (x1), 29 (y1) in page space
  kLinkKeyAddress = 1,  // the address of an address link
  kLinkKeyPage = 2,     // the page of the tap
};

class QorPDFLinkGestureHandler : public QorDocViewHandler {
 public:
  static constexpr int kGesturePriority = -300;

  QorPDFLinkGestureHandler();
  ~QorPDFLinkGestureHandler() override;

  void updateZoom(double, zq::IntegralSize, zq::IntegralPoint, bool) override {}
  int gesturePriority() override { return kGesturePriority; }
  bool WantsTapGesture(GestureID gesture, QorPageNum page, QorPoint point) override;
  GestureResponse HandleTapGesture(bool handledPreviously, GestureID gesture, QorPageNum page,
                                   QorPoint point) override;

  // The address of an address link, as it came from the file.
  virtual void openExternalLink(const zq::String& address);
  // The link's rectangle in page space (normalised) on its page.
  virtual void flashLinkArea(const QorDocRect& rect, QorPageNum page);
  // Stores where the view is (except in reflow view) and moves it to the hit destination.
  virtual void navigateToLinkDestination();

  // Document thread: the document layer's link under the point, the dictionary filled as it says.
  void hitTestForPDFLinks(const zq::DocPoint& point, double zoom, vqt::Dict& links);

  // For the platform half and tests.
  bool isHitTested() const { return hitTested_; }
  const std::shared_ptr<vellodoc::PDFDest>& destination() const { return destination_; }

 protected:
  // The zoom the hit test widens link boxes by (5 / zoom page units): one that makes a page unit a
  // screen point, so the margin is 5 points at every zoom. Without a screen: the view's zoom.
  virtual double linkToleranceZoom();
  // The link dictionary of the hit not yet handled.
  vqt::Dict& linkDictionary() { return links_; }

 private:
  vqt::Dict links_;
  bool hitTested_ = false;
  std::shared_ptr<vellodoc::PDFDest> destination_;
  // Lives as long as the handler: a navigation still queued checks it.
  std::shared_ptr<char> alive_;
};

// Runs the handler's hit test on the document thread; the UI thread waits for it.
class QorPDFLinkHitTestRunnable final : public QorRunnable {
 public:
  QorPDFLinkHitTestRunnable(QorDocument* document, QorPDFLinkGestureHandler* handler, double x, double y,
                            QorPageNum page, double zoom, vqt::Dict* links)
      : QorRunnable(document), handler_(handler), x_(x), y_(y), page_(page), zoom_(zoom), links_(links) {}
  void operator()() override;

 private:
  QorPDFLinkGestureHandler* handler_;
  double x_, y_;
  QorPageNum page_;
  double zoom_;
  vqt::Dict* links_;
};

}  // namespace talvoreader
