// The page shown on the document stack while a cloud file downloads: the file's name and a bar of
// the received share, or a turning indicator when the file's size is not known (0). The services
// manager sets the share as the download reports it, and marks the page once it is being dismissed:
// a page being dismissed receives no open. When the page leaves the stack it cancels the download
// of its asset. Main thread only.
#pragma once

#include <string>

#include "Services/SVCobaltfenFileMetadata.h"
#include "platform/uikit/Controls.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ViewController.h"

class MiraCobaltfenDownloadProgressViewController : public mira::ui::ViewController {
 public:
  MiraCobaltfenDownloadProgressViewController(mira::platform::Ref<SVCobaltfenFileMetadata> metadata, std::string filePath);

  SVCobaltfenFileMetadata* metadata() const { return metadata_.get(); }
  const std::string& filePath() const { return filePath_; }
  // 0 to 1 (values outside are clamped); setting it moves the bar.
  float progress() const { return progress_; }
  void setProgress(float progress);
  // Whether the page shows a turning indicator in place of the bar (a size of 0).
  bool isIndeterminate() const { return metadata_->size() == 0; }
  bool willDismiss() const { return willDismiss_; }
  void setWillDismiss(bool willDismiss) { willDismiss_ = willDismiss; }
  // The user's pop: marks the page as being dismissed; refused (NO) while it already is.
  bool shouldPop();

  void loadView() override;
  void willMoveToParentViewController(mira::ui::ViewController* parent) override;
  void didMoveToParentViewController(mira::ui::ViewController* parent) override;

  mira::ui::ProgressView* progressView() const { return progressView_.get(); }
  mira::ui::ActivityIndicatorView* activityIndicator() const { return activityIndicator_.get(); }
  mira::ui::Label* nameLabel() const { return nameLabel_.get(); }

 private:
  mira::platform::Ref<SVCobaltfenFileMetadata> metadata_;
  std::string filePath_;
  float progress_ = 0;
  bool willDismiss_ = false;
  bool onStack_ = false;
  mira::platform::Ref<mira::ui::Label> nameLabel_;
  mira::platform::Ref<mira::ui::ProgressView> progressView_;
  mira::platform::Ref<mira::ui::ActivityIndicatorView> activityIndicator_;
};
