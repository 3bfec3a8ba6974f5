/*
 * Offers the share and services buttons for a portfolio browser and keeps the browser's title in
 * step with the file's name. The constructor gives each button an action string; canPerformAction
 * decides by it whether the action is available and performBarButtonAction routes it to share or
 * services. Both present their menu at the button and keep the result in a member. A notification
 * from the loader reaches fileNameChanged through a weak reference.
 */
#include "app/MiraPortfolioNavigationItem.h"

#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "reader_ios_src/MiraServicesMenu.h"
#include "app/MiraDocLoaderManagerReader.h"
#include "reader_ios_src/MiraDocLoaderControllerBase.h"
#include "app/MiraPortfolioViewController.h"
#include "app/MiraShareMenu.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "strings/LocalizedString.h"

using mira::platform::Ref;

namespace {

mira::ui::View* ButtonView(MiraBaseUIBarButtonItem* button) { return button ? button->viewElement() : nullptr; }

// The bottom centre of the button, in the button's view.
mira::platform::Point BottomCentre(mira::ui::View* view) {
  // With no view for the button the menu is placed at the origin. For a button 44 by 30 the point
  // is {22, 30}.
  if (!view) return {0, 0};
  const mira::platform::Rect b = view->bounds();
  return {b.size.width / 2, b.size.height};
}

}  // namespace

MiraPortfolioNavigationItem::MiraPortfolioNavigationItem(MiraPortfolioViewController* controller)
    : MiraBaseNavigationItem(controller) {
  // The action string is what performBarButtonAction later compares, so it has to be one of this
  // class's constants or one the base class knows.
  const auto button = [this](const char* image, const char* action, const char* label) {
    return MiraBaseUIBarButtonItem::initWithImage(UIImage_BuildingBlocks::imageNamed(image), nullptr,
                                                  UIBarButtonItemStyle::Plain, this, action,
                                                  talvoreader::QorGetLocalizedString(label));
  };
  shareButton_ = button("md_share", kShare, "IDS_SHARE_ACCESSIBILITY_LABEL");
  servicesButton_ = button("md_skelderservices", kServices, "IDS_SERVICES_ACCESSIBILITY_LABEL");
  setRightBarButtonItems({shareButton_, servicesButton_}, {}, BarItems{}, MiraToolbarItemsAlignmentDistributed, false);
  mira::platform::Weak<MiraPortfolioNavigationItem> weak(this);
  mira::platform::NotificationCenter::defaultCenter().addObserver(
      this, MiraDocLoaderControllerReaderNotifications::notificationCobaltfenFileSwapped(), nullptr,
      [weak](const mira::platform::Notification& n) {
        if (auto self = weak.lock()) self->fileNameChanged(n.userInfo);
      });
}

MiraPortfolioNavigationItem::~MiraPortfolioNavigationItem() {
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// No controller is an ordinary case and gives null, which callers must check; a controller of
// another class stops the program's consistency check.
MiraPortfolioViewController* MiraPortfolioNavigationItem::portfolioViewController() const {
  mira::ui::ViewController* c = controller();
  if (!c) return nullptr;
  auto* browser = dynamic_cast<MiraPortfolioViewController*>(c);
  if (!browser) MIRA_CONSISTENCY_FAILURE();
  return browser;
}

// The member is held as a plain Object, and the cast holds because share() alone assigns it, with
// a MiraShareMenu.
MiraShareMenu* MiraPortfolioNavigationItem::shareMenu() const { return static_cast<MiraShareMenu*>(shareMenu_.get()); }

bool MiraPortfolioNavigationItem::canPerformAction(const std::string& action) {
  if (action == kShare || action == kServices) {
    MiraPortfolioViewController* browser = portfolioViewController();
    if (!browser || browser->showingAttachments()) return false;
    // Sharing needs only a browser outside attachments mode; services also needs at least one
    // service that can act on the document.
    return action == kShare || MiraServicesMenu::canPerformAnyActionOnDocController(browser);
  }
  return MiraBaseNavigationItem::canPerformAction(action);
}

void MiraPortfolioNavigationItem::performBarButtonAction(const std::string& action, mira::ui::BarButtonItem& sender) {
  if (action == kShare) return share(&sender);
  if (action == kServices) return services(&sender);
  MiraBaseNavigationItem::performBarButtonAction(action, sender);
}

void MiraPortfolioNavigationItem::share(mira::platform::Object*) {
  mira::ui::View* view = ButtonView(shareButton_.get());
  MiraPortfolioViewController* browser = portfolioViewController();
  // Keeping the menu in the member lets shareMenu() return it; presenting again replaces the
  // earlier one.
  shareMenu_ = MiraShareMenu::presentAt(BottomCentre(view), view, talvoreader::MiraWeakDocController(browser));
}

void MiraPortfolioNavigationItem::services(mira::platform::Object*) {
  mira::ui::View* view = ButtonView(servicesButton_.get());
  servicesMenu_ = MiraServicesMenu::presentAt(BottomCentre(view), view,
                                              talvoreader::MiraWeakDocController(portfolioViewController()));
}

void MiraPortfolioNavigationItem::fileNameChanged(const mira::platform::Value& newName) {
  const std::string* name = newName.asString();
  if (!name) MIRA_CONSISTENCY_FAILURE();
  // Both titles change together: the item's own and, if there is still a browser, the one on its
  // screen.
  title = *name;
  if (MiraPortfolioViewController* browser = portfolioViewController()) browser->setTitle(*name);
}
