// The file list's banner strip above the rows (the documents-streaming banners, with animated
// height changes), the progress overlay that holds touches off the list while it loads, and pull to
// refresh.
#include "BuildingBlocks/iOS/UIKit/MiraBaseUITableViewController.h"
#include "reader_ios_src/MiraMarketingBannerView.h"
#include "Services/SVServices.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/LayoutConstraint.h"
#include "platform/uikit/RefreshControl.h"
#include "reader_ios_src/MiraFileListViewController.h"
#include "strings/LocalizedString.h"

using mira::platform::Ref;
using mira::platform::Weak;
using mira::ui::LayoutAttribute;
using mira::ui::LayoutConstraint;
using mira::ui::LayoutRelation;

// --- banner ---

void MiraFileListViewController::updateMarketingBanner() {
  // Subclasses that leave the hook at its base answer, false, never get a strip from here, so the
  // notification handlers may call this on any list.
  if (!wantsSeamLinkMarketingBanner()) return;
  const int state = SVServicesManager::shared().qsfDocumentsStreamingEnabledState();
  // In a state other than these two the method returns early and whatever banner is showing stays;
  // it is not cleared.
  if (state != SVServicesManager::Enabled && state != SVServicesManager::Disabled) return;
  // The order sets the priority: when both kinds want to show, the marketing banner wins. Each
  // pass builds a new view, even when one of the same kind is already up.
  if (MiraMarketingBannerView::shouldShow()) {
    setBannerView(mira::platform::make<MiraMarketingBannerView>());
  } else if (MiraSeamLinkStatusBannerView::shouldShow()) {
    setBannerView(mira::platform::make<MiraSeamLinkStatusBannerView>());
  } else {
    setBannerView(nullptr);
  }
}

// Swaps the banner in two chained steps: the first closes the strip if needed, and its completion
// removes the old view and installs the new one. From 60 to 80 points the strip shrinks to 0, then
// grows to 80, both animated. From 60 to 60 the views swap with no duration and no closing. With
// null the strip closes and the second step stops early.
void MiraFileListViewController::setBannerView(Ref<mira::ui::View> banner) {
  Ref<mira::ui::View> old = bannerView_;
  bannerView_ = banner;
  // The height is read from the frame, so a banner must already have its size when it is passed
  // in.
  const double newHeight = banner ? banner->frame().size.height : 0;
  const bool animate = old && old->frame().size.height != newHeight;
  mira::ui::AnimationParameters params;
  params.duration = animate ? MiraFileListViewControllerConstants::bannerChangeDuration() : 0;
  const bool close = !banner || (old && old->frame().size.height != newHeight);
  Weak<MiraFileListViewController> weakSelf(this);
  Weak<mira::ui::View> weakOld(old), weakNew(banner);
  mira::ui::Animate(
      params,
      [this, close] {
        if (!close) return;
        if (bannerHeight_) bannerHeight_->setConstant(0);
        // Laying out inside the block is what makes the changed constant animate; otherwise the
        // new height would apply at the next layout pass.
        view()->layoutIfNeeded();
      },
      [weakSelf, weakOld, weakNew, params](bool) {
        if (auto gone = weakOld.lock()) gone->removeFromSuperview();
        auto self = weakSelf.lock();
        auto banner = weakNew.lock();
        // The new banner is held weakly, so one that was replaced and released before the strip
        // finished closing is not installed.
        if (!self || !banner || !self->bannerContainerView_) return;
        mira::ui::Animate(
            params,
            [self, banner] {
              mira::ui::View* container = self->bannerContainerView_.get();
              container->addSubview(banner.get());
              const double h = banner->frame().size.height;
              self->bannerHeight_->setConstant(h);
              // Otherwise the constraints derived from the autoresizing mask would conflict with
              // the explicit ones added below.
              banner->translatesAutoresizingMaskIntoConstraints = false;
              // Walks a copy, because removeConstraint changes the container's own list during the
              // loop.
              for (const auto& c : std::vector<Ref<LayoutConstraint>>(container->constraints())) {
                container->removeConstraint(c.get());
              }
              // Fixed height and a bottom pin, with no top pin: while the strip is still shorter
              // than the banner, the banner keeps its full size and overhangs at the top.
              container->addConstraints(
                  {LayoutConstraint::constraintWithItem(banner.get(), LayoutAttribute::Height, LayoutRelation::Equal,
                                                        nullptr, LayoutAttribute::NotAnAttribute, 1, h),
                   LayoutConstraint::constraintWithItem(banner.get(), LayoutAttribute::Leading, LayoutRelation::Equal,
                                                        container, LayoutAttribute::Leading, 1, 0),
                   LayoutConstraint::constraintWithItem(banner.get(), LayoutAttribute::Trailing, LayoutRelation::Equal,
                                                        container, LayoutAttribute::Trailing, 1, 0),
                   LayoutConstraint::constraintWithItem(banner.get(), LayoutAttribute::Bottom, LayoutRelation::Equal,
                                                        container, LayoutAttribute::Bottom, 1, 0)});
              self->view()->layoutIfNeeded();
            },
            nullptr);
      });
}

