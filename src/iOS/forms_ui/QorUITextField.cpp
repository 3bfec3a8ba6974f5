#include "forms_ui/QorUITextField.h"

#include <cmath>
#include <limits>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIView+MiraPanAndZoomScrollView.h"
#include "forms/QorTabField.h"
#include "forms/QorWidgetHandler.h"
#include "forms_ui/QorFieldResponder.h"
#include "forms_ui/QorKeystroke.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Text.h"

using mira::platform::NotificationCenter;
using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::ui::TextRange;


// --- The delegate ---

bool QorUITextFieldDelegate::shouldChangeCharactersInRange(mira::ui::TextField& textField, TextRange range,
                                                           const std::string& replacement) {
  auto* view = dynamic_cast<QorUITextField*>(&textField);
  if (!view) MIRA_CONSISTENCY_FAILURE();
  return view->shouldChangeCharacters(range, replacement);
}

bool QorUITextFieldDelegate::shouldReturn(mira::ui::TextField& textField) {
  auto* view = dynamic_cast<QorUITextField*>(&textField);
  if (!view) MIRA_CONSISTENCY_FAILURE();
  view->textFieldReturned();
  return false;
}

// --- Creation ---

Ref<QorUITextField> QorUITextField::initWithFrame(const Rect& frame, Point hitPoint, QorTextField* field,
                                                  bool required) {
  return mira::platform::make<QorUITextField>(frame, hitPoint, field, required);
}

QorUITextField::QorUITextField(const Rect& frame, Point hitPoint, QorTextField* field, bool required)
    : field_(field), required_(required), hitPoint_(hitPoint) {
  if (!field_) MIRA_CONSISTENCY_FAILURE();
  setFrame(frame);
  isAccessibilityElement = true;
  accessibilityLabel = field_->getFullyQualifiedName();
  retainedDelegate_ = mira::platform::make<QorUITextFieldDelegate>();
  delegate = retainedDelegate_.get();
  QorWidgetHandler* handler = field_->getWidgetHandler();
  toolbar_ = MiraFormsKeyboardToolbarViewController::initWithWidgetHandler(handler);
  inputAccessoryView = Ref<mira::ui::View>(toolbar_->view());
  if (hasDateFormat()) {
    dateInput_ = QorUIDateInput::dateInputWithDelegate(this);
    dateView_ = mira::platform::make<QorUIDateView>(this, toolbar_.get(), dateInput_.get());
  }
  setBackgroundColor(mira::platform::Color::clearColor());
  opaque = false;
  nextField_ = mira::platform::make<QorNextField>(handler);
  previousField_ = mira::platform::make<QorPreviousField>(handler);
  NotificationCenter::defaultCenter().addObserver(this, kTextDidChangeNotification, this,
                                                  [this](const mira::platform::Notification&) { textFieldDidChange(); });
}

QorUITextField::~QorUITextField() {
  NotificationCenter::defaultCenter().removeObserver(this);
  if (focusIndicator_) focusIndicator_->detach();
  if (dateInput_) dateInput_->detach();
}

bool QorUITextField::isLastWidget() const {
  if (!field_) return true;
  return !field_->getWidgetHandler()->hasNextWidget();
}

std::string QorUITextField::pdfDateFormat() const { return field_ ? field_->getDateFormatString() : std::string(); }

void QorUITextField::commit() {
  Ref<QorUITextField> keep(this);
  if (field_) field_->commit(QorZqString(TextField::text()));
  if (focusIndicator_) {
    Ref<QorUIFocusIndicator> indicator = std::move(focusIndicator_);
    focusIndicator_ = nullptr;
    indicator->detach();
  }
  if (dateInput_) dateInput_->detach();
}

// --- Keystrokes ---

bool QorUITextField::shouldChangeCharacters(TextRange range, const std::string& replacement) {
  if (!field_) return false;
  Ref<QorUITextField> keep(this);
  const QorKeystroke k = QorRunKeystroke(*field_, TextField::text(), range, replacement);
  bool accepted = k.accepted;
  const bool modified = k.modified;
  const std::string& change = k.change;
  const std::string& proposed = k.proposed;
  if (accepted && !change.empty()) {
    if (doNotScroll_) {
      mira::platform::TextStyle style{font(), textColor(), textAlignment(), mira::platform::LineBreakMode::ByClipping,
                                      1, isSecureTextEntry()};
      const double big = std::numeric_limits<float>::max();
      if (mira::platform::measureText(proposed, style, {big, big}).width > frame().size.width) return false;
    }
    if (maxLen_ != 0) accepted = QorUtf16Length(proposed) <= maxLen_;
  }
  if (accepted && modified) {
    TextField::setText(proposed);
    setSelectedRange({range.location + change.size(), 0});
    return false;
  }
  return accepted;
}

void QorUITextField::textFieldReturned() {
  if (!field_) return;
  Ref<QorUITextField> keep(this);
  QorWidgetHandler* handler = field_->getWidgetHandler();
  if (isLastWidget()) handler->deactivateWidget();
  else handler->nextWidget();
}

void QorUITextField::textFieldDidChange() {
  if (!field_) return;
  field_->onTextDidChange(QorZqString(TextField::text()));
  UIView_MiraPanAndZoomScrollView::scrollToVisibleInContainingPanAndZoomScrollView(*this);
}

