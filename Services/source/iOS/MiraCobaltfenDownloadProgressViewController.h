// The page shown on the document stack while a cloud file downloads: the file's icon and name, the
// downloading text with its size, and a bar of the received share, or a turning indicator when the
// file's size is not known (0), under the document's toolbar with every command inactive. The
// services manager sets the share as the download reports it, and marks the page once it is being
// dismissed: a page being dismissed receives no open, and the back button of a page already marked
// is refused. When the page leaves the stack it cancels the download of its asset. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUINavigationController.h"
#include "Services/SVCobaltfenFileMetadata.h"
#include "platform/uikit/Controls.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ViewController.h"

class MiraCobaltfenDownloadProgressViewController : public mira::ui::ViewController,
                                                    public MiraBaseUINavigationControllerShouldPop {
 public:
  // What the library and the document screens give the page: the size text, the file's large icon
  // and the toolbar (the PDF document's while a PDF downloads, else the preview's). Missing members
  // give the size in bytes, no icon and an empty toolbar.
  struct Decorations {
    std::function<std::string(uint64_t bytes)> sizeText;
    std::function<mira::platform::Ref<mira::platform::Image>(const std::string& name)> icon;
    std::function<mira::platform::Ref<MiraBaseNavigationItem>(MiraCobaltfenDownloadProgressViewController& page,
                                                              bool isPDF)>
        navigationItem;
  };
  static void setDecorations(Decorations decorations);

  MiraCobaltfenDownloadProgressViewController(mira::platform::Ref<SVCobaltfenFileMetadata> metadata, std::string filePath);

  SVCobaltfenFileMetadata* metadata() const { return metadata_.get(); }
  const std::string& filePath() const { return filePath_; }
  // Whether the record names a PDF (its name, lower-cased, ends in the PDF extension).
  bool isPDF() const;
  // 0 to 1 (values outside are clamped); setting it moves the bar.
  float progress() const { return progress_; }
  void setProgress(float progress);
  // The bar takes the progress.
  void update();
  // Whether the page shows a turning indicator in place of the bar (a size of 0).
  bool isIndeterminate() const { return metadata_->size() == 0; }
  bool willDismiss() const { return willDismiss_; }
  void setWillDismiss(bool willDismiss) { willDismiss_ = willDismiss; }
  // The user's pop: marks the page as being dismissed; refused (NO) while it already is.
  bool shouldPop();
  bool shouldPopInNavigationController(MiraBaseUINavigationController&) override { return shouldPop(); }

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void willMoveToParentViewController(mira::ui::ViewController* parent) override;
  void didMoveToParentViewController(mira::ui::ViewController* parent) override;

  mira::ui::ImageView* imageView() const { return imageView_.get(); }
  // The downloading text with the file size.
  mira::ui::Label* label() const { return label_.get(); }
  mira::ui::ProgressView* progressView() const { return progressView_.get(); }
  mira::ui::ActivityIndicatorView* activityIndicator() const { return activityIndicator_.get(); }
  // The file name (hidden on a tablet, where the name is the page's title).
  mira::ui::Label* nameLabel() const { return nameLabel_.get(); }
  MiraBaseNavigationItemStack* navigationItemStack() const { return navigationItemStack_.get(); }

 private:
  mira::platform::Ref<SVCobaltfenFileMetadata> metadata_;
  std::string filePath_;
  float progress_ = 0;
  bool willDismiss_ = false;
  bool onStack_ = false;
  mira::platform::Ref<mira::ui::ImageView> imageView_;
  mira::platform::Ref<mira::ui::Label> label_;
  mira::platform::Ref<mira::ui::Label> nameLabel_;
  mira::platform::Ref<mira::ui::ProgressView> progressView_;
  mira::platform::Ref<mira::ui::ActivityIndicatorView> activityIndicator_;
  mira::platform::Ref<MiraBaseNavigationItemStack> navigationItemStack_;
};
