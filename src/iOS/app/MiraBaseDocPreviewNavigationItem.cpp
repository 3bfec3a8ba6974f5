/*
 * Builds the preview's bar buttons, each of which sends its action string back to this item when
 * tapped.
 */
#include "app/MiraBaseDocPreviewNavigationItem.h"

#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "strings/LocalizedString.h"

MiraBaseDocPreviewNavigationItem::MiraBaseDocPreviewNavigationItem(mira::ui::ViewController* controller)
    : MiraBaseNavigationItem(controller) {
  // The image and label are looked up during construction, so a button keeps the label text it was
  // made with; the action string is what later identifies the tap.
  const auto button = [this](const char* image, const char* action, const char* label) {
    return MiraBaseUIBarButtonItem::initWithImage(UIImage_BuildingBlocks::imageNamed(image), nullptr,
                                                  UIBarButtonItemStyle::Plain, this, action,
                                                  talvoreader::QorGetLocalizedString(label));
  };
  makeFolioButton_ = button("d_makefolio", kMakeFolio, "IDS_MAKE_FOLIO_ACCESSIBILITY_LABEL");
  shareButton_ = button("md_share", kShare, "IDS_SHARE_ACCESSIBILITY_LABEL");
  saveToCloudButton_ = button("d_savetoskelder", kUpload, "IDS_CLOUD_UPLOAD_COMMAND");
}
