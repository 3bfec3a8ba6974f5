/*
 * Keeps a slider's value in step with the page the document shows. Page reports arrive through the
 * handler registered with the document-view manager and through side-swipe notifications; each
 * path checks the view mode and ends in updatePageNum, which drops the report while the toolbar
 * item says a drag is under way. Orientation changes take a separate path that refits the width.
 * The document controller and the toolbar item are held weakly, so they are looked up on use and
 * may be gone. The accessibility steps set the value and then send the events of a drag, so the
 * drag's handlers serve them too.
 */
#include "app/MiraScrubber.h"

#include <cmath>
#include <sstream>

#include "BuildingBlocks/iOS/Categories/NSNotification+BuildingBlocks.h"
#include "app/MiraDocumentViewControllerReader.h"
#include "app/MiraPDFDocumentNavigationItem.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/Layer.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocViewNavigationState.h"
#include "talvoreader/iOS/MiraSideSwipeScrollViewConstants.h"

// BB_CONSTANTS_CLASS names the class for one expansion of the list and is undefined straight
// after, because the next block defines it again with another name.
BB_DEFINE_CONSTANTS_CLASS(MiraScrubberConstants)
#define BB_CONSTANTS_CLASS MiraScrubberConstants
MIRA_SCRUBBER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

BB_DEFINE_CONSTANTS_CLASS(MiraThumbnailContainerViewConstants)
#define BB_CONSTANTS_CLASS MiraThumbnailContainerViewConstants
MIRA_THUMBNAIL_CONTAINER_VIEW_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

MiraThumbnailContainerView::MiraThumbnailContainerView(const mira::platform::Rect& frame) : View(frame) {
  setBackgroundColor(MiraThumbnailContainerViewConstants::containerColor());
  layer()->borderColor = MiraThumbnailContainerViewConstants::containerBorderColor();
  layer()->borderWidth = MiraThumbnailContainerViewConstants::borderWidth();
}

MiraScrubber::MiraScrubber(const mira::platform::Rect& frame, MiraDocumentViewControllerReader* docController,
                           MiraPDFDocumentNavigationItem* containerNavigationItem)
    : Slider(frame), docController_(docController), containerNavigationItem_(containerNavigationItem) {
  // With no manager at this moment no handler is made and docViewHandler_ stays null; the two
  // notifications below are still observed.
  if (talvoreader::QorDocViewManager* vm = manager()) {
    docViewHandler_ = new talvoreader::MiraDocViewHandler(this);
    vm->addHandler(docViewHandler_);
  }
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  mira::platform::Weak<MiraScrubber> weak(this);
  center.addObserver(this, MiraSideSwipeScrollViewConstants::notificationSideSwipeScrollPageChanged(), nullptr,
                     [weak](const mira::platform::Notification& n) {
                       auto self = weak.lock();
                       if (!self) return;
                       // A notification whose "page" is missing or not a number is ignored, so the
                       // thumb stays where it is.
                       if (const auto page = n.userInfo["page"].numberValue()) self->sideSwipeScrollPageChanged(*page);
                     });
  center.addObserver(this, mira::platform::Application::kDidChangeStatusBarOrientationNotification, nullptr,
                     [weak](const mira::platform::Notification& n) {
                       auto self = weak.lock();
                       if (!self || !NSNotification_BuildingBlocks::orientationEffectivelyChanged(n)) return;
                       self->didChangeOrientation();
                     });
}

MiraScrubber::~MiraScrubber() {
  mira::platform::cancelPreviousPerformRequests(this);
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this);
}

MiraPDFDocumentNavigationItem* MiraScrubber::containerNavigationItem() const {
  return containerNavigationItem_.lock().get();
}

// Null when the controller is gone or has no manager yet; callers test the result before using it.
talvoreader::QorDocViewManager* MiraScrubber::manager() const {
  auto c = docController_.lock();
  return c && c->hasDocViewManager() ? c->docViewManager() : nullptr;
}

// Between two pages the higher index wins: 2.0 gives 2, while 2.3 gives 3.
int32_t MiraScrubber::snappedValue() const { return static_cast<int32_t>(std::ceil(value())); }

// ---- Following the page ----

void MiraScrubber::pageNumChanged(talvoreader::QorPageNum page, bool) {
  // Page-number reports count in single-page mode only; in continuous mode the thumb is moved by
  // updateZoom.
  talvoreader::QorDocViewManager* vm = manager();
  if (vm && vm->getViewMode() == talvoreader::kViewModeSinglePage) updatePageNum(page, true);
}

