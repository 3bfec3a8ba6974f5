/*
 * Slides the action row over a table cell and back, and keeps the subclass's content, the overlay
 * and the notifications in step with it. addAction builds the row, its pan recognizer and the
 * orientation observer on first use; a pan then passes gestureRecognizerShouldBegin to handlePan,
 * which drags the row with pullEditingViewBy and ends in showEditingViewWithAnimation or
 * cancelEditingWithAnimation. These share editViewShown_: it changes before an animation starts
 * and the completions read it again, so a late completion does not undo a newer open or close.
 * Animation completions and the overlay's callback hold the cell weakly.
 */
#include "reader_ios_src/EditEntryCellView.h"

#include <cmath>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/PVDismissingOverlayView.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/Control.h"
#include "platform/uikit/GestureRecognizers.h"
#include "reader_ios_src/MiraFileListViewControllerConstants.h"

BB_DEFINE_CONSTANTS_CLASS(EditEntryCellViewConstants)
#define BB_CONSTANTS_CLASS EditEntryCellViewConstants
EDITENTRYCELLVIEWCONSTANTS_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace {
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Weak;
using C = EditEntryCellViewConstants;
}  // namespace

EditEntryCellView::EditEntryCellView(std::string reuseIdentifier)
    : mira::ui::TableViewCell(mira::ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

// The recognizer, the notification center and the main run loop can outlast the cell. The
// recognizer names it as delegate, the orientation handler captures `this`, and
// didChangeOrientation may still have a request queued, so each link is cut here.
EditEntryCellView::~EditEntryCellView() {
  if (overlay_) overlay_->dismiss();
  if (pan_) pan_->delegate = nullptr;
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this);
  mira::platform::cancelPreviousPerformRequests(this);
}

// Wraps a completion so that it runs on a locked reference: the cell lives until fn returns, and
// nothing runs if it is already gone. The bool is dropped, so fn cannot tell an interrupted
// animation from a finished one and must check the state itself.
std::function<void(bool)> EditEntryCellView::whileAlive(std::function<void(EditEntryCellView&)> fn) {
  Weak<EditEntryCellView> weak(this);
  return [weak, fn = std::move(fn)](bool) {
    if (auto cell = weak.lock()) fn(*cell);
  };
}

void EditEntryCellView::addAction(std::function<void()> action, mira::platform::Object* target,
                                  Ref<mira::platform::Image> icon, const std::string& title) {
  if (editingView_ && editingView_->subviews().size() >= C::fileEditMaxIcons()) return;
  if (!editingView_) {
    // The row starts one padding wide and grows by a button and a padding each time: 4, then 52,
    // 100, 148 and 196 for four icons. Its width is thus the running total that places the next
    // button.
    editingView_ = mira::platform::make<mira::ui::View>(Rect::make(0, 0, C::fileEditIconPadding(), bounds().size.height));
    editingView_->setBackgroundColor(UIApplication_BuildingBlocks::tintColor());
    pan_ = mira::platform::make<mira::ui::PanGestureRecognizer>(this, [this](mira::ui::GestureRecognizer* r) {
      handlePan(static_cast<mira::ui::PanGestureRecognizer*>(r));
    });
    pan_->delegate = this;
    addGestureRecognizer(pan_.get());
    addSubview(editingView_.get());
    // The flag outlives the row: removeEditingView drops editingView_ but leaves this observer, so
    // a row built again must not register it twice.
    if (!observingOrientation_) {
      observingOrientation_ = true;
      mira::platform::NotificationCenter::defaultCenter().addObserver(
          this, mira::platform::Application::kDidChangeStatusBarOrientationNotification, nullptr,
          [this](const mira::platform::Notification&) { didChangeOrientation(); });
    }
  }
  editingView_->setHidden(true);
  const double size = C::fileEditIconSize();
  const Rect row = editingView_->frame();
  auto button = mira::platform::make<mira::ui::Button>(Rect::make(row.size.width, C::fileEditIconOriginY(), size, size));
  button->accessibilityLabel = title;
  Weak<mira::platform::Object> weakTarget(target);
  // A null target and one that has died look the same through weakTarget, so the difference is
  // noted now: without a target the action runs on each tap, with a dead one it does not.
  const bool hasTarget = target != nullptr;
  button->addTarget(mira::ui::ControlEventTouchUpInside, [weakTarget, hasTarget, action](mira::ui::Control&) {
    if (hasTarget && !weakTarget.lock()) return;
    if (action) action();
  });
  // The icon drawn as a template in white.
  button->setTintColor(mira::platform::Color::whiteColor());
  if (icon) {
    button->setImage(icon->tintedWithColor(mira::platform::Color::whiteColor())
                         ->imageWithRenderingMode(mira::platform::ImageRenderingMode::AlwaysTemplate),
                     mira::ui::ControlStateNormal);
  }
  editingView_->setFrame(Rect::make(row.origin.x, row.origin.y, row.size.width + size + C::fileEditIconPadding(),
                                    row.size.height));
  editingView_->addSubview(button.get());
  setNeedsLayout();
}

