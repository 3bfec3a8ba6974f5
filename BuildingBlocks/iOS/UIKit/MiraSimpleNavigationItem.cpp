/*
 * Builds a navigation item from the answers of its controller and sends taps on Cancel back to it.
 * Title, hint, back button and toggle are read once in the constructor, so later changes in the
 * controller do not reach them. Whether Cancel is offered is asked anew each time canPerformAction
 * runs.
 */
#include "BuildingBlocks/iOS/UIKit/MiraSimpleNavigationItem.h"

#include "platform/foundation/ConsistencyFailure.h"
#include "strings/LocalizedString.h"

namespace {
// A null controller gives null quietly, and the callers test for that; a controller of the wrong
// type is the consistency stop.
MiraSimpleNavigationItemProtocol* Adopter(mira::ui::ViewController* controller) {
  if (!controller) return nullptr;
  auto* adopter = dynamic_cast<MiraSimpleNavigationItemProtocol*>(controller);
  if (!adopter) MIRA_CONSISTENCY_FAILURE();
  return adopter;
}
}  // namespace

MiraSimpleNavigationItem::MiraSimpleNavigationItem(mira::ui::ViewController* controller)
    : MiraBaseNavigationItem(controller) {
  MiraSimpleNavigationItemProtocol* c = Adopter(controller);
  const std::string cancelText = talvoreader::QorGetLocalizedString("IDS_CANCEL_STR");
  cancelButton_ = MiraBaseUIBarButtonItem::initWithTitle(cancelText, UIBarButtonItemStyle::Plain, this, kCancelAction,
                                                         cancelText);
  setRightBarButtonItems({cancelButton_}, {}, std::nullopt, MiraToolbarItemsAlignmentDistributed,
                         c && c->showsFileBrowserToggleButton());
  if (c) {
    title = c->navigationItemTitle();
    accessibilityHint = c->navigationItemAccessibilityHint();
    hidesBackButton = !c->showsBackButton();
  }
}

MiraSimpleNavigationItemProtocol* MiraSimpleNavigationItem::targetViewController() const {
  return Adopter(controller());
}

void MiraSimpleNavigationItem::cancel(mira::ui::BarButtonItem* /*sender*/) {
  if (auto* c = targetViewController()) c->cancelButtonTapped();
}

bool MiraSimpleNavigationItem::canPerformAction(const std::string& action) {
  if (action == kCancelAction) {
    MiraSimpleNavigationItemProtocol* c = targetViewController();
    return c && c->showsCancelButton();
  }
  return MiraBaseNavigationItem::canPerformAction(action);
}

void MiraSimpleNavigationItem::performBarButtonAction(const std::string& action, mira::ui::BarButtonItem& sender) {
  // Handled here and not passed on; other actions go to the base class, matching the split in
  // canPerformAction.
  if (action == kCancelAction) return cancel(&sender);
  MiraBaseNavigationItem::performBarButtonAction(action, sender);
}
