#include "forms_ui/QorUIComboView.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIView+MiraPanAndZoomScrollView.h"
#include "forms/QorWidgetHandler.h"
#include "forms_ui/QorFieldResponder.h"
#include "forms_ui/QorKeystroke.h"
#include "forms_ui/QorUIListView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/GestureRecognizers.h"
#include "talvoreader/iOS/MiraApp.h"

BB_DEFINE_CONSTANTS_CLASS(QorUIComboViewConstants)
#define BB_CONSTANTS_CLASS QorUIComboViewConstants
QOR_UI_COMBO_VIEW_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::NotificationCenter;
using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::ui::TextField;

namespace {

// The byte offset of the caret position nearest to x, on character boundaries.
size_t NearestCaret(const TextField& field, double x) {
  const std::string& t = field.text();
  size_t best = 0;
  double bestDistance = std::numeric_limits<double>::max();
  for (size_t i = 0; i <= t.size(); ++i) {
    if (i < t.size() && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) continue;
    const double d = std::fabs(field.caretRectForPosition(i).origin.x - x);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

}  // namespace

// --- The text area ---

QorUIComboTextField::QorUIComboTextField(QorUIComboView* comboView) : comboView_(comboView) {}

bool QorUIComboTextField::canBecomeFirstResponder() const {
  QorUIComboView* combo = comboView();
  if (combo && combo->hasDateFormat()) return false;
  return TextField::canBecomeFirstResponder();
}

bool QorUIComboTextField::becomeFirstResponder() {
  Ref<QorUIComboTextField> keep(this);
  requesting_ = true;
  const bool became = QorTakeFocusInPlace(*this, [this] { return TextField::becomeFirstResponder(); });
  requesting_ = false;
  UIView_MiraPanAndZoomScrollView::scrollToVisibleInContainingPanAndZoomScrollView(*this);
  return became;
}

bool QorUIComboTextField::canResignFirstResponder() const {
  QorUIComboView* combo = comboView();
  return QorFieldMayResign(TextField::canResignFirstResponder(), combo ? combo->field() : nullptr);
}

bool QorUIComboTextField::resignFirstResponder() {
  Ref<QorUIComboTextField> keep(this);
  const bool resigned = TextField::resignFirstResponder();
  Ref<QorUIComboView> combo(comboView());
  QorField* field = combo ? combo->field() : nullptr;
  if (resigned && field && !combo->requestingFirstResponder() && field->isCurrentWidget())
    field->getWidgetHandler()->deactivateWidget();
  return resigned;
}

Rect QorUIComboTextField::textRectForBounds(const Rect& bounds) const {
  QorUIComboView* combo = comboView();
  QorField* field = combo ? combo->field() : nullptr;
  if (!field) return bounds;
  const double inset = 2.0 * double(field->getBorderPadding()) / zqdev::mainScreenScale();
  return Rect::make(bounds.origin.x + inset, bounds.origin.y, std::max(0.0, bounds.size.width - 2 * inset),
                    bounds.size.height);
}

Rect QorUIComboTextField::editingRectForBounds(const Rect& bounds) const { return textRectForBounds(bounds); }

std::string QorUIComboTextField::pdfDateFormat() const {
  QorUIComboView* combo = comboView();
  return combo ? combo->pdfDateFormat() : std::string();
}

void QorUIComboTextField::setText(const std::string& text) {
  TextField::setText(text);
  QorUIComboView* combo = comboView();
  if (combo && combo->hasDateFormat() && combo->dateInput() && combo->dateInput()->isInputVisible())
    NotificationCenter::defaultCenter().postNotificationName(kTextDidChangeNotification, this);
}

// --- Creation ---

Ref<QorUIComboView> QorUIComboView::initWithFrame(const Rect& frame, Point hitPoint, QorChoiceField* field,
                                                  bool required) {
  return mira::platform::make<QorUIComboView>(frame, hitPoint, field, required);
}

QorUIComboView::QorUIComboView(const Rect& frame, Point hitPoint, QorChoiceField* field, bool required)
    : QorUIWidgetView(frame, field, required, false), hitPoint_(hitPoint) {
  textField_ = mira::platform::make<QorUIComboTextField>(this);
  textField_->delegate = this;
  textField_->accessibilityLabel = accessibilityLabel;
  textField_->inputAccessoryView = Ref<mira::ui::View>(inputAccessoryView());
  textField_->setBackgroundColor(mira::platform::Color::clearColor());
  textField_->opaque = false;
  addSubview(textField_.get());
  NotificationCenter::defaultCenter().addObserver(this, TextField::kTextDidChangeNotification, textField_.get(),
                                                  [this](const mira::platform::Notification&) { textDidChange(); });
  opaque = true;
  for (mira::ui::View* target : {static_cast<mira::ui::View*>(textField_.get()), static_cast<mira::ui::View*>(this)}) {
    auto tap = mira::platform::make<mira::ui::TapGestureRecognizer>(
        this, [this](mira::ui::GestureRecognizer* r) { handleTap(r); });
    target->addGestureRecognizer(tap.get());
  }
  choiceInput_ = QorUIChoiceInput::choiceInputWithDelegate(this);
  if (hasDateFormat()) {
    dateInput_ = QorUIDateInput::dateInputWithDelegate(textField_.get());
    dateView_ = mira::platform::make<QorUIDateView>(textField_.get(), keyboardToolbarViewController(), dateInput_.get());
  }
  layoutSubviews();
}

QorUIComboView::~QorUIComboView() {
  NotificationCenter::defaultCenter().removeObserver(this);
  detachInputs();
}

void QorUIComboView::detachInputs() {
  if (choiceInput_) choiceInput_->detach();
  if (dateInput_) dateInput_->detach();
}

std::string QorUIComboView::pdfDateFormat() const {
  QorChoiceField* f = choiceField();
  return f ? f->getDateFormatString() : std::string();
}

bool QorUIComboView::hasDateFormat() const { return QorUIDateInputDelegate::usablePattern(pdfDateFormat()); }

double QorUIComboView::dropDownWidth() const {
  QorChoiceField* f = choiceField();
  return f ? f->getComboButtonWidth(true) / zqdev::mainScreenScale() : 0;
}

// --- Options and selection ---

void QorUIComboView::setOptions(const std::vector<std::string>& options) {
  options_ = options;
  if (selected_) selected_ = QorIndexesWithinOptions(*selected_, options_.size());
}

void QorUIComboView::setSelectedIndexes(const std::vector<unsigned>& indexes) {
  Ref<QorUIComboView> keep(this);
  const bool hadValue = selected_.has_value();
  selected_ = QorIndexesWithinOptions(indexes, options_.size());
  observeValueForKeyPath(kQorSelectedIndexesKey, hadValue);
  if (choiceInput_) choiceInput_->selectionDidChange();
}

void QorUIComboView::observeValueForKeyPath(const std::string& keyPath, bool hadValue) {
  if (keyPath != QorUIComboViewConstants::selectedIndexesKeyPath()) return;
  // Only picks made in the list or the popover count.
  if (!hadValue || !selected_ || !choiceInput_ || !choiceInput_->isInputVisible()) return;
  customValue_.reset();
  if (!selected_->empty()) {
    const std::string& option = options_[selected_->front()];
    if (option != text()) updateDisplayWithValue(option);
  } else if (!text().empty()) {
    updateDisplayWithValue(std::string());
  }
  if (commitOnSelChange_) {
    if (QorChoiceField* f = choiceField()) f->deactivateIfCurrent();
  }
}

void QorUIComboView::updateDisplayWithValue(const std::string& value) {
  updatingDisplay_ = true;
  textField_->TextField::setText(value);
  NotificationCenter::defaultCenter().postNotificationName(TextField::kTextDidChangeNotification, textField_.get());
  updatingDisplay_ = false;
}

void QorUIComboView::textDidChange() {
  Ref<QorUIComboView> keep(this);
  const std::string t = text();
  // A pick already set the selection its text shows.
  if (!updatingDisplay_ && textField_->isFirstResponder()) {
    const auto it = std::find(options_.begin(), options_.end(), t);
    if (it != options_.end()) {
      selected_ = std::vector<unsigned>{unsigned(it - options_.begin())};
      customValue_.reset();
    } else {
      selected_ = std::vector<unsigned>{};
      if (t.empty()) customValue_.reset();
      else customValue_ = t;
    }
  }
  if (QorChoiceField* f = choiceField()) f->onTextDidChange(QorZqString(t));
  UIView_MiraPanAndZoomScrollView::scrollToVisibleInContainingPanAndZoomScrollView(*this);
}

// --- Commit ---

void QorUIComboView::commitInput() {
  QorChoiceField* f = choiceField();
  if (!f) return;
  const std::vector<unsigned> selection = selectedIndexes();
  if (!selection.empty()) {
    std::vector<int32_t> v;
    v.reserve(10);
    for (unsigned i : selection) v.push_back(int32_t(i));
    f->commitTextAndSelections(v);
  } else {
    f->commit(QorZqString(customValue_.value_or(std::string())));
  }
}

void QorUIComboView::commit() {
  Ref<QorUIComboView> keep(this);
  commitInput();
  detachFocusIndicator();
  detachInputs();
}

// --- Typing ---

bool QorUIComboView::shouldChangeCharactersInRange(TextField&, mira::ui::TextRange range,
                                                   const std::string& replacement) {
  QorChoiceField* f = choiceField();
  if (!f) return false;
  Ref<QorUIComboView> keep(this);
  const QorKeystroke k = QorRunKeystroke(*f, text(), range, replacement);
  if (!k.accepted) return false;
  if (!k.modified) return true;
  textField_->TextField::setText(k.proposed);
  textField_->setSelectedRange({range.location + k.change.size(), 0});
  NotificationCenter::defaultCenter().postNotificationName(TextField::kTextDidChangeNotification, textField_.get());
  return false;
}

bool QorUIComboView::shouldReturn(TextField&) {
  returnPressed();
  return false;
}

void QorUIComboView::returnPressed() {
  if (!field()) return;
  Ref<QorUIComboView> keep(this);
  QorWidgetHandler* handler = field()->getWidgetHandler();
  if (isLastWidget()) handler->deactivateWidget();
  else handler->nextWidget();
}

void QorUIComboView::insertText(const std::string& text) {
  if (text == "\n" || text == "\t") returnPressed();
}

bool QorUIComboView::keyDown(const mira::ui::KeyPress& key) {
  // Keys reach the view only while it holds the keyboard focus.
  if (mira::ui::Responder::currentFirstResponder() != this) return QorUIWidgetView::keyDown(key);
  if (key.is(mira::ui::Key::Return)) insertText("\n");
  else if (key.is(mira::ui::Key::Tab)) insertText("\t");
  else if (key.is(mira::ui::Key::Backspace) || key.is(mira::ui::Key::Space)) return true;
  else return QorUIWidgetView::keyDown(key);
  return true;
}

Rect QorUIComboView::caretRect() const {
  const mira::ui::TextRange s = textField_->selectedRange();
  const Rect r = textField_->caretRectForPosition(s.location).unionWith(textField_->caretRectForPosition(s.end()));
  return convertRectFromView(r, textField_.get());
}

// --- Taps and focus ---

void QorUIComboView::focusTextArea(std::optional<Point> caretAt) {
  if (textField_->canBecomeFirstResponder()) {
    if (textField_->becomeFirstResponder() && caretAt) textField_->setSelectedRange({NearestCaret(*textField_, caretAt->x), 0});
  } else if (dateView_) {
    dateView_->becomeFirstResponder();
  } else {
    UIView_MiraPanAndZoomScrollView::scrollToVisibleInContainingPanAndZoomScrollView(*this);
  }
}

void QorUIComboView::handleTap(mira::ui::GestureRecognizer* recognizer) {
  Ref<QorUIComboView> keep(this);
  const Point p = recognizer->locationInView(textField_.get());
  const bool hit = textField_->bounds().containsPoint(p);
  if (edit_ && hit) {
    focusTextArea(p);
    return;
  }
  becomeFirstResponder();
  if (choiceInput_) choiceInput_->present();
}

void QorUIComboView::takeFocusOnEntry() {
  textField_->returnKeyType = returnKeyType() == kReturnKeyDone ? mira::ui::ReturnKeyType::Done
                                                                 : mira::ui::ReturnKeyType::Next;
  if (edit_) {
    const Rect f = frame();
    if (hitPoint_.x > f.origin.x + f.size.width - dropDownWidth()) {
      becomeFirstResponder();
      if (choiceInput_) choiceInput_->present();
    } else {
      std::optional<Point> caretAt;
      if (hitPoint_.x != -1 && hitPoint_.y != -1 && superview())
        caretAt = textField_->convertPointFromView(hitPoint_, superview());
      focusTextArea(caretAt);
    }
  } else {
    becomeFirstResponder();
    if (choiceInput_) choiceInput_->present();
  }
  const std::string t = text();
  if (!t.empty() && std::find(options_.begin(), options_.end(), t) == options_.end()) customValue_ = t;
}

bool QorUIComboView::canBecomeFirstResponder() const {
  if (QorUIAutoscrollAwareInput::inKeyboardArea()) return true;
  return talvoreader::MiraApp::keyboardVisible();
}

bool QorUIComboView::becomeFirstResponder() {
  requesting_ = true;
  const bool became = QorUIWidgetView::becomeFirstResponder();
  requesting_ = false;
  return became;
}

bool QorUIComboView::resignFirstResponder() {
  Ref<QorUIComboView> keep(this);
  const bool resigned = mira::ui::View::resignFirstResponder();
  if (resigned && field() && !textField_->requestingFirstResponder() && field()->isCurrentWidget())
    field()->getWidgetHandler()->deactivateWidget();
  return resigned;
}

mira::ui::View* QorUIComboView::keyboardAreaInputView() const {
  return QorUIAutoscrollAwareInput::inKeyboardArea() ? inputView_.get() : nullptr;
}

void QorUIComboView::didLeaveWindow() {
  // A view taken away without a commit lets its popovers go too.
  if (choiceInput_) choiceInput_->dismissNow();
  if (dateInput_) dateInput_->dismissNow();
}

// --- Geometry ---

void QorUIComboView::setFrame(const Rect& frame) {
  QorUIWidgetView::setFrame(frame);
  layoutSubviews();
}

void QorUIComboView::layoutSubviews() {
  QorUIWidgetView::layoutSubviews();
  if (!textField_) return;
  const Rect b = bounds();
  textField_->setFrame(Rect::make(b.origin.x, b.origin.y, std::max(0.0, b.size.width - dropDownWidth()), b.size.height));
  if (QorChoiceField* f = choiceField()) {
    const float size = f->getScaledFontSize(0) / zqdev::mainScreenScale();
    if (size > 0) textField_->setFont(textField_->font()->fontWithSize(size));
  }
}