void MiraScrubber::updateZoom(double, zq::IntegralSize, zq::IntegralPoint, bool) {
  talvoreader::QorDocViewManager* vm = manager();
  if (!vm || vm->getViewMode() != talvoreader::kViewModeContinuous) return;
  // The report's own zoom and offset are not used: the page is read from the navigation state, and
  // without one the thumb stays put.
  if (talvoreader::QorDocViewNavigationState* nav = vm->getNavigationState()) updatePageNum(nav->getIndicatorPage(), true);
}

void MiraScrubber::sideSwipeScrollPageChanged(double page) {
  talvoreader::QorDocViewManager* vm = manager();
  // Not animated, since the page is a double that can lie between two indexes while the swipe
  // runs, and the thumb takes each reported position directly.
  if (vm && vm->getViewMode() == talvoreader::kViewModeSinglePage) updatePageNum(page, false);
}

void MiraScrubber::didChangeOrientation() {
  mira::platform::Weak<MiraScrubber> weak(this);
  // The refit waits for a later turn of the main run loop instead of running inside the
  // notification. It is filed under this object, so the destructor's cancel call can withdraw it.
  mira::platform::RunLoop::main().perform(
      [weak] {
        if (auto self = weak.lock()) self->updateScrubberFrame();
      },
      this);
}

void MiraScrubber::updateScrubberFrame() {
  MiraPDFDocumentNavigationItem* item = containerNavigationItem();
  if (!item || !manager()) return;
  const mira::platform::Rect f = frame();
  // Just the width follows the toolbar item's current scrubberWidth; origin and height are kept.
  setFrame(mira::platform::Rect::make(f.origin.x, f.origin.y, item->scrubberWidth(), f.size.height));
}

void MiraScrubber::updatePageNum(double page, bool animated) {
  // While a finger holds the thumb it stays under the finger: the document does not move during a
  // drag, but its views still report the page they show.
  if (MiraPDFDocumentNavigationItem* item = containerNavigationItem(); item && item->scrubbing()) return;
  if (animated)
    animateToPageNum(page);
  else
    setValue(page);
}

void MiraScrubber::animateToPageNum(double page) {
  if (page == value()) return;
  // Starting from the current state lets a new page redirect a slide still in progress without a
  // jump, and allowing interaction lets the thumb be grabbed during it.
  mira::ui::View::animateWithDuration(
      MiraScrubberConstants::fadeInDuration(), 0,
      mira::ui::AnimationOptionBeginFromCurrentState | mira::ui::AnimationOptionAllowUserInteraction,
      [this, page] { setValue(page, true); }, nullptr);
}

// ---- Accessibility ----

void MiraScrubber::accessibilityIncrement() {
  // Clamped to the end: with a maximum of 9, a value of 8 or 8.5 goes to 9, and 9 stays 9. The
  // events below are sent even when the value did not change.
  setValue(value() + 1 < maximumValue ? value() + 1 : maximumValue);
  sendActionsToHandleAccessibilityEvents();
}

void MiraScrubber::accessibilityDecrement() {
  setValue(value() - 1 > minimumValue ? value() - 1 : minimumValue);
  sendActionsToHandleAccessibilityEvents();
}

void MiraScrubber::sendActionsToHandleAccessibilityEvents() {
  sendActionsForControlEvents(mira::ui::ControlEventTouchDown);
  sendActionsForControlEvents(mira::ui::ControlEventValueChanged);
  sendActionsForControlEvents(mira::ui::ControlEventTouchUpInside);
}

namespace {
void ReplaceAll(std::string& text, const std::string& token, const std::string& with) {
  // The search resumes behind the inserted text, so a replacement that itself contained the token
  // would not be expanded again and the loop ends.
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + with.size()))
    text.replace(at, token.size(), with);
}
}  // namespace

std::string MiraScrubber::accessibilityValue() const {
  std::string text = talvoreader::QorGetLocalizedString("IDS_PAGE_ACCESSIBILITY_TEMPLATE");
  std::ostringstream page;
  // The value is zero-based and the spoken page one-based: index 4 reads as "5". The stream prints
  // a whole value without the trailing zeros std::to_string would add to a floating-point number.
  page << value() + 1;
  talvoreader::QorDocViewManager* vm = manager();
  ReplaceAll(text, "$PAGENUM$", page.str());
  ReplaceAll(text, "$PAGECOUNT$", std::to_string(vm ? vm->getNumPages() : 0));
  return text;
}
