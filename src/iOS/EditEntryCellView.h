// The table cell of every file list that slides a row of up to four action icons in from its right
// edge when the user swipes left (the swipe-edit row). The row follows the finger, opens or closes
// when the finger lifts, closes on a touch outside the cell (an overlay passes touches on the cell
// through), on the file lists' exit-edit-mode notification and, without the slide, on a turn of the
// device. Opening and closing are announced with the two notifications below (object: the cell).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/TableViewCell.h"

class PVDismissingOverlayView;
namespace mira::ui {
class PanGestureRecognizer;
}

#define EDITENTRYCELLVIEWCONSTANTS_CONSTANTS(X)     \
  X(notification, notificationFileEntryCellSelectedForEdit)   \
  X(notification, notificationFileEntryCellUnselectedForEdit) \
  X(float, fileEditIconSize, 44)                    \
  X(float, fileEditIconOriginY, 12)                 \
  X(float, fileEditIconPadding, 4)                  \
  X(unsigned, fileEditMaxIcons, 4)                  \
  X(double, fileEditViewAnimationDuration, 0.25)

BB_DECLARE_CONSTANTS(EditEntryCellViewConstants, EDITENTRYCELLVIEWCONSTANTS_CONSTANTS);

class EditEntryCellView : public mira::ui::TableViewCell, public mira::ui::GestureRecognizerDelegate {
 public:
  explicit EditEntryCellView(std::string reuseIdentifier = {});
  ~EditEntryCellView() override;

  // Asked before a swipe may start; without it the cell never swipes.
  std::function<bool(EditEntryCellView*)> shouldAllowSwipeEditBlock;

  // Appends an icon button (accessibility label: the title) that runs `action` while `target` lives;
  // ignored once the row holds fileEditMaxIcons buttons.
  void addAction(std::function<void()> action, mira::platform::Object* target, mira::platform::Ref<mira::platform::Image> icon,
                 const std::string& title);
  void removeEditingView();

  void showEditingViewWithAnimation(bool animated);
  void hideEditingView(bool animated) { cancelEditingWithAnimation(animated); }
  void cancelEditingWithAnimation(bool animated);
  void exitEditMode() { cancelEditingWithAnimation(true); }
  void pullEditingViewBy(double distance);
  void hideEditView();
  void handlePan(mira::ui::PanGestureRecognizer* recognizer);
  bool gestureRecognizerShouldBegin(mira::ui::GestureRecognizer* recognizer) override;
  void didChangeOrientation();

  mira::ui::View* editingView() const { return editingView_.get(); }
  PVDismissingOverlayView* overlay() const { return overlay_.get(); }
  bool editViewShown() const { return editViewShown_; }
  float lastXPosition = 0;
  float animationDuration = 0;

  void layoutSubviews() override;

 protected:
  // x: the row's left edge in cell coordinates.
  virtual void editViewWillShowAt(double) {}
  virtual void editViewWillHide() {}

 private:
  void stopObservingExitEditMode();
  // Runs after an animation while the cell lives.
  std::function<void(bool)> whileAlive(std::function<void(EditEntryCellView&)> fn);

  mira::platform::Ref<mira::ui::View> editingView_;
  mira::platform::Ref<mira::ui::PanGestureRecognizer> pan_;
  mira::platform::Ref<PVDismissingOverlayView> overlay_;
  bool editViewShown_ = false;
  bool observingOrientation_ = false;
  bool observingExitEditMode_ = false;
};
