// A collection view whose content does not jump when it is resized: content-offset changes that
// arrive while its frame is being set are dropped.
#pragma once

#include "platform/uikit/CollectionView.h"

class QorNoScrollOnSetFrameCollectionView : public mira::ui::CollectionView {
 public:
  using CollectionView::CollectionView;
  bool settingFrame() const { return settingFrame_; }
  void setFrame(const mira::platform::Rect& frame) override;
  void setContentOffset(mira::platform::Point offset) override;

 private:
  bool settingFrame_ = false;
};
