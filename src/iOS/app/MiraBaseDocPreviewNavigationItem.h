// The three buttons of the preview of a file that is not a PDF: share, create a PDF from it and
// save it to the cloud store. This base only makes them; its subclass puts them into the bar.
#pragma once

#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"

class MiraBaseDocPreviewNavigationItem : public MiraBaseNavigationItem {
 public:
  static constexpr const char* kMakeFolio = "makeFolio:";
  static constexpr const char* kShare = "share:";
  static constexpr const char* kUpload = "upload:";

  explicit MiraBaseDocPreviewNavigationItem(mira::ui::ViewController* controller);

  MiraBaseUIBarButtonItem* makeFolioButton() const { return makeFolioButton_.get(); }
  MiraBaseUIBarButtonItem* shareButton() const { return shareButton_.get(); }
  MiraBaseUIBarButtonItem* saveToCloudButton() const { return saveToCloudButton_.get(); }

 protected:
  mira::platform::Ref<MiraBaseUIBarButtonItem> makeFolioButton_, shareButton_, saveToCloudButton_;
};
