#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"

#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorApp.h"

using mira::platform::Ref;
using mira::ui::AlertTextField;
using mira::ui::AlertViewStyle;

void QorAlertView::showAlertWithTitle(const std::string& title, const std::string& message) {
  initWithTitle(title, message)->show();
}

Ref<QorAlertView> QorAlertView::initWithTitle(const std::string& title, const std::string& message, Block completion) {
  auto alert = Ref<QorAlertView>::adopt(new QorAlertView);
  alert->retainedSelf_ = alert;
  alert->completion_ = std::move(completion);
  alert->alertView_ = mira::platform::make<mira::ui::AlertView>(title, message, nullptr, std::string(),
                                                                std::vector<std::string>{});
  alert->alertView_->delegate = alert.get();
  QorAlertView* raw = alert.get();
  mira::platform::NotificationCenter::defaultCenter().addObserver(
      raw, UIApplicationConstants::notificationForceDismissModals(), nullptr,
      [raw](const mira::platform::Notification&) { raw->forceDismiss(); });
  return alert;
}

QorAlertView::~QorAlertView() {
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this);
  if (alertView_) {
    alertView_->delegate = nullptr;
    for (size_t i = 0; AlertTextField* f = alertView_->textFieldAtIndex(i); ++i) f->delegate = nullptr;
  }
}

void QorAlertView::addCancelButtonWithTitle(const std::string& title, Block action) {
  if (hasCancelButton_) MIRA_CONSISTENCY_FAILURE();
  hasCancelButton_ = true;
  const int index = alertView_->addButtonWithTitle(title);
  alertView_->setCancelButtonIndex(index);
  if (action) buttons_[index] = std::move(action);
}

void QorAlertView::addButtonWithTitle(const std::string& title, Block action) {
  const int index = alertView_->addButtonWithTitle(title);
  if (action) buttons_[index] = std::move(action);
  if (!hasOtherButton_) {
    firstOtherButtonIndex_ = index;
    hasOtherButton_ = true;
  }
}

void QorAlertView::addButtonWithTitle(const std::string& title, Block action, Enabler enabler) {
  if (hasOtherButton_) MIRA_CONSISTENCY_FAILURE();
  addButtonWithTitle(title, std::move(action));
  firstOtherButtonEnabler_ = std::move(enabler);
}

void QorAlertView::setAlertViewStyle(int32_t style) {
  if (style < kStyleDefault || style > kStyleLoginAndPasswordInput) style = kStyleDefault;
  alertView_->setAlertViewStyle(static_cast<AlertViewStyle>(style));
}

void QorAlertView::prepareTextFields() {
  switch (alertView_->alertViewStyle()) {
    case AlertViewStyle::SecureTextInput:
    case AlertViewStyle::PlainTextInput:
      if (AlertTextField* f = alertView_->textFieldAtIndex(0)) {
        f->delegate = this;
        f->returnKeyType = mira::ui::ReturnKeyType::Go;
        f->clearButtonMode = mira::ui::TextFieldViewMode::WhileEditing;
      }
      break;
    case AlertViewStyle::LoginAndPasswordInput:
      if (AlertTextField* f = alertView_->textFieldAtIndex(0)) {
        f->delegate = this;
        f->returnKeyType = mira::ui::ReturnKeyType::Next;
      }
      if (AlertTextField* f = alertView_->textFieldAtIndex(1)) {
        f->delegate = this;
        f->returnKeyType = mira::ui::ReturnKeyType::Go;
      }
      break;
    case AlertViewStyle::Default: break;
  }
}

void QorAlertView::show() {
  // Only an alert without any button gets the OK button: one whose buttons all lack actions already
  // has its way out (and may have its cancel button).
  if (alertView_->numberOfButtons() == 0) {
    const std::string ok =
        talvoreader::QorApp::GetIfRegistered() ? talvoreader::PVGetLocalizedString("IDS_OK_STR") : "OK";
    addCancelButtonWithTitle(ok, nullptr);
  }
  prepareTextFields();
  UIApplication_QorUtils::forceDismissPopovers();
  MiraPreventExternalOpen::beginFor(this);
  alertView_->show();
}

void QorAlertView::forceDismiss() {
  if (!dismissOnForceDismissUIElement) return;
  alertView_->dismissWithClickedButtonIndex(okCancelButtonsReversed ? firstOtherButtonIndex_ : cancelButtonIndex(),
                                            false);
}

void QorAlertView::didDismissWithButtonIndex(mira::ui::AlertView& alert, int index) {
  Ref<QorAlertView> keep(this);
  if (auto it = buttons_.find(index); it != buttons_.end()) {
    const Block action = it->second;
    action(this);
  }
  if (completion_) {
    const Block completion = completion_;
    completion(this);
  }
  MiraPreventExternalOpen::endFor(this);
  alert.delegate = nullptr;
  retainedSelf_ = nullptr;
}

bool QorAlertView::alertViewShouldEnableFirstOtherButton(mira::ui::AlertView&) {
  return firstOtherButtonEnabler_ ? firstOtherButtonEnabler_(this) : true;
}

bool QorAlertView::textFieldShouldReturn(AlertTextField& field) {
  Ref<QorAlertView> keep(this);
  switch (alertView_->alertViewStyle()) {
    case AlertViewStyle::SecureTextInput:
    case AlertViewStyle::PlainTextInput:
      if (&field == alertView_->textFieldAtIndex(0)) alertView_->dismissWithClickedButtonIndex(firstOtherButtonIndex_, true);
      break;
    case AlertViewStyle::LoginAndPasswordInput:
      if (&field == alertView_->textFieldAtIndex(0)) {
        if (AlertTextField* next = alertView_->textFieldAtIndex(1)) next->becomeFirstResponder();
      } else if (&field == alertView_->textFieldAtIndex(1)) {
        alertView_->dismissWithClickedButtonIndex(firstOtherButtonIndex_, true);
      }
      break;
    case AlertViewStyle::Default: MIRA_CONSISTENCY_FAILURE();
  }
  return false;
}