void EditEntryCellView::removeEditingView() {
  if (editingView_) editingView_->removeFromSuperview();
  editingView_ = nullptr;
  if (overlay_) overlay_->dismiss();
  overlay_ = nullptr;
}

void EditEntryCellView::layoutSubviews() {
  mira::ui::TableViewCell::layoutSubviews();
  if (!editingView_) return;
  const Rect b = bounds();
  const Rect row = editingView_->bounds();
  // Parked just beyond the right edge; an open row stays open through a layout, a pulled one where
  // the finger put it.
  double x = b.size.width;
  // In a cell 320 wide, a row of 196 is open at x = 124. The flag is tested first, since an open
  // row is also not hidden and would otherwise keep an x from before a change of width.
  if (editViewShown_) {
    x = b.size.width - row.size.width;
  } else if (!editingView_->isHidden()) {
    x = editingView_->frame().origin.x;
  }
  editingView_->setFrame(Rect::make(x, 0, row.size.width, b.size.height));
}

bool EditEntryCellView::gestureRecognizerShouldBegin(mira::ui::GestureRecognizer* recognizer) {
  if (!shouldAllowSwipeEditBlock || !shouldAllowSwipeEditBlock(this)) return false;
  auto* pan = dynamic_cast<mira::ui::PanGestureRecognizer*>(recognizer);
  if (!pan) return false;
  const mira::platform::Point v = pan->velocityInView(this);
  // A pan must be more horizontal than vertical, so that vertical drags are left for scrolling:
  // (-300, 100) begins, (-100, 100) does not. A rightward (300, 100) begins only on an open row,
  // to close it.
  if (std::fabs(v.x) <= std::fabs(v.y)) return false;
  return v.x < 0 || editViewShown_;
}

// Each change moves the row by the difference from lastXPosition, positive for a finger going
// left: from 200 to 190 pulls by 10. The lift is decided by direction alone, so a short flick left
// opens the row, and a finger at rest (v = 0) closes it.
void EditEntryCellView::handlePan(mira::ui::PanGestureRecognizer* recognizer) {
  const float x = static_cast<float>(recognizer->locationInView(this).x);
  const float v = static_cast<float>(recognizer->velocityInView(this).x);
  auto durationFor = [this, v](float d) {
    const float quotient = v != 0 ? d / v : 0;
    animationDuration = quotient > 0 ? quotient : static_cast<float>(C::fileEditViewAnimationDuration());
  };
  switch (recognizer->state()) {
    case mira::ui::GestureRecognizerState::Began:
      lastXPosition = x;
      // A pull of 0 leaves a parked row where it is but unhides it; from then on layoutSubviews
      // keeps the row's x instead of parking it again.
      pullEditingViewBy(0);
      break;
    case mira::ui::GestureRecognizerState::Changed: {
      const float d = lastXPosition - x;
      durationFor(d);
      pullEditingViewBy(d);
      lastXPosition = x;
      break;
    }
    case mira::ui::GestureRecognizerState::Ended:
      durationFor(lastXPosition - x);
      if (v < 0) {
        showEditingViewWithAnimation(true);
      } else {
        hideEditingView(true);
      }
      break;
    default:
      break;
  }
}

void EditEntryCellView::pullEditingViewBy(double distance) {
  if (!editingView_) return;
  const double rx = editingView_->frame().origin.x;
  const double width = bounds().size.width;
  const Rect row = editingView_->bounds();
  // Once the left edge is at or past the open position, further pulls in either direction are
  // ignored. The last one may overshoot: with widths 320 and 196, a row at 130 pulled by 20 goes
  // to 110, and showEditingViewWithAnimation brings it to 124 when the finger lifts moving left.
  if (rx <= width - row.size.width) return;
  const double x = rx - distance;
  if (x < 0) return;
  editingView_->setHidden(false);
  editingView_->setAlpha(1);
  editViewWillShowAt(x);
  mira::ui::View* view = editingView_.get();
  mira::ui::View::animateWithDuration(animationDuration, 0, mira::ui::AnimationOptionCurveEaseIn,
                                      [view, x, row] { view->setFrame(Rect::make(x, 0, row.size.width, row.size.height)); },
                                      nullptr);
}