Rect QorUITextField::caretRect() const {
  const TextRange s = selectedRange();
  Rect r = caretRectForPosition(s.location).unionWith(caretRectForPosition(s.end()));
  const double width = bounds().size.width;
  if (r.maxX() > width) {
    r.origin.x = width - 1;
    r.size.width = 1;
  }
  return r;
}

void QorUITextField::placeCaretAtHitPoint() {
  if (hitPoint_.x == -1 || hitPoint_.y == -1 || !superview()) return;
  const Point p = convertPointFromView(hitPoint_, superview());
  const std::string& t = TextField::text();
  size_t best = 0;
  double bestDistance = std::numeric_limits<double>::max();
  for (size_t i = 0; i <= t.size(); ++i) {
    if (i < t.size() && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) continue;
    const double d = std::fabs(caretRectForPosition(i).origin.x - p.x);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  setSelectedRange({best, 0});
}

// --- The window sequence ---

void QorUITextField::willMoveToWindow(mira::ui::Window* window) {
  if (window || !this->window()) return;
  Ref<QorUITextField> keep(this);
  if (field_) field_->executeBlurAction();
  if (previousField_ && previousField_->superview()) previousField_->removeFromSuperview();
  if (nextField_ && nextField_->superview()) nextField_->removeFromSuperview();
  if (focusIndicator_) {
    Ref<QorUIFocusIndicator> indicator = std::move(focusIndicator_);
    focusIndicator_ = nullptr;
    indicator->detach();
  }
}

void QorUITextField::didMoveToWindow() {
  if (window()) enterWindow();
}

void QorUITextField::enterWindow() {
  Ref<QorUITextField> keep(this);
  toolbar_->updateButtonState();
  if (mira::ui::View* parent = superview()) {
    parent->addSubview(nextField_.get());
    parent->addSubview(previousField_.get());
  }
  returnKeyType = isLastWidget() ? mira::ui::ReturnKeyType::Done : mira::ui::ReturnKeyType::Next;
  if (canBecomeFirstResponder()) {
    if (becomeFirstResponder()) placeCaretAtHitPoint();
  } else if (dateView_) {
    dateView_->becomeFirstResponder();
  } else {
    UIView_MiraPanAndZoomScrollView::scrollToVisibleInContainingPanAndZoomScrollView(*this);
  }
  if (focusIndicator_) focusIndicator_->detach();
  if (superview()) focusIndicator_ = QorUIFocusIndicator::initWithFieldView(this, required_);
  if (field_) field_->executeFocusAction();
}

bool QorUITextField::canBecomeFirstResponder() const {
  if (hasDateFormat()) return false;
  return TextField::canBecomeFirstResponder();
}

bool QorUITextField::becomeFirstResponder() {
  const bool became = QorTakeFocusInPlace(*this, [this] { return TextField::becomeFirstResponder(); });
  UIView_MiraPanAndZoomScrollView::scrollToVisibleInContainingPanAndZoomScrollView(*this);
  return became;
}

bool QorUITextField::canResignFirstResponder() const {
  return QorFieldMayResign(TextField::canResignFirstResponder(), field_);
}

bool QorUITextField::resignFirstResponder() {
  Ref<QorUITextField> keep(this);
  return QorFieldResigned(TextField::resignFirstResponder(), field_);
}

bool QorUITextField::keyDown(const mira::ui::KeyPress& key) {
  if (key.key != mira::ui::Key::Tab || !isEditing() || (key.modifiers & ~unsigned(mira::ui::KeyModifierShift)) != 0)
    return TextField::keyDown(key);
  Ref<QorUITextField> keep(this);
  QorTabField* target = key.shift() ? static_cast<QorTabField*>(previousField_.get()) : nextField_.get();
  if (target && target->superview()) target->becomeFirstResponder();
  return true;
}

// --- Geometry ---

void QorUITextField::setFrame(const Rect& frame) {
  TextField::setFrame(Rect::make(frame.origin.x, frame.origin.y, std::ceil(frame.size.width),
                                 std::ceil(frame.size.height)));
  if (focusIndicator_) focusIndicator_->fieldViewFrameDidChange();
}

Rect QorUITextField::textRectForBounds(const Rect& bounds) const {
  if (!field_) return bounds;
  const double inset = 2.0 * double(field_->getBorderPadding()) / zqdev::mainScreenScale();
  // The text field centres the font's whole line box, its descent included, in the area, which
  // sets the letters high in the field; the page's appearance centres them. The area reaches below
  // the view by the part of the line box under the ascender, which brings the baseline half the
  // ascender below the field's middle; its top stays the view's, so a field lower than the font's
  // line loses no more of the letters' tops than before.
  const Ref<mira::platform::Font> f = font();
  const double drop = std::max(0.0, f->lineHeight() - f->ascender());
  return Rect::make(bounds.origin.x + inset, bounds.origin.y, std::max(0.0, bounds.size.width - 2 * inset),
                    bounds.size.height + drop);
}

Rect QorUITextField::editingRectForBounds(const Rect& bounds) const { return textRectForBounds(bounds); }

MiraPlatformView::IntegralRect QorUITextField::getQorRect(talvoreader::QorDocViewManager*) {
  if (!field_) return {};
  const float size = field_->getScaledFontSize(0) / zqdev::mainScreenScale();
  if (size > 0) setFont(font()->fontWithSize(size));
  const QorRect r = field_->getFieldScrollBounds();
  return {r.x0, r.y0, r.x1, r.y1};
}
