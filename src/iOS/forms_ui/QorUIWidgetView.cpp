/*
 * Gives a form field a view over the page that can take the focus without being a text control.
 * Entering a window adds the hidden tab fields beside the view, takes the focus or just scrolls to
 * the view, puts up the focus frame and runs the field's focus action; leaving runs the blur
 * action and takes these down. The input views follow the focus: shown once it is gained, hidden
 * when it is lost or the view is destroyed.
 */
#include "forms_ui/QorUIWidgetView.h"

#include "BuildingBlocks/iOS/Categories/UIView+MiraPanAndZoomScrollView.h"
#include "forms/QorTabField.h"
#include "forms/QorWidgetHandler.h"
#include "forms_ui/QorFieldResponder.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/iOS/MiraApp.h"

using mira::platform::Ref;
using mira::platform::Rect;

QorUIWidgetView::QorUIWidgetView(const Rect& frame, QorField* field, bool required, bool withNextField)
    : field_(field), required_(required) {
  if (!field_) MIRA_CONSISTENCY_FAILURE();
  setFrame(frame);
  isAccessibilityElement = true;
  accessibilityLabel = field_->getFullyQualifiedName();
  setBackgroundColor(mira::platform::Color::clearColor());
  opaque = false;
  QorWidgetHandler* handler = field_->getWidgetHandler();
  previousField_ = mira::platform::make<QorPreviousField>(handler);
  // The next tab field is optional and may stay null; the previous one is made in every case.
  if (withNextField) nextField_ = mira::platform::make<QorNextField>(handler);
  toolbar_ = MiraFormsKeyboardToolbarViewController::initWithWidgetHandler(handler);
}

QorUIWidgetView::~QorUIWidgetView() {
  inputViews_.hide();
  if (focusIndicator_) focusIndicator_->detach();
}

bool QorUIWidgetView::isLastWidget() const {
  if (!field_) return true;
  return !field_->getWidgetHandler()->hasNextWidget();
}

Ref<QorUIFocusIndicator> QorUIWidgetView::newFocusIndicator() {
  return QorUIFocusIndicator::initWithFieldView(this, required_);
}

void QorUIWidgetView::willMoveToWindow(mira::ui::Window* window) {
  if (!window && this->window()) leaveWindow();
}

void QorUIWidgetView::didMoveToWindow() {
  if (window()) enterWindow();
}

// The tab fields go into the superview, so they are siblings of this view. The focus action comes
// last, when focus and frame are in place, and the local reference covers a script that drops the
// view.
void QorUIWidgetView::enterWindow() {
  Ref<QorUIWidgetView> keep(this);
  toolbar_->updateButtonState();
  if (View* parent = superview()) {
    if (nextField_) parent->addSubview(nextField_.get());
    parent->addSubview(previousField_.get());
  }
  returnKeyType_ = isLastWidget() ? kReturnKeyDone : kReturnKeyNext;
  takeFocusOnEntry();
  if (focusIndicator_) focusIndicator_->detach();
  if (superview()) focusIndicator_ = newFocusIndicator();
  if (field_) field_->executeFocusAction();
}

// Both branches end with the view scrolled into sight, since becomeFirstResponder scrolls by
// itself.
void QorUIWidgetView::takeFocusOnEntry() {
  if (canBecomeFirstResponder()) {
    becomeFirstResponder();
  } else {
    UIView_MiraPanAndZoomScrollView::scrollToVisibleInContainingPanAndZoomScrollView(*this);
  }
}

// The blur action runs first, while the tab fields and the frame are still there.
void QorUIWidgetView::leaveWindow() {
  Ref<QorUIWidgetView> keep(this);
  if (field_) field_->executeBlurAction();
  removeTabFields();
  // A view taken away without a commit (its document closing) lets its frame go too.
  detachFocusIndicator();
  didLeaveWindow();
}

// As siblings they would stay behind in the superview when this view goes, so they are removed by
// hand.
void QorUIWidgetView::removeTabFields() {
  if (previousField_ && previousField_->superview()) previousField_->removeFromSuperview();
  if (nextField_ && nextField_->superview()) nextField_->removeFromSuperview();
}

// The member is cleared before the detach, so a repeated call does nothing.
void QorUIWidgetView::detachFocusIndicator() {
  if (!focusIndicator_) return;
  Ref<QorUIFocusIndicator> indicator = std::move(focusIndicator_);
  focusIndicator_ = nullptr;
  indicator->detach();
}

bool QorUIWidgetView::canBecomeFirstResponder() const { return talvoreader::MiraApp::keyboardVisible(); }

bool QorUIWidgetView::becomeFirstResponder() {
  const bool became = QorTakeFocusInPlace(*this, [this] { return View::becomeFirstResponder(); });
  // Input views appear only if the focus was really taken; the scroll below happens either way.
  if (became) inputViews_.show(this, inputAccessoryView(), keyboardAreaInputView());
  UIView_MiraPanAndZoomScrollView::scrollToVisibleInContainingPanAndZoomScrollView(*this);
  return became;
}

bool QorUIWidgetView::canResignFirstResponder() const {
  return QorFieldMayResign(View::canResignFirstResponder(), field_);
}

bool QorUIWidgetView::resignFirstResponder() {
  Ref<QorUIWidgetView> keep(this);
  return QorFieldResigned(View::resignFirstResponder(), field_);
}

void QorUIWidgetView::didResignFirstResponder() { inputViews_.hide(); }

// The frame indicator is told after the base class has stored the new frame, so it can read the
// current position.
void QorUIWidgetView::setFrame(const Rect& frame) {
  View::setFrame(frame);
  if (focusIndicator_) focusIndicator_->fieldViewFrameDidChange();
}

MiraPlatformView::IntegralRect QorUIWidgetView::getQorRect(talvoreader::QorDocViewManager*) {
  if (!field_) return {};
  const QorRect r = field_->getFieldScrollBounds();
  return {r.x0, r.y0, r.x1, r.y1};
}
