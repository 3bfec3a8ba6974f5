#include "forms_ui/QorUIListView.h"

#include "forms/QorWidgetHandler.h"
#include "platform/uikit/GestureRecognizers.h"

BB_DEFINE_CONSTANTS_CLASS(QorUIListViewConstants)
#define BB_CONSTANTS_CLASS QorUIListViewConstants
QOR_UI_LIST_VIEW_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;

std::vector<unsigned> QorIndexesWithinOptions(const std::vector<unsigned>& indexes, size_t optionCount) {
  std::vector<unsigned> kept;
  kept.reserve(indexes.size());
  for (unsigned i : indexes)
    if (i < optionCount) kept.push_back(i);
  return kept;
}

Ref<QorUIListView> QorUIListView::initWithFrame(const Rect& frame, Point hitPoint, QorChoiceField* field,
                                                bool required) {
  return mira::platform::make<QorUIListView>(frame, hitPoint, field, required);
}

QorUIListView::QorUIListView(const Rect& frame, Point hitPoint, QorChoiceField* field, bool required)
    : QorUIWidgetView(frame, field, required, false), hitPoint_(hitPoint) {
  auto recognizer = mira::platform::make<mira::ui::TapGestureRecognizer>(
      this, [this](mira::ui::GestureRecognizer* r) { tap(r); });
  addGestureRecognizer(recognizer.get());
  choiceInput_ = QorUIChoiceInput::choiceInputWithDelegate(this);
}

QorUIListView::~QorUIListView() {
  if (choiceInput_) choiceInput_->detach();
}

QorChoiceField* QorUIListView::choiceField() const { return static_cast<QorChoiceField*>(field()); }

void QorUIListView::setOptions(const std::vector<std::string>& options) {
  options_ = options;
  if (selected_) selected_ = QorIndexesWithinOptions(*selected_, options_.size());
}

void QorUIListView::setSelectedIndexes(const std::vector<unsigned>& indexes) {
  Ref<QorUIListView> keep(this);
  const bool hadValue = selected_.has_value();
  selected_ = QorIndexesWithinOptions(indexes, options_.size());
  observeValueForKeyPath(kQorSelectedIndexesKey, hadValue);
  if (choiceInput_) choiceInput_->selectionDidChange();
}

void QorUIListView::observeValueForKeyPath(const std::string& keyPath, bool hadValue) {
  if (keyPath != QorUIListViewConstants::selectedIndexesKeyPath()) return;
  // The field's first filling is what the page already shows.
  if (!hadValue || !selected_) return;
  commitAppearance();
  if (commitOnSelChange_) commitInput();
}

std::vector<int32_t> QorUIListView::selectedIndexesAsVector() const {
  std::vector<int32_t> v;
  v.reserve(10);
  if (selected_)
    for (unsigned i : *selected_) v.push_back(int32_t(i));
  return v;
}

void QorUIListView::commitAppearance() {
  if (QorChoiceField* f = choiceField()) f->commitAppearance(selectedIndexesAsVector(), QorField::UpdateThisWidgetOnly);
}

void QorUIListView::commitInput() {
  if (QorChoiceField* f = choiceField()) f->commitSelections(selectedIndexesAsVector());
}

void QorUIListView::commit() {
  Ref<QorUIListView> keep(this);
  commitInput();
  detachFocusIndicator();
  if (choiceInput_) choiceInput_->detach();
}

void QorUIListView::insertText(const std::string& text) {
  if (!field() || (text != "\n" && text != "\t")) return;
  Ref<QorUIListView> keep(this);
  QorWidgetHandler* handler = field()->getWidgetHandler();
  const bool last = isLastWidget();
  if (text == "\n") {
    if (last) handler->deactivateWidget();
    else handler->nextWidget();
  } else if (!last) {
    handler->nextWidget();
  }
}

bool QorUIListView::keyDown(const mira::ui::KeyPress& key) {
  // Keys reach the view only while it holds the keyboard focus.
  if (mira::ui::Responder::currentFirstResponder() != this) return QorUIWidgetView::keyDown(key);
  if (key.is(mira::ui::Key::Return)) insertText("\n");
  else if (key.is(mira::ui::Key::Tab)) insertText("\t");
  else if (key.is(mira::ui::Key::Backspace) || key.is(mira::ui::Key::Space)) return true;
  else return QorUIWidgetView::keyDown(key);
  return true;
}

void QorUIListView::tap(mira::ui::GestureRecognizer*) {
  Ref<QorUIListView> keep(this);
  becomeFirstResponder();
  if (choiceInput_) choiceInput_->present();
}

bool QorUIListView::canBecomeFirstResponder() const {
  if (QorUIAutoscrollAwareInput::inKeyboardArea()) return true;
  return QorUIWidgetView::canBecomeFirstResponder();
}

void QorUIListView::takeFocusOnEntry() {
  QorUIWidgetView::takeFocusOnEntry();
  if (choiceInput_) choiceInput_->present();
}

mira::ui::View* QorUIListView::keyboardAreaInputView() const {
  return QorUIAutoscrollAwareInput::inKeyboardArea() ? inputView_.get() : nullptr;
}

void QorUIListView::didLeaveWindow() {
  // A view taken away without a commit lets its popover go too.
  if (choiceInput_) choiceInput_->dismissNow();
}
