/*
 * Turns the stored texts and actions into a toolkit alert, adding a button only where its title is
 * non-empty.
 */
#include "forms/QorFormsAlert.h"

#include <memory>

#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"

void QorFormsAlert::show() const {
  mira::platform::Ref<QorAlertView> alert = QorAlertView::initWithTitle(title_, message_);
  if (!cancelTitle_.empty()) {
    // The button holds its own copy of the action, which therefore outlives this record.
    auto held = std::make_shared<std::function<void()>>(cancelAction_);
    alert->addCancelButtonWithTitle(cancelTitle_, [held](QorAlertView*) {
      if (*held) (*held)();
    });
  }
  if (!otherTitle_.empty()) {
    auto held = std::make_shared<std::function<void()>>(otherAction_);
    alert->addButtonWithTitle(otherTitle_, [held](QorAlertView*) {
      if (*held) (*held)();
    });
  }
  alert->show();
}
