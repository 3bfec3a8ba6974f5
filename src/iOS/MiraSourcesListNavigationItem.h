// The sources pane's navigation item: the product header image as the title on an opaque grey bar,
// and no buttons.
#pragma once

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"
#include "platform/uikit/Label.h"

#define MIRASOURCESLISTNAVIGATIONITEM_CONSTANTS(X) X(color, barTintColor, 0.886, 0.886, 0.886, 1.0)
BB_DECLARE_CONSTANTS(MiraSourcesListNavigationItemConstants, MIRASOURCESLISTNAVIGATIONITEM_CONSTANTS);

class MiraSourcesListNavigationItem : public MiraBaseNavigationItem {
 public:
  // initWithTargetViewController: (the pane).
  explicit MiraSourcesListNavigationItem(mira::ui::ViewController* pane);

  bool canPerformAction(const std::string&) override { return true; }
  void willAppear() override;
  // Makes the title view: the header image at the screen's scale.
  void setupProductIcon();
  mira::ui::ImageView* productIcon() const { return productIcon_.get(); }

 private:
  // Tints the pane's navigation bar and makes it opaque.
  void styleNavigationBar();
  mira::platform::Ref<mira::ui::ImageView> productIcon_;
};