// Adds to the stored tokens without checking for earlier ones, so pair each call with
// removeBannerObservers; registering twice would run every update twice.
void MiraFileListViewController::registerBannerObservers() {
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  Weak<MiraFileListViewController> weak(this);
  for (const std::string& name : {MiraMarketingBannerViewConstants::documentsStreamingBannerDismissed(),
                                  SVServicesManager::notificationDocumentsStreamingStatusChanged(),
                                  SVServicesManager::notificationQsfVisibilityChanged()}) {
    bannerObservers_.push_back(center.addObserverForName(name, nullptr, [weak](const mira::platform::Notification&) {
      if (auto self = weak.lock()) self->updateMarketingBanner();
    }));
  }
}

void MiraFileListViewController::removeBannerObservers() {
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  for (auto& token : bannerObservers_) center.removeObserver(token.get());
  bannerObservers_.clear();
}

// --- progress overlay ---

void MiraFileListViewController::showProgressController() {
  // Must come first: it takes down an earlier overlay and also turns table touches back on, which
  // would undo the disabling below.
  dismissProgressController();
  progressController_ = mira::platform::make<MiraProgressViewController>(this, view());
  tableView()->userInteractionEnabled = false;
  progressController_->showProgressViewShowingBackground(true, 0);
}

void MiraFileListViewController::dismissProgressController() {
  if (progressController_) progressController_->dismissProgressView();
  // The check keeps a dismissal from loading the table's view just to set a flag. Touches are
  // restored even when no overlay was up.
  if (tableViewController_->isViewLoaded()) tableViewController_->tableView()->userInteractionEnabled = true;
  progressController_ = nullptr;
}

// --- pull to refresh ---

void MiraFileListViewController::setWantsPullToRefresh(bool wants) {
  wantsPullToRefresh_ = wants;
  // Before the view loads only the flag is stored, and setupPullToRefresh has to run after loading
  // to apply it.
  if (isViewLoaded()) setupPullToRefresh();
}

void MiraFileListViewController::setupPullToRefresh() {
  if (!wantsPullToRefresh_) {
    tableViewController_->setRefreshControl(nullptr);
    return;
  }
  // Keeps an existing control, so repeated calls neither interrupt a running refresh nor replace
  // its handler.
  if (tableViewController_->refreshControl()) return;
  auto control = mira::platform::make<mira::ui::RefreshControl>();
  control->accessibilityLabel = talvoreader::QorGetLocalizedString("IDS_PULL_TO_REFRESH_LABEL");
  // The list owns the table controller, which holds the control and its handler; a strong capture
  // would close a retain cycle.
  Weak<MiraFileListViewController> weak(this);
  control->addTarget(mira::ui::ControlEventValueChanged, [weak](mira::ui::Control&) {
    if (auto self = weak.lock()) self->userRefresh();
  });
  tableViewController_->setRefreshControl(control);
}

// Goes through the virtual reloadFileList, so a subclass's own reload also serves the pull.
void MiraFileListViewController::userRefresh() { reloadFileList(); }
