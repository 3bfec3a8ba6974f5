/*
 * Turns a platform request to focus one of these views into a move to the neighbouring widget,
 * made through a widget handler the views borrow.
 */
#include "forms/QorTabField.h"

#include "forms/QorWidgetHandler.h"
#include "platform/foundation/ConsistencyFailure.h"

QorTabField::QorTabField(QorWidgetHandler* widgetHandler) : widgetHandler_(widgetHandler) {
  if (!widgetHandler_) MIRA_CONSISTENCY_FAILURE();
}

QorTabField::~QorTabField() { widgetHandler_ = nullptr; }

QorWidgetHandler* QorTabField::handler() const {
  // Checked again at each use, since setWidgetHandler can store null after construction.
  if (!widgetHandler_) MIRA_CONSISTENCY_FAILURE();
  return widgetHandler_;
}

QorNextField::QorNextField(QorWidgetHandler* widgetHandler) : QorTabField(widgetHandler) {
  setFrame(mira::platform::Rect{});
}

bool QorNextField::becomeFirstResponder() {
  QorWidgetHandler* h = handler();
  // On the last field nothing moves, yet the answer is still true.
  if (h->hasNextWidget()) h->nextWidget();
  return true;
}

QorPreviousField::QorPreviousField(QorWidgetHandler* widgetHandler) : QorTabField(widgetHandler) {
  setFrame(mira::platform::Rect{});
}

bool QorPreviousField::becomeFirstResponder() {
  QorWidgetHandler* h = handler();
  if (h->hasPreviousWidget()) h->previousWidget();
  return true;
}
