/*
 * Turns taps, drags, long presses and keys into the button field's mouse-down and activate
 * actions, and shows the pressed look. A tap runs the whole sequence at once, while drag spreads
 * it from the start of the press to its release; keys arrive through insertText, where a space
 * acts as a tap. An action can end the editing, so these methods hold the view alive and fetch the
 * field again after it. The pressed look is just the background colour, and timer_ ends the short
 * blink of a tap.
 */
#include "forms_ui/QorUIButtonView.h"

#include "forms/QorWidgetHandler.h"
#include "forms_ui/QorUIButtonViewConstants.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/uikit/GestureRecognizers.h"
#include "platform/uikit/Touch.h"

BB_DEFINE_CONSTANTS_CLASS(QorUIButtonViewConstants)
#define BB_CONSTANTS_CLASS QorUIButtonViewConstants
QOR_UI_BUTTON_VIEW_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Ref;
using mira::platform::Rect;
using mira::ui::GestureRecognizer;
using mira::ui::GestureRecognizerState;

Ref<QorUIButtonView> QorUIButtonView::initWithFrame(const Rect& frame, QorButtonField* field, bool required) {
  return mira::platform::make<QorUIButtonView>(frame, field, required);
}

QorUIButtonView::QorUIButtonView(const Rect& frame, QorButtonField* field, bool required)
    : QorUIWidgetView(frame, field, required, false) {
  auto tap = mira::platform::make<mira::ui::TapGestureRecognizer>(
      this, [this](GestureRecognizer* recognizer) { handleTap(recognizer); });
  tap->delegate = this;
  addGestureRecognizer(tap.get());
}

QorUIButtonView::~QorUIButtonView() { resetTimer(); }

// The unchecked cast rests on the constructor, which accepts nothing but a QorButtonField.
QorButtonField* QorUIButtonView::buttonField() const { return static_cast<QorButtonField*>(field()); }

// No separate flag is kept, so any background that is not fully transparent reads as highlighted.
bool QorUIButtonView::isHighlighted() const { return backgroundColor().alpha > 0; }

void QorUIButtonView::setPushButton(bool pushButton) {
  pushButton_ = pushButton;
  if (!pushButton) return;
  // The pan catches a moving finger and the long press a still one; both feed drag, so they share
  // one press sequence.
  auto pan = mira::platform::make<mira::ui::PanGestureRecognizer>(this,
                                                                   [this](GestureRecognizer* r) { drag(r); });
  auto press = mira::platform::make<mira::ui::LongPressGestureRecognizer>(
      this, [this](GestureRecognizer* r) { drag(r); });
  addGestureRecognizer(pan.get());
  addGestureRecognizer(press.get());
}

void QorUIButtonView::commit() {
  if (QorButtonField* f = buttonField()) f->commitValue();
  // Runs even when the field is gone, so the indicator does not outlast the commit.
  detachFocusIndicator();
}

// --- The pressed look ---

void QorUIButtonView::beginHighlight() {
  if (highlight_ == kHighlightNone) return;
  // Stops a blink still running, whose timer would otherwise clear the look in the middle of a
  // press.
  resetTimer();
  setBackgroundColor(QorUIButtonViewConstants::highlightColor());
}

void QorUIButtonView::clearHighlight() {
  setBackgroundColor(mira::platform::Color::clearColor());
  resetTimer();
}

void QorUIButtonView::blinkHighlight() {
  if (highlight_ == kHighlightNone) return;
  // This also cancels the previous blink's timer, so a second quick tap gets the full highlight
  // time.
  beginHighlight();
  mira::platform::Weak<QorUIButtonView> weak(this);
  timer_ = mira::platform::Timer::scheduledTimerWithTimeInterval(
      QorUIButtonViewConstants::highlightTime(), false, [weak](mira::platform::Timer&) {
        if (Ref<QorUIButtonView> view = weak.lock()) view->clearHighlight();
      });
}

void QorUIButtonView::resetTimer() {
  if (!timer_) return;
  // Moved out first, so timer_ is already empty while the timer is being invalidated.
  Ref<mira::platform::Timer> timer = std::move(timer_);
  timer_ = nullptr;
  timer->invalidate();
}

// --- Taps, presses and keys ---

void QorUIButtonView::handleTap(GestureRecognizer*) {
  Ref<QorUIButtonView> keep(this);
  QorButtonField* f = buttonField();
  if (!f) return;
  f->executeMouseDownAction();
  if (pushButton_) blinkHighlight();
  // The mouse-down action may have taken the field away, so f is not used again; the same test
  // follows update.
  if (!buttonField()) return;
  buttonField()->update();
  if (buttonField()) buttonField()->executeActivateAction();
}

void QorUIButtonView::drag(GestureRecognizer* recognizer) {
  Ref<QorUIButtonView> keep(this);
  if (!buttonField() || !recognizer) return;
  const GestureRecognizerState state = recognizer->state();
  if (state == GestureRecognizerState::Began) {
    buttonField()->executeMouseDownAction();
    beginHighlight();
    return;
  }
  if (state == GestureRecognizerState::Changed) return;
  // Reached by every state but Began and Changed, so a cancelled gesture also loses the pressed
  // look, though only Ended may activate the button.
  clearHighlight();
  if (state != GestureRecognizerState::Ended) return;
  const mira::platform::Point p = recognizer->locationInView(this);
  const Rect b = bounds();
  // Letting go outside the button abandons the press. The far edges are excluded: in bounds 100
  // wide from 0, x = 99 activates and x = 100 does not.
  if (p.x < b.minX() || p.x >= b.maxX() || p.y < b.minY() || p.y >= b.maxY()) return;
  buttonField()->executeActivateAction();
  // The update is skipped if the action removed the field.
  if (buttonField()) buttonField()->update();
}

void QorUIButtonView::insertText(const std::string& text) {
  Ref<QorUIButtonView> keep(this);
  if (text == " ") {
    handleTap(nullptr);
    return;
  }
  if (!field() || (text != "\n" && text != "\t")) return;
  QorWidgetHandler* handler = field()->getWidgetHandler();
  // Read before the handler is called, because moving on or ending the editing can change the
  // answer. On the last widget Return ends the editing and Tab does nothing.
  const bool last = isLastWidget();
  if (text == "\n") {
    if (last) handler->deactivateWidget();
    else handler->nextWidget();
  } else if (!last) {
    handler->nextWidget();
  }
}

bool QorUIButtonView::keyDown(const mira::ui::KeyPress& key) {
  // Keys reach the view only while it holds the keyboard focus.
  if (mira::ui::Responder::currentFirstResponder() != this) return QorUIWidgetView::keyDown(key);
  // Key presses are mapped to the characters insertText understands, so both routes behave alike.
  if (key.is(mira::ui::Key::Return)) insertText("\n");
  else if (key.is(mira::ui::Key::Tab)) insertText("\t");
  else if (key.is(mira::ui::Key::Space)) insertText(" ");
  else return QorUIWidgetView::keyDown(key);
  // The key counts as handled even where insertText did nothing, as for Tab on the last widget.
  return true;
}
