/*
 * Runs a dialog with one text field and a Cancel/Done navigation item, and leaves the texts, the
 * test for enabling Done and the done action to its subclass. Text changes reach
 * updateDoneButtonState through a notification observer, while the keyboard's return key arrives
 * through the field's delegate and ends in the same done call as the button.
 */
#include "reader_ios_src/MiraSingleFieldRequestController.h"

#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/NavigationController.h"

using mira::platform::make;

MiraSingleFieldRequestController::MiraSingleFieldRequestController()
    : MiraBaseModalViewController("MiraSingleFieldRequestController") {
  textField_ = make<mira::ui::TextField>(mira::platform::Rect::make(20, 20, kSize.width - 40, 31));
  textField_->delegate = this;
  // Only this dialog's own field: changes of other fields are not its concern.
  mira::platform::Weak<MiraSingleFieldRequestController> weak(this);
  // The observer holds the dialog weakly, so the registration does not keep it alive.
  changeObserver_ = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      mira::ui::TextField::kTextDidChangeNotification, textField_.get(), [weak](const mira::platform::Notification&) {
        if (auto self = weak.lock()) self->updateDoneButtonState();
      });
}

MiraSingleFieldRequestController::~MiraSingleFieldRequestController() {
  if (changeObserver_) mira::platform::NotificationCenter::defaultCenter().removeObserver(changeObserver_.get());
  // The field may outlive the dialog if something else still holds it, and must not call back into
  // it.
  if (textField_) textField_->delegate = nullptr;
}

MiraCancelDoneNavigationItem* MiraSingleFieldRequestController::cancelDoneNavigationItem() {
  // Made on first use, not in the constructor: the item asks the subclass for its texts.
  if (!cancelDoneNavigationItem_) {
    cancelDoneNavigationItem_ = make<MiraCancelDoneNavigationItem>(this);
    navigationItemStack_ = make<MiraBaseNavigationItemStack>(this, cancelDoneNavigationItem_.get());
  }
  return cancelDoneNavigationItem_.get();
}

void MiraSingleFieldRequestController::presentWithCompletion(std::function<void()> completion) {
  presentInNavigationControllerWithSize(kSize, std::move(completion));
  // Asked for only after presentation, because a field outside a window cannot take focus;
  // viewDidLoad is what adds it to the view.
  textField_->becomeFirstResponder();
}

void MiraSingleFieldRequestController::updateDoneButtonState() {
  cancelDoneNavigationItem()->updateDoneButtonState(shouldEnableDoneButton());
}

void MiraSingleFieldRequestController::viewDidLoad() {
  MiraBaseModalViewController::viewDidLoad();
  cancelDoneNavigationItem();
  textField_->setAutoresizingMask(mira::ui::FlexibleWidth);
  view()->addSubview(textField_.get());
  updateDoneButtonState();
  textField_->setText(defaultFieldValue());
  textField_->setPlaceholder(placeholderString());
}

void MiraSingleFieldRequestController::viewWillAppear(bool animated) {
  MiraBaseModalViewController::viewWillAppear(animated);
  // Makes sure navigationItemStack_ exists before the next line uses it; both objects are created
  // together.
  cancelDoneNavigationItem();
  navigationItemStack_->willAppear();
}

void MiraSingleFieldRequestController::cancelButtonTapped(mira::ui::BarButtonItem*) {
  if (mira::ui::NavigationController* nav = navigationController()) nav->dismissViewControllerAnimated(true);
}

void MiraSingleFieldRequestController::doneButtonTapped(mira::ui::BarButtonItem* sender) { done(sender); }

bool MiraSingleFieldRequestController::shouldReturn(mira::ui::TextField& field) {
  // No value counts as disabled, so the return key submits only when the state is known and true.
  const std::optional<bool> enabled = doneButtonEnabled();
  if (!enabled || !*enabled) return false;
  done(&field);
  return true;
}
