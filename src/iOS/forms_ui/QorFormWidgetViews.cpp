/*
 * Connects the forms model to the UIKit-style views by handing each field class a function that
 * builds its view. The model calls these makers with a request, and the kind or combo flag in it
 * selects the view class. The makers capture nothing, so they depend on no object's lifetime.
 */
#include "forms_ui/QorFormWidgetViews.h"

#include "forms/QorButtonField.h"
#include "forms/QorChoiceField.h"
#include "forms_ui/QorUIButtonView.h"
#include "forms_ui/QorUICombView.h"
#include "forms_ui/QorUIComboView.h"
#include "forms_ui/QorUIListView.h"
#include "forms_ui/QorUITextField.h"
#include "forms_ui/QorUITextView.h"

void QorFormWidgetViews::install() {
  QorButtonField::setViewMaker([](QorRealRect frame, QorButtonField* field, bool required) -> QorPlatformView {
    // The button maker gets two corners and the view wants an origin and a size: x0 = 10 and x1 =
    // 110 give a width of 100.
    const auto r = mira::platform::Rect::make(frame.x0, frame.y0, frame.x1 - frame.x0, frame.y1 - frame.y0);
    return QorUIButtonView::initWithFrame(r, field, required);
  });
  QorTextField::setViewMaker([](const QorTextField::ViewRequest& request) -> QorPlatformView {
    if (request.kind == QorTextField::ViewKind::Comb)
      return QorUICombView::initWithFrame(request.frame, request.hitPoint, request.field, request.required);
    if (request.kind == QorTextField::ViewKind::MultiLine)
      return QorUITextView::initWithFrame(request.frame, request.hitPoint, request.field, request.required);
    // Single line is tested rather than assumed, so a kind with no view here yields null instead
    // of a text field.
    if (request.kind != QorTextField::ViewKind::SingleLine) return nullptr;
    return QorUITextField::initWithFrame(request.frame, request.hitPoint, request.field, request.required);
  });
  QorChoiceField::setViewMaker([](const QorChoiceField::ViewRequest& request) -> QorPlatformView {
    if (request.combo)
      return QorUIComboView::initWithFrame(request.frame, request.hitPoint, request.field, request.required);
    return QorUIListView::initWithFrame(request.frame, request.hitPoint, request.field, request.required);
  });
}
