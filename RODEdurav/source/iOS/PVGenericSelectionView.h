// The selection box over a selected comment: a transparent view on the page container that holds
// the comment's picture, frames it with a thin line and carries resize grabbers at its corners (or
// at the middles of its sides). Dragging the box moves the comment, dragging a grabber resizes it;
// every step stays on the comment's page and above the minimum size, and an ink comment's new size
// snaps to its starting width, height or aspect ratio with a dashed guide line. At the end of a
// drag the box announces the move (posting itself), and the edit handler reads the new rectangle
// with hasMoved.
//
// The box holds its document view weakly: a drag step that arrives while the document view is
// being torn down is dropped and the box stays as it is.
#pragma once

#include <cstdint>

#include "BuildingBlocks/iOS/MiraPlatformView.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "RODEdurav/source/iOS/PVCommentUIServices.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/View.h"
#include "reader_ios_src/MiraDocControllerProtocol.h"
#include "zq/Geometry.h"

#define PV_GENERIC_SELECTION_VIEW_CONSTANTS(X)       \
  X(float, selectionFrameOffset, 6.0f)               \
  X(notification, notificationTapOnGSV)              \
  X(notification, notificationGSVMoved)              \
  X(float, drawRectOffset, 4.0f)                     \
  X(color, selectionRectColor, 0.58, 0.72, 1.0, 1.0) \
  X(float, resizeDirectionThreshold, 24.0f)          \
  X(float, resizeDiagonalThreshold, 72.0f)           \
  X(float, resizeSmallThreshold, 20.0f)              \
  X(float, resizeSnapLineExtraLength, 40.0f)
BB_DECLARE_CONSTANTS(PVGenericSelectionViewConstants, PV_GENERIC_SELECTION_VIEW_CONSTANTS);

namespace mira::ui {
class GestureRecognizer;
}
namespace talvoreader {
class PVCommentToolHandler;
}

class PVGSVRulers;

// Grabbers and drag directions: the four corners, the two side middles, and 6 for the whole box.
enum PVGSVGrabberType : int32_t {
  kPVGSVLeftTop = 0,
  kPVGSVRightTop = 1,
  kPVGSVLeftBottom = 2,
  kPVGSVRightBottom = 3,
  kPVGSVLeftMiddle = 4,
  kPVGSVRightMiddle = 5,
  kPVGSVWholeBox = 6,
};
// Resize types: four corner grabbers, the two middle grabbers (width only), none.
enum PVGSVResizeType : int32_t { kPVGSVResizeCorners = 0, kPVGSVResizeWidth = 1, kPVGSVResizeNone = 2 };
// Snap directions: aspect ratio kept, height and top kept, width and left kept, none.
enum PVGSVSnapDirection : int32_t { kPVGSVSnapDiagonal = 0, kPVGSVSnapHorizontal = 1, kPVGSVSnapVertical = 2,
                                    kPVGSVSnapNone = 3 };

class PVGSVGrabberView : public mira::ui::ImageView {
 public:
  // initWithPoint:image:type: the image at its natural size centred on `point`.
  PVGSVGrabberView(mira::platform::Point point, mira::platform::Ref<mira::platform::Image> image, int32_t type);
  int32_t grabberType() const { return grabberType_; }
  void handleGrabberPan(mira::ui::GestureRecognizer* recognizer);

 private:
  int32_t grabberType_;
};

