// The view over a check box, radio button or push button while it is the current field. It draws
// nothing of the button (the page shows the button's appearance below it): it turns taps, presses
// and the space, Return and Tab keys into the field's mouse-down and activate actions and its state
// change, shows the pressed look of a push button (a grey fill, for highlightTime after a tap and
// until release while held), and takes part in the tab order.
#pragma once

#include "forms/QorButtonField.h"
#include "forms_ui/QorUIWidgetView.h"
#include "platform/foundation/Timer.h"
#include "platform/uikit/GestureRecognizer.h"

class QorUIButtonView : public QorUIWidgetView, public QorButtonView, public mira::ui::GestureRecognizerDelegate {
 public:
  // Highlight modes of the widget's "H" entry.
  static constexpr int kHighlightNone = 0;
  static constexpr int kHighlightInvert = 1;

  // A frame in points over the field (which must be given).
  static mira::platform::Ref<QorUIButtonView> initWithFrame(const mira::platform::Rect& frame, QorButtonField* field,
                                                            bool required);
  QorUIButtonView(const mira::platform::Rect& frame, QorButtonField* field, bool required);
  ~QorUIButtonView() override;

  QorButtonField* buttonField() const;
  bool pushButton() const { return pushButton_; }
  int highlight() const { return highlight_; }
  // Whether the pressed look is shown.
  bool isHighlighted() const;

  // --- What the field asks ---
  // A push button also takes presses (a pan or a long press).
  void setPushButton(bool pushButton) override;
  void setHighlight(int mode) override { highlight_ = mode; }
  void commit() override;
  void blinkHighlight() override;
  void beginHighlight() override;
  void clearHighlight() override;
  void resetTimer();

  // --- Taps, presses and keys ---
  // Mouse-down, the pressed look of a push button, the state change, activate.
  void handleTap(mira::ui::GestureRecognizer* recognizer);
  void drag(mira::ui::GestureRecognizer* recognizer);
  bool isTextInput() const override { return true; }
  bool hasText() const { return false; }
  // " " taps; "\n" ends the editing on the last field and moves on elsewhere; "\t" moves on.
  void insertText(const std::string& text) override;
  void deleteBackward() override {}
  bool keyDown(const mira::ui::KeyPress& key) override;

 protected:
  void didLeaveWindow() override { resetTimer(); }

 private:
  bool pushButton_ = false;
  int highlight_ = kHighlightInvert;
  mira::platform::Ref<mira::platform::Timer> timer_;
};
