// The navigation item of a simple screen: an optional Cancel button on the right, an optional back
// button and, on phones, an optional left-pane toggle. The controller answers
// MiraSimpleNavigationItemProtocol once, when the item is built.
#pragma once

#include <string>

#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"

class MiraSimpleNavigationItemProtocol {
 public:
  virtual ~MiraSimpleNavigationItemProtocol() = default;
  virtual void cancelButtonTapped() = 0;
  virtual std::string navigationItemTitle() = 0;
  virtual std::string navigationItemAccessibilityHint() = 0;
  virtual bool showsCancelButton() = 0;
  virtual bool showsBackButton() = 0;
  virtual bool showsFileBrowserToggleButton() = 0;
};

class MiraSimpleNavigationItem : public MiraBaseNavigationItem {
 public:
  static constexpr const char* kCancelAction = "cancel:";

  // A controller that does not adopt the protocol is a consistency stop.
  explicit MiraSimpleNavigationItem(mira::ui::ViewController* controller);

  // The controller; checked against the protocol on every call.
  MiraSimpleNavigationItemProtocol* targetViewController() const;
  void cancel(mira::ui::BarButtonItem* sender);
  // Cancel is offered when the controller shows it.
  bool canPerformAction(const std::string& action) override;
  void performBarButtonAction(const std::string& action, mira::ui::BarButtonItem& sender) override;

  MiraBaseUIBarButtonItem* cancelButton() const { return cancelButton_.get(); }

 private:
  mira::platform::Ref<MiraBaseUIBarButtonItem> cancelButton_;
};
