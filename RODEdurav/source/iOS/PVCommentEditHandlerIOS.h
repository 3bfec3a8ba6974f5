// The platform half of the comment edit handler: the edit menu of the selected comment and the
// selection box around it, a platform view of the document view while it is shown.
#pragma once

#include <cstdint>
#include <memory>

#include "RODEdurav/source/PVCommentEditHandler.h"
#include "RODEdurav/source/iOS/PVCommentUIServices.h"

namespace talvoreader {

class PVCommentEditHandlerIOS : public PVCommentEditHandler {
 public:
  // Limits of a selection box: its area in square points, and its pixels at 8 bytes each against
  // the device's free memory.
  static constexpr double kMaxSelectionPoints = 1000000;
  static constexpr double kSelectionBytesPerPixel = 8;

  // The comment manager owns the result: nothing selected, no menu, no box.
  static PVCommentEditHandlerIOS* create(PVCommentManager* manager) { return new PVCommentEditHandlerIOS(manager); }
  explicit PVCommentEditHandlerIOS(PVCommentManager* manager) : PVCommentEditHandler(manager) {}
  // Dismisses the menu; the box is detached and the comment shown again.
  ~PVCommentEditHandlerIOS() override;

  bool showEditMenu(QorPoint touchPoint, uint32_t operations) override;
  void hideEditUI() override;
  bool hasMoved(QorRect& rect) override;
  QorRect getSelectionRect() override;
  void moveResizeBegan(QorPoint point) override;
  void moveResize(QorPoint point) override;
  void moveResizeEnded() override;

  // Makes the box for the selected comment; false when its box would be too large (no menu then).
  bool createSelectionView();
  // Whether a box of this galley rectangle may be made on a screen of `scale` with `freeMiB` free.
  static bool selectionFits(const QorRect& galleyRect, double scale, double freeMiB);

  PVCommentEditContextMenu* editMenu() const { return menu_.get(); }
  PVGenericSelectionView* selectionView() const { return selection_.get(); }
  // Detaches the box from the document view and lets it go (the menu's delete does so first).
  void releaseSelectionView();

 private:

  std::shared_ptr<PVCommentEditContextMenu> menu_;
  std::shared_ptr<PVGenericSelectionView> selection_;
};

}  // namespace talvoreader
