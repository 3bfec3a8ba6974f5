#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"

#include "platform/foundation/ConsistencyFailure.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorApp.h"

mira::platform::Ref<QorAlertView> QorAlertView::initWithTitle(const std::string& title, const std::string& message,
                                                              Block completion) {
  auto alert = mira::platform::Ref<QorAlertView>::adopt(new QorAlertView);
  alert->retainedSelf_ = alert;
  alert->completion_ = std::move(completion);
  alert->title_ = title;
  alert->message_ = message;
  return alert;
}

void QorAlertView::showAlertWithTitle(const std::string& title, const std::string& message) {
  initWithTitle(title, message)->show();
}

void QorAlertView::addCancelButtonWithTitle(const std::string& title, Block action) {
  if (hasCancelButton_) MIRA_CONSISTENCY_FAILURE();
  hasCancelButton_ = true;
  cancelTitle_ = title;
  cancelAction_ = std::move(action);
}

void QorAlertView::addButtonWithTitle(const std::string& title, Block action) {
  others_.emplace_back(title, std::move(action));
}

void QorAlertView::show() {
  if (!hasCancelButton_ && others_.empty()) {
    const std::string ok =
        talvoreader::QorApp::GetIfRegistered() ? talvoreader::PVGetLocalizedString("IDS_OK_STR") : "OK";
    addCancelButtonWithTitle(ok, nullptr);
  }
  std::vector<std::string> titles;
  for (const auto& other : others_) titles.push_back(other.first);
  alertView_ = mira::platform::make<mira::ui::AlertView>(title_, message_, this, cancelTitle_, titles);
  if (hasCancelButton_ && cancelAction_) buttons_[alertView_->cancelButtonIndex()] = cancelAction_;
  const int first = alertView_->firstOtherButtonIndex();
  for (size_t i = 0; i < others_.size(); ++i)
    if (others_[i].second) buttons_[first + static_cast<int>(i)] = others_[i].second;
  alertView_->show();
}

void QorAlertView::didDismissWithButtonIndex(mira::ui::AlertView&, int index) {
  mira::platform::Ref<QorAlertView> keep = std::move(retainedSelf_);
  alertView_->delegate = nullptr;
  if (auto it = buttons_.find(index); it != buttons_.end()) it->second(this);
  if (completion_) completion_(this);
}
