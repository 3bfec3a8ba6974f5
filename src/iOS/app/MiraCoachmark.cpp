#include "app/MiraCoachmark.h"

#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"
#include "BuildingBlocks/iOS/UIKit/PVModalViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/AlertView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/uikit/ViewController.h"
#include "strings/LocalizedString.h"
#include "talvoreader/iOS/MiraApp.h"

BB_DEFINE_CONSTANTS_CLASS(MiraCoachmarkConstants)
#define BB_CONSTANTS_CLASS MiraCoachmarkConstants
MIRA_COACHMARK_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using C = MiraCoachmarkConstants;
using mira::platform::Ref;

namespace {

// Whether `vc` or a controller below it shows a modal screen: a presented controller or a dialog
// on its curtain.
bool ShowsModal(const mira::ui::ViewController* vc) {
  if (!vc) return false;
  if (vc->presentedViewController() || dynamic_cast<const PVModalViewController*>(vc)) return true;
  for (const mira::ui::ViewController* child : vc->childViewControllers())
    if (ShowsModal(child)) return true;
  return false;
}

}  // namespace

MiraCoachmark::~MiraCoachmark() {
  mira::platform::cancelPreviousPerformRequests(this);
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this);
}

bool MiraCoachmark::schedule() {
  if (!screen_ || screen_->coachmarkShown()) return false;
  if (!screen_->shouldShowCoachmark() || !settings_.count || settings_.count() >= C::maxShowCount()) return false;
  mira::platform::Weak<MiraCoachmark> weak(this);
  mira::platform::performAfterDelay(
      this,
      [weak] {
        if (auto self = weak.lock()) self->show();
      },
      C::delay());
  return true;
}

void MiraCoachmark::show() {
  if (!screen_) return;
  auto* root = dynamic_cast<mira::ui::ViewController*>(talvoreader::MiraApp::getRootViewController());
  if (root && root->presentedViewController()) return;
  // Nor over a dialog on its curtain or an alert: the hint waits for a later screen.
  if (ShowsModal(root) || !mira::ui::AlertView::visibleAlerts().empty() ||
      !mira::ui::ActionSheet::visibleSheets().empty())
    return;
  mira::ui::View* button = settings_.buttonView ? settings_.buttonView() : nullptr;
  if (!button) return;
  screen_->setCoachmarkShown(true);
  if (settings_.setCount) settings_.setCount(settings_.count() + 1);
  if (settings_.shown) {
    settings_.shown();
    holding_ = true;
  }
  auto label = MiraPopoverViewReader::labelViewForPopoverWithText(talvoreader::QorGetLocalizedString(settings_.textKey.c_str()),
                                                                  C::labelFontSize(), C::labelMaxWidth());
  // A bar button's view is too small to hold the bubble: it is shown over the whole window, at the
  // same place, with the button's bounds as the action rectangle. The bar is laid out first: a
  // button not placed yet would point the bubble at the bar's corner.
  mira::ui::View* host = button;
  while (host->superview()) host = host->superview();
  host->layoutIfNeeded();
  const mira::platform::Rect f = button->frame();
  const mira::platform::Point at{f.size.width / 2, button->center().y + f.size.height / 2};
  view_ = MiraPopoverViewReader::showReaderPopoverAtPoint(button->convertPointToView(at, host), host,
                                                          std::vector<Ref<mira::ui::View>>{label},
                                                          button->convertRectToView(button->bounds(), host), 0, this);
  // A modal screen that comes up while the hint shows takes it away: a hint never stands over one.
  mira::platform::Weak<MiraCoachmark> weak(this);
  mira::platform::NotificationCenter::defaultCenter().addObserver(
      this, PVModalViewController::kWillAddNotification, nullptr, [weak](const mira::platform::Notification&) {
        if (auto self = weak.lock(); self && self->view_) self->view_->dismissPopover(false);
      });
}

void MiraCoachmark::cancel() {
  mira::platform::cancelPreviousPerformRequests(this);
  if (view_) view_->dismissPopover(false);
}

void MiraCoachmark::popoverViewDidSelectItemAtIndex(MiraPopoverViewReader& popover, int32_t) {
  Ref<MiraCoachmark> keep(this);
  popover.dismissPopover(true);
  if (settings_.tapped) settings_.tapped();
}

void MiraCoachmark::popoverViewDidDismiss(MiraPopoverViewReader& popover) {
  if (&popover != view_.get()) return;
  view_ = nullptr;
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this, PVModalViewController::kWillAddNotification);
  if (holding_ && settings_.dismissed) settings_.dismissed();
  holding_ = false;
}
