// Guide lines for a selection box being dragged: each edge of the box's content is extended across
// the visible document area by a thin line with a small label that tells the line's position in
// points. The lines and labels live in the document view's pages view and move at every drag step.
#pragma once

#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/foundation/Object.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/View.h"
#include "reader_ios_src/MiraDocControllerProtocol.h"

#define PV_GSV_RULERS_CONSTANTS(X) \
  X(float, rulerThickness, 1.0f)   \
  X(float, rulerLabelFontSize, 12.0f)
BB_DECLARE_CONSTANTS(PVGSVRulersConstants, PV_GSV_RULERS_CONSTANTS);

class PVGenericSelectionView;

class PVGSVRulers : public mira::platform::Object {
 public:
  // initWithSelectionView:docViewManager: all hidden.
  PVGSVRulers(PVGenericSelectionView* selectionView, talvoreader::QorDocViewManager* docViewManager);
  ~PVGSVRulers() override;

  // setVisibilityLeft:right:top:bottom:, then update.
  void setVisibility(bool left, bool right, bool top, bool bottom);
  void update();
  void hide();
  static void setupPropertiesForRulerLabel(mira::ui::Label* label);

  enum Side { kLeft, kRight, kTop, kBottom };
  mira::ui::View* ruler(Side side) const { return rulers_[side].get(); }
  mira::ui::Label* rulerLabel(Side side) const { return labels_[side].get(); }
  mira::ui::View* docPagesView() const { return pagesView_.lock().get(); }

 private:
  mira::platform::Weak<PVGenericSelectionView> selectionView_;
  talvoreader::MiraWeakDocController docController_;
  mira::platform::Weak<mira::ui::View> pagesView_;
  mira::platform::Ref<mira::ui::View> rulers_[4];
  mira::platform::Ref<mira::ui::Label> labels_[4];
};
