// The loupe: an enlarged snapshot of the text around a point of another view, with a light grey
// rounded border. Nothing is re-rendered for it: the snapshot is scaled by a transform.
#pragma once

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/uikit/View.h"

#define PVMAGNIFIERVIEW_CONSTANTS(X) \
  X(float, borderWidth, 3.0f)        \
  X(float, cornerRadius, 8.0f)       \
  X(float, scaleFactor, 1.5f)

BB_DECLARE_CONSTANTS(PVMagnifierViewConstants, PVMAGNIFIERVIEW_CONSTANTS);

class PVMagnifierView : public mira::ui::View {
 public:
  explicit PVMagnifierView(const mira::platform::Rect& frame);

  mira::ui::View* viewToMagnify() const { return viewToMagnify_.lock().get(); }
  void setViewToMagnify(mira::ui::View* view) { viewToMagnify_ = view; }
  mira::platform::Point locationInView() const { return location_; }
  // Stores the point (in the magnified view's coordinates) and shows a fresh snapshot around it.
  void setLocationInView(mira::platform::Point point);

 private:
  mira::platform::Weak<mira::ui::View> viewToMagnify_;
  mira::platform::Point location_{};
};
