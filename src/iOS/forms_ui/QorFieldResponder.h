// What the form's editing views answer as responders: they take the focus with the page held
// still, a field being edited lets the focus go only when its final keystroke and validation take
// the value, and losing the focus ends its editing.
#pragma once

#include "BuildingBlocks/iOS/Categories/UIView+MiraPanAndZoomScrollView.h"
#include "forms/QorField.h"
#include "forms/QorWidgetHandler.h"
#include "platform/uikit/View.h"

// Runs `take` (the view's own becoming first responder) with the enclosing page's scrolling off,
// so the page does not move under the view as it takes the focus; answers what `take` answered.
template <class Take>
bool QorTakeFocusInPlace(mira::ui::View& view, Take take) {
  UIView_MiraPanAndZoomScrollView::setScrollEnabledOnContainingPanAndZoomScrollView(view, false);
  const bool became = take();
  UIView_MiraPanAndZoomScrollView::setScrollEnabledOnContainingPanAndZoomScrollView(view, true);
  return became;
}

// The answer to "may the focus go": the view's own, and then, for the field being edited, the
// widget handler's.
inline bool QorFieldMayResign(bool inherited, QorField* field) {
  if (!inherited) return false;
  if (field && field->isCurrentWidget()) return field->getWidgetHandler()->canDeactivateWidget();
  return true;
}

// After the view gave up the focus (`resigned`): the field being edited ends its editing.
inline bool QorFieldResigned(bool resigned, QorField* field) {
  if (resigned && field && field->isCurrentWidget()) field->getWidgetHandler()->deactivateWidget();
  return resigned;
}
