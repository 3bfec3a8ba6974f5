// The alert wrapper: a title, a message, buttons with optional actions and a completion run after
// every dismissal. It holds itself from creation until its dismissal has been handled, so callers
// need not keep it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/uikit/AlertView.h"

class QorAlertView : public mira::platform::Object, public mira::ui::AlertViewDelegate {
 public:
  using Block = std::function<void(QorAlertView*)>;

  static mira::platform::Ref<QorAlertView> initWithTitle(const std::string& title, const std::string& message,
                                                         Block completion = nullptr);
  static void showAlertWithTitle(const std::string& title, const std::string& message);

  void addCancelButtonWithTitle(const std::string& title, Block action);
  void addButtonWithTitle(const std::string& title, Block action);
  // With no button added, a single cancel button with the viewer's OK text.
  void show();
  bool isVisible() const { return alertView_ && alertView_->isVisible(); }
  // Made by show; null before.
  mira::ui::AlertView* alertView() const { return alertView_.get(); }

  void didDismissWithButtonIndex(mira::ui::AlertView& alert, int index) override;

 private:
  QorAlertView() = default;
  std::string title_;
  std::string message_;
  mira::platform::Ref<mira::ui::AlertView> alertView_;
  std::string cancelTitle_;
  Block cancelAction_;
  std::vector<std::pair<std::string, Block>> others_;
  std::map<int, Block> buttons_;  // by the alert's button index, once shown
  Block completion_;
  bool hasCancelButton_ = false;
  mira::platform::Ref<QorAlertView> retainedSelf_;
};
