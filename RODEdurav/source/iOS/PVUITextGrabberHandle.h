// The grab handles of a text selection: a knob image and a thin pole along the selected line at
// one end of the selection. Dragging a handle asks the selector to move that end to the text under
// the finger (the handle follows when the engine answers), with a loupe above the finger; when the
// finger lifts, the selection menu comes back. The page view hides the handles while it zooms.
#pragma once

#include <cstdint>

#include "BuildingBlocks/iOS/MiraPlatformView.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/uikit/View.h"
#include "zq/Geometry.h"

#define PVUITEXTGRABBERHANDLE_CONSTANTS(X) \
  X(integer, grabbersHitAreaBuffer, 20)    \
  X(float, magnifierViewWidth, 120.0f)     \
  X(float, magnifierViewHeight, 60.0f)     \
  X(float, magnifierTextGap, 20.0f)        \
  X(float, magnifierVerticalDistance, 30.0f)

BB_DECLARE_CONSTANTS(PVUITextGrabberHandleConstants, PVUITEXTGRABBERHANDLE_CONSTANTS);

namespace mira::ui {
class GestureRecognizer;
class ImageView;
}  // namespace mira::ui

namespace talvoreader {
class PVTextSelector;
class QorDocViewManager;
}  // namespace talvoreader

class PVMagnifierView;

// The pole: one blue line, 1 point wide with round caps, through the middle of its bounds.
class PVGrabberPole : public mira::ui::View {
 public:
  explicit PVGrabberPole(const mira::platform::Rect& frame);
  bool isVertical = true;
  void drawRect(const mira::platform::Rect& rect) override;
};

class PVUITextGrabberHandle : public mira::ui::View, public MiraPlatformView {
 public:
  // initWithFrame:docController:textSelector:page:isStartHandle:
  PVUITextGrabberHandle(const mira::platform::Rect& frame, mira::platform::Object* docController,
                        talvoreader::PVTextSelector* textSelector, int32_t page, bool isStartHandle);
  ~PVUITextGrabberHandle() override;

  // The handles created last (kept until the next pair replaces them).
  static void setLeftView(PVUITextGrabberHandle* view);
  static PVUITextGrabberHandle* getLeftView();
  static void setRightView(PVUITextGrabberHandle* view);
  static PVUITextGrabberHandle* getRightView();

  // Stores the two page-space anchor points and places the handle from them.
  void updateGrabberPosition(const zq::RealPoint* pair);
  // The handle's frame in galley pixels for the anchor points; sets the rotation.
  IntegralRect frameFromSelectionRect(const zq::RealPoint& first, const zq::RealPoint& second,
                                      talvoreader::QorDocViewManager* manager);
  IntegralRect getQorRect(talvoreader::QorDocViewManager* manager) override;
  bool shouldHideDuringZoom() override { return true; }
  void layoutSubviews() override;
  void handlePan(mira::ui::GestureRecognizer* recognizer);
  // Touch in the pages view: the loupe goes above it, showing the text at the handle's pole.
  void updateMagnifierViewRelativeToTouchPosition(mira::platform::Point touch);

  float iconWidth() const { return iconWidth_; }
  float iconHeight() const { return iconHeight_; }
  const zq::RealPoint& grabberFirstPointInDocSpace() const { return first_; }
  const zq::RealPoint& grabberSecondPointInDocSpace() const { return second_; }
  mira::ui::ImageView* iconView() const { return iconView_.get(); }
  PVGrabberPole* grabberPoleView() const { return pole_.get(); }
  bool isStartHandle() const { return isStartHandle_; }
  talvoreader::PVTextSelector* textSelector() const { return textSelector_; }
  // The selector is going: the handle leaves the page, drops its loupe and forgets the selector.
  void forgetTextSelector();
  int32_t page() const { return page_; }
  int32_t rotation() const { return rotation_; }
  PVMagnifierView* magnifierView() const { return magnifier_.get(); }
  // The document-view manager of the document controller; null once the controller is gone.
  talvoreader::QorDocViewManager* docViewManager() const;
  mira::ui::View* pagesView() const;

 private:
  float iconWidth_ = 0, iconHeight_ = 0;
  zq::RealPoint first_{}, second_{};
  mira::platform::Ref<mira::ui::ImageView> iconView_;
  mira::platform::Ref<PVGrabberPole> pole_;
  bool isStartHandle_;
  mira::platform::Weak<mira::platform::Object> docController_;
  talvoreader::PVTextSelector* textSelector_;
  int32_t page_;
  int32_t rotation_ = 0;
  mira::platform::Ref<PVMagnifierView> magnifier_;
  // Where the drag took hold, from the middle of the handle's line of text (the superview's
  // points): a drag moves that middle, so a level drag by the knob stays on its line.
  mira::platform::Point grabOffset_{};
};
