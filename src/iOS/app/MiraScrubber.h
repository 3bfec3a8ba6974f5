// The page scrubber: the slider in the document toolbar whose value is a zero-based page index.
// While idle its thumb follows the page shown (single-page and continuous modes only); a drag is
// handled by the toolbar that holds it (MiraPDFDocumentNavigationItem). Also the bubble's box
// shown above the toolbar while the thumb is dragged. Main thread only.
#pragma once

#include <cstdint>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/uikit/Controls.h"
#include "talvoreader/iOS/MiraDocViewHandler.h"

class MiraPDFDocumentNavigationItem;
class MiraDocumentViewControllerReader;

#define MIRA_SCRUBBER_CONSTANTS(X) X(double, fadeInDuration, 0.45)
BB_DECLARE_CONSTANTS(MiraScrubberConstants, MIRA_SCRUBBER_CONSTANTS);

#define MIRA_THUMBNAIL_CONTAINER_VIEW_CONSTANTS(X)                         \
  X(color, containerColor, 246.0 / 255, 246.0 / 255, 247.0 / 255, 1.0)     \
  X(color, containerBorderColor, 200.0 / 255, 199.0 / 255, 204.0 / 255, 1.0) \
  X(float, borderWidth, 1.0f)
BB_DECLARE_CONSTANTS(MiraThumbnailContainerViewConstants, MIRA_THUMBNAIL_CONTAINER_VIEW_CONSTANTS);

// The bubble's box: background, border colour and width from its constants.
class MiraThumbnailContainerView : public mira::ui::View {
 public:
  explicit MiraThumbnailContainerView(const mira::platform::Rect& frame);
};

class MiraScrubber : public mira::ui::Slider, public talvoreader::QorDocViewHandlerProtocol {
 public:
  // initWithFrame:docController:containerNavigationItem: — joins the controller's document-view
  // manager through a bridge handler and follows side swipes and orientation changes.
  MiraScrubber(const mira::platform::Rect& frame, MiraDocumentViewControllerReader* docController,
               MiraPDFDocumentNavigationItem* containerNavigationItem);
  // Cancels its delayed requests and leaves the notification centre.
  ~MiraScrubber() override;

  // The page index under the thumb: the value rounded up.
  int32_t snappedValue() const;

  // ---- Following the page (handler operations) ----
  void pageNumChanged(talvoreader::QorPageNum page, bool animate) override;
  void updateZoom(double zoom, zq::IntegralSize galleySize, zq::IntegralPoint scrollOffset, bool animate) override;
  void sideSwipeScrollPageChanged(double page);
  void didChangeOrientation();
  void updateScrubberFrame();
  void updatePageNum(double page, bool animated);
  void animateToPageNum(double page);

  // ---- Accessibility ----
  void accessibilityIncrement();
  void accessibilityDecrement();
  // Touch-down, value-changed and touch-up-inside, in that order: one swipe runs a whole drag.
  void sendActionsToHandleAccessibilityEvents();
  std::string accessibilityValue() const;

  talvoreader::MiraDocViewHandler* docViewHandler() const { return docViewHandler_; }
  MiraPDFDocumentNavigationItem* containerNavigationItem() const;

 private:
  talvoreader::QorDocViewManager* manager() const;

  mira::platform::Weak<MiraDocumentViewControllerReader> docController_;
  mira::platform::Weak<MiraPDFDocumentNavigationItem> containerNavigationItem_;
  talvoreader::MiraDocViewHandler* docViewHandler_ = nullptr;  // owned by the manager
};
