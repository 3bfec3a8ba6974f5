/*
 * Builds the Done and Cancel buttons from what the controller answers through the protocol, then
 * routes their taps back to that controller. A tap arrives as an action string in
 * performBarButtonAction, goes to cancel or done, and reaches the controller through
 * targetViewController, which repeats the protocol check. The Done button is kept as a member so
 * that its enabled state can change later.
 */
#include "BuildingBlocks/iOS/UIKit/MiraCancelDoneNavigationItem.h"

#include "platform/foundation/ConsistencyFailure.h"
#include "platform/uikit/NavigationController.h"
#include "strings/LocalizedString.h"

namespace {
// A null controller comes back as null without a stop, which is why callers test the result; only
// an existing controller that lacks the protocol triggers the failure.
MiraCancelDoneNavigationItemProtocol* Adopter(mira::ui::ViewController* controller) {
  if (!controller) return nullptr;
  auto* adopter = dynamic_cast<MiraCancelDoneNavigationItemProtocol*>(controller);
  if (!adopter) MIRA_CONSISTENCY_FAILURE();
  return adopter;
}
}  // namespace

MiraCancelDoneNavigationItem::MiraCancelDoneNavigationItem(mira::ui::ViewController* controller)
    : MiraBaseNavigationItem(controller) {
  MiraCancelDoneNavigationItemProtocol* c = Adopter(controller);
  if (c) {
    title = c->navigationItemTitle();
    accessibilityHint = c->navigationItemAccessibilityHint();
  }
  // No controller and a controller that leaves the choice open both give nullopt and end in the
  // localized text. An empty string counts as a choice and is kept.
  std::optional<std::string> doneTitle = c ? c->doneButtonTitle() : std::nullopt;
  std::optional<std::string> doneLabel = c ? c->doneButtonTitle() : std::nullopt;
  const std::string doneText = talvoreader::QorGetLocalizedString("IDS_DONE_STR");
  doneButton_ = MiraBaseUIBarButtonItem::initWithTitle(doneTitle.value_or(doneText), UIBarButtonItemStyle::Plain, this,
                                                       kDoneAction, doneLabel.value_or(doneText));
  doneButton_->enabled = (c ? c->doneButtonEnabled() : std::nullopt).value_or(true);
  auto cancelButton = MiraBaseUIBarButtonItem::initWithBarButtonSystemItem(
      mira::ui::BarButtonSystemItem::Cancel, this, kCancelAction, talvoreader::QorGetLocalizedString("IDS_CANCEL_STR"));
  setRightBarButtonItems({doneButton_}, {cancelButton}, std::nullopt, MiraToolbarItemsAlignmentDistributed, false);
}

MiraCancelDoneNavigationItemProtocol* MiraCancelDoneNavigationItem::targetViewController() const {
  return Adopter(controller());
}

void MiraCancelDoneNavigationItem::cancel(mira::ui::BarButtonItem* sender) {
  if (auto* c = targetViewController()) c->cancelButtonTapped(sender);
}

void MiraCancelDoneNavigationItem::done(mira::ui::BarButtonItem* sender) {
  if (auto* c = targetViewController()) c->doneButtonTapped(sender);
}

// The two own actions are accepted without asking the controller; any other action is left to the
// base class.
bool MiraCancelDoneNavigationItem::canPerformAction(const std::string& action) {
  if (action == kCancelAction || action == kDoneAction) return true;
  return MiraBaseNavigationItem::canPerformAction(action);
}

void MiraCancelDoneNavigationItem::performBarButtonAction(const std::string& action, mira::ui::BarButtonItem& sender) {
  if (action == kCancelAction) return cancel(&sender);
  if (action == kDoneAction) return done(&sender);
  MiraBaseNavigationItem::performBarButtonAction(action, sender);
}

void MiraCancelDoneNavigationItem::updateDoneButtonState(bool enabled) {
  // The flag is set first, so a button that has no view yet still carries the right state once it
  // is drawn.
  doneButton_->enabled = enabled;
  // The bar redraws the button in its new state.
  if (mira::ui::View* view = doneButton_->viewElement()) {
    if (auto* nav = controller() ? controller()->navigationController() : nullptr) {
      mira::ui::NavigationBar* bar = nav->navigationBar();
      // The bar gets its own items back, so what it shows stays the same; without a navigation
      // controller the button's view is marked for display instead.
      bar->setItems(bar->items());
    } else {
      view->setNeedsDisplay();
    }
  }
}
