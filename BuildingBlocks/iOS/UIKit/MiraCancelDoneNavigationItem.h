// The navigation item of a modal editor: Cancel on the left, Done on the right. The controller
// answers MiraCancelDoneNavigationItemProtocol: the title, the hint and optionally the Done button's
// title and first state; taps go back to it.
#pragma once

#include <optional>
#include <string>

#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"

class MiraCancelDoneNavigationItemProtocol {
 public:
  virtual ~MiraCancelDoneNavigationItemProtocol() = default;
  virtual void cancelButtonTapped(mira::ui::BarButtonItem* sender) = 0;
  virtual void doneButtonTapped(mira::ui::BarButtonItem* sender) = 0;
  virtual std::string navigationItemTitle() = 0;
  virtual std::string navigationItemAccessibilityHint() = 0;
  // Optional: nullopt when the controller does not choose (the localized "Done", enabled).
  virtual std::optional<std::string> doneButtonTitle() { return std::nullopt; }
  virtual std::optional<bool> doneButtonEnabled() { return std::nullopt; }
};

class MiraCancelDoneNavigationItem : public MiraBaseNavigationItem {
 public:
  static constexpr const char* kCancelAction = "cancel:";
  static constexpr const char* kDoneAction = "done:";

  // A controller that does not adopt the protocol is a consistency stop.
  explicit MiraCancelDoneNavigationItem(mira::ui::ViewController* controller);

  // The controller; checked against the protocol on every call.
  MiraCancelDoneNavigationItemProtocol* targetViewController() const;
  void cancel(mira::ui::BarButtonItem* sender);
  void done(mira::ui::BarButtonItem* sender);
  bool canPerformAction(const std::string& action) override;
  void performBarButtonAction(const std::string& action, mira::ui::BarButtonItem& sender) override;
  void updateDoneButtonState(bool enabled);

  MiraBaseUIBarButtonItem* doneButton() const { return doneButton_.get(); }

 private:
  mira::platform::Ref<MiraBaseUIBarButtonItem> doneButton_;
};