class PVGenericSelectionView : public mira::ui::View,
                               public MiraPlatformView,
                               public talvoreader::PVGenericSelectionView {
 public:
  // initWithFrame:contentView:handler:docViewManager:pageNum:contentViewInnerOffset:resizeType:
  // moveable:rulersEnabled: (the content rectangle in the page container's points).
  PVGenericSelectionView(const mira::platform::Rect& contentRect, mira::ui::View* contentView,
                         talvoreader::PVCommentToolHandler* handler, talvoreader::QorDocViewManager* docViewManager,
                         int32_t pageNum, mira::platform::Point contentViewInnerOffset, int32_t resizeType,
                         bool moveable, bool rulersEnabled);
  ~PVGenericSelectionView() override;

  // Half the width of the grabber image (0 without it), and the smallest frame width and height.
  static double grabberOffset();
  static double minimumSize();

  void handlePan(mira::ui::GestureRecognizer* recognizer);
  void handleTap(mira::ui::GestureRecognizer* recognizer);
  void handleToolbarGesture();

  void moveResizeBeganWithGrabber(int32_t grabber, mira::platform::Point location) override;
  void moveResize(mira::platform::Point location) override;
  void moveResizeEnded() override;

  void updateRect();
  void updateContentViewFrame(const mira::platform::Rect& contentRect, mira::platform::Point innerOffset);
  // The content rectangle in view pixels; true once a move or resize went through.
  bool hasMoved(talvoreader::QorRect& rect) override;
  void setResizeGrabbersVisibility(bool visible);
  void drawRect(const mira::platform::Rect& rect) override;
  void drawSnappedLine(const mira::platform::Rect& rect);
  void didMoveToWindow() override;

  IntegralRect getQorRect(talvoreader::QorDocViewManager* manager) override;
  bool shouldHideDuringZoom() override { return false; }
  mira::ui::View* view() override { return this; }

  mira::ui::View* contentView() const { return contentView_.get(); }
  // The document view's manager while the document view lives; null during its teardown.
  talvoreader::QorDocViewManager* docViewManager() const;
  int32_t pageNum() const { return pageNum_; }
  int32_t resizeType() const { return resizeType_; }
  bool moveable() const { return moveable_; }
  bool viewSnapping() const { return viewSnapping_; }
  bool rulersEnabled() const { return rulersEnabled_; }
  bool rulersVisible() const { return rulersVisible_; }
  PVGSVRulers* rulers() const { return rulers_.get(); }
  mira::platform::Point contentOffset() const { return contentOffset_; }
  mira::platform::Point visibleContentOffset() const {
    return {contentOffset_.x + innerOffset_.x, contentOffset_.y + innerOffset_.y};
  }
  mira::platform::Rect contentRect() const;
  int32_t dragDir() const { return dragDir_; }
  bool resizing() const { return resizing_; }
  int32_t snapDirection() const { return snapDirection_; }
  const zq::RealRect& currentRect() const { return currentRect_; }
  bool moveResizeInitiated() const { return moveResizeInitiated_; }
  bool hasMovedFrame() const { return hasMoved_; }
  bool hasResized() const { return hasResized_; }
  PVGSVGrabberView* grabber(int32_t type) const { return type >= 0 && type < 6 ? grabbers_[type].get() : nullptr; }

 private:
  void addGrabber(int32_t type, const mira::platform::Rect& on);
  // The page rectangle in galley pixels.
  bool pageRect(talvoreader::QorRect& out) const;
  void move(mira::platform::Point location, const talvoreader::QorRect& page);
  void resize(mira::platform::Point location, const talvoreader::QorRect& page);
  mira::platform::Rect snap(const mira::platform::Rect& frame);

  mira::platform::Ref<mira::ui::View> contentView_;
  talvoreader::MiraWeakDocController docController_;
  int32_t pageNum_;
  int32_t resizeType_;
  bool moveable_;
  bool rulersEnabled_;
  bool rulersVisible_ = false;
  bool viewSnapping_ = false;
  bool selectionRectVisible_ = true;
  mira::platform::Point contentOffset_, innerOffset_;
  mira::platform::Ref<PVGSVGrabberView> grabbers_[6];
  mira::platform::Ref<PVGSVRulers> rulers_;
  int32_t dragDir_ = kPVGSVWholeBox;
  bool resizing_ = false;
  int32_t snapDirection_ = kPVGSVSnapNone;
  mira::platform::Point touchPoint_;
  mira::platform::Rect beginRect_;
  zq::RealRect currentRect_;
  bool hasMoved_ = false, hasResized_ = false, moveResizeInitiated_ = false;
  mira::platform::Ref<mira::platform::Object> toolToken_;
};