void EditEntryCellView::showEditingViewWithAnimation(bool animated) {
  if (!editingView_) return;
  editViewShown_ = true;
  const Rect row = editingView_->bounds();
  const double x = bounds().size.width - row.size.width;
  editingView_->setHidden(false);
  editingView_->setAlpha(1);
  mira::ui::View::animateWithDuration(
      animated ? animationDuration : 0, 0, mira::ui::AnimationOptionCurveEaseIn,
      [this, x, row] {
        editViewWillShowAt(x);
        editingView_->setFrame(Rect::make(x, 0, row.size.width, row.size.height));
        mira::platform::NotificationCenter::defaultCenter().postNotificationName(
            C::notificationFileEntryCellSelectedForEdit(), this);
      },
      whileAlive([](EditEntryCellView& cell) {
        // The row may have been closed during the slide; an overlay put up now would have no open
        // row to close.
        if (!cell.editViewShown_) return;
        Weak<EditEntryCellView> weak(&cell);
        // A row can be shown again while it is open, so the earlier overlay is dismissed before
        // its reference is replaced.
        if (cell.overlay_) cell.overlay_->dismiss();
        cell.overlay_ = PVDismissingOverlayView::overlayViewWithPassThruView(&cell, [weak] {
          if (auto c = weak.lock()) c->hideEditingView(true);
        });
        if (!cell.observingExitEditMode_) {
          cell.observingExitEditMode_ = true;
          mira::platform::NotificationCenter::defaultCenter().addObserver(
              &cell, MiraFileListViewControllerConstants::notificationFileEntryExitEditMode(), nullptr,
              [weak](const mira::platform::Notification&) {
                if (auto c = weak.lock()) c->exitEditMode();
              });
        }
      }));
}

void EditEntryCellView::stopObservingExitEditMode() {
  if (!observingExitEditMode_) return;
  observingExitEditMode_ = false;
  // Removed by name, so that the orientation observer registered for the same cell stays.
  mira::platform::NotificationCenter::defaultCenter().removeObserver(
      this, MiraFileListViewControllerConstants::notificationFileEntryExitEditMode());
}

// Moves the row out without hiding it. Hiding waits for the completion in
// cancelEditingWithAnimation, because a hidden row would not be seen sliding.
void EditEntryCellView::hideEditView() {
  if (!editingView_) return;
  editViewWillHide();
  const Rect row = editingView_->bounds();
  editingView_->setFrame(Rect::make(bounds().size.width, 0, row.size.width, row.size.height));
}

void EditEntryCellView::cancelEditingWithAnimation(bool animated) {
  if (overlay_) overlay_->dismiss();
  overlay_ = nullptr;
  editViewShown_ = false;
  auto completion = whileAlive([](EditEntryCellView& cell) {
    // A row opened again meanwhile stays.
    if (cell.editViewShown_) return;
    if (cell.editingView_) cell.editingView_->setHidden(true);
    cell.stopObservingExitEditMode();
  });
  if (animated) {
    mira::ui::View::animateWithDuration(animationDuration, 0, mira::ui::AnimationOptionCurveEaseOut,
                                        [this] { hideEditView(); }, completion);
  } else {
    // Without the slide, the row jumps out through the direct hideEditView call below and the
    // animation changes just its alpha, which pulling or showing sets back to 1. editingView_ is
    // null if no action was added, hence the test in the block.
    mira::ui::View* view = editingView_.get();
    mira::ui::View::animateWithDuration(C::fileEditViewAnimationDuration(), 0, 0,
                                        [view] {
                                          if (view) view->setAlpha(0);
                                        },
                                        completion);
    hideEditView();
  }
  // Posted even if the row was not open, and without waiting for the completion, so an observer
  // must accept a close that follows no open.
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(C::notificationFileEntryCellUnselectedForEdit(),
                                                                           this);
}

void EditEntryCellView::didChangeOrientation() {
  if (!editViewShown_) return;
  Weak<EditEntryCellView> weak(this);
  // Closing is handed to the main run loop instead of running within the notification. The `this`
  // argument is what lets the destructor cancel the request.
  mira::platform::RunLoop::main().perform(
      [weak] {
        if (auto cell = weak.lock()) cell->hideEditingView(false);
      },
      this);
}
