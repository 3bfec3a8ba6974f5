// The coloured frame around the widget view being edited: 1 point outside and 1 point over the
// view's edge, red for a required field and blue for an optional one. It lies beside the view in
// the page view, follows every change of the view's frame and floats with the content while the page
// zooms. It never takes touches.
#pragma once

#include "BuildingBlocks/iOS/MiraFloatingView.h"
#include "platform/graphics/Color.h"
#include "platform/uikit/View.h"

class QorUIFocusIndicator : public mira::ui::View, public MiraFloatingView {
 public:
  // The field view must be given and must already lie in a superview (a consistency stop
  // otherwise); the frame goes into that superview just above it.
  static mira::platform::Ref<QorUIFocusIndicator> initWithFieldView(mira::ui::View* fieldView, bool required);
  ~QorUIFocusIndicator() override;

  // The field view's frame grown by 1 point on every side.
  static mira::platform::Rect frameFromFieldViewFrame(const mira::platform::Rect& frame);

  // The field view's frame changed: the frame follows it.
  void fieldViewFrameDidChange();
  // Leaves the page view and lets the field view go; a second call does nothing.
  void detach();

  mira::ui::View* fieldView() const { return fieldView_.get(); }
  const mira::platform::Color& frameColor() const { return frameColor_; }

  bool floats() override { return true; }
  bool autoTransform() override { return true; }
  void drawRect(const mira::platform::Rect& rect) override;

  // Made through initWithFieldView.
  QorUIFocusIndicator(mira::ui::View* fieldView, bool required);

 private:
  mira::platform::Ref<mira::ui::View> fieldView_;
  mira::platform::Color frameColor_;
};
