/*
 * Brackets the base class's frame change with a flag, so offset writes made inside that call
 * return before reaching CollectionView.
 */
#include "BuildingBlocks/iOS/UIKit/QorNoScrollOnSetFrameCollectionView.h"

void QorNoScrollOnSetFrameCollectionView::setFrame(const mira::platform::Rect& frame) {
  settingFrame_ = true;
  CollectionView::setFrame(frame);
  settingFrame_ = false;
}

void QorNoScrollOnSetFrameCollectionView::setContentOffset(mira::platform::Point offset) {
  if (settingFrame_) return;
  CollectionView::setContentOffset(offset);
}
