// Alerts: a box over a dimmed screen with a title, a message, up to two text fields and buttons.
// The alert keeps itself alive from show() until its did-dismiss call, after which the fields are
// wiped (the delegate still reads them there). Delegate order:
//   a button tapped         clicked, willDismiss, [fade], didDismiss (all with its index)
//   dismissal by code       willDismiss, [fade], didDismiss (the given index; no clicked)
//   forced dismissal        willDismiss, didDismiss with the cancel index (no clicked, no fade)
// alertViewShouldEnableFirstOtherButton is asked when the alert is shown and again whenever the
// text of a field changes. Secure text is drawn as bullets and wiped when the alert goes away.
#pragma once

#include <string>
#include <vector>

#include "platform/uikit/Control.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/Window.h"

namespace mira::ui {

class AlertView;

enum class AlertViewStyle : uint8_t { Default, SecureTextInput, PlainTextInput, LoginAndPasswordInput };

class AlertViewDelegate {
 public:
  virtual ~AlertViewDelegate() = default;
  virtual void clickedButtonAtIndex(AlertView&, int /*index*/) {}
  virtual void willPresentAlertView(AlertView&) {}
  virtual void didPresentAlertView(AlertView&) {}
  virtual void willDismissWithButtonIndex(AlertView&, int /*index*/) {}
  virtual void didDismissWithButtonIndex(AlertView&, int /*index*/) {}
  virtual bool alertViewShouldEnableFirstOtherButton(AlertView&) { return true; }
};

class AlertTextField;

// Hears of the Return key in an alert's text field.
class AlertTextFieldDelegate {
 public:
  virtual ~AlertTextFieldDelegate() = default;
  // The line break is never inserted, whatever the answer.
  virtual bool textFieldShouldReturn(AlertTextField&) { return true; }
};

// A one-line text field of an alert: takes typed text while first responder, at its caret or over
// its selection. A typed line break is the Return key: it goes to the delegate and inserts nothing.
// The caret keys move and select as in a text field (textediting::MoveCaret); select all, copy,
// cut and paste go through the general pasteboard (no copying out of a secure field).
class AlertTextField : public View {
 public:
  AlertTextField();
  ~AlertTextField() override;
  const std::string& text() const { return text_; }
  // The caret goes to the end.
  void setText(const std::string& text);
  TextRange selectedRange() const { return selection_; }
  void setSelectedRange(TextRange r);
  bool isSecureTextEntry() const { return secure_; }
  void setSecureTextEntry(bool s);
  // Overwrites the text's bytes before clearing it.
  void wipe();
  std::function<void()> onChange;
  // Not owned.
  AlertTextFieldDelegate* delegate = nullptr;
  ReturnKeyType returnKeyType = ReturnKeyType::Default;
  TextFieldViewMode clearButtonMode = TextFieldViewMode::Never;

  bool canBecomeFirstResponder() const override { return true; }
  bool isTextInput() const override { return true; }
  void insertText(const std::string& text) override;
  void deleteBackward() override;
  bool keyDown(const KeyPress& key) override;
  bool canPerformAction(const std::string& action, platform::Object* sender) const override;
  void performAction(const std::string& action, platform::Object* sender) override;
  bool becomeFirstResponder() override;
  void didResignFirstResponder() override { setNeedsDisplay(); }
  void touchesEnded(const TouchSet&, const Event&) override { becomeFirstResponder(); }
  void layoutSubviews() override;
  void drawRect(const Rect& rect) override;

 private:
  // Grows the text without leaving copies of it in freed memory.
  void append(std::string_view s);
  // Puts `s` in place of `r` in the text's own bytes (none left behind), the caret after it.
  void replaceRange(TextRange r, std::string_view s);
  void show();
  // The x of the caret before byte `position`, in the field's coordinates.
  double xOf(size_t position) const;
  std::string text_;
  TextRange selection_;
  bool caretAtStart_ = false;
  bool secure_ = false;
  // Shows the text, or bullets for secure text (the label never holds a secret).
  Ref<Label> label_;
};

class AlertView : public View {
 public:
  static constexpr double kWidth = 270;
  static constexpr double kFadeDuration = 0.2;

  AlertView(std::string title, std::string message, AlertViewDelegate* delegate, const std::string& cancelButtonTitle,
            const std::vector<std::string>& otherButtonTitles);
  ~AlertView() override;

  const std::string& title() const { return title_; }
  const std::string& message() const { return message_; }
  // Not owned: the delegate must outlive the alert's visibility (or be cleared).
  AlertViewDelegate* delegate = nullptr;
  AlertViewStyle alertViewStyle() const { return style_; }
  void setAlertViewStyle(AlertViewStyle style);
  // The fields of the style (login: 0 the login, 1 the password); nullptr for another index.
  AlertTextField* textFieldAtIndex(size_t index) const;

  int addButtonWithTitle(const std::string& title);
  std::string buttonTitleAtIndex(int index) const;
  int numberOfButtons() const { return int(buttons_.size()); }
  int cancelButtonIndex() const { return cancelIndex_; }
  // Makes an existing button the cancel button (-1: none).
  void setCancelButtonIndex(int index);
  int firstOtherButtonIndex() const;
  // Whether the first other button takes taps now.
  bool isFirstOtherButtonEnabled() const;

  void show();
  bool isVisible() const { return visible_; }
  // Dismissal by code: willDismiss and didDismiss with `index`, no clicked.
  void dismissWithClickedButtonIndex(int index, bool animated);
  // The system takes the alert away (the application goes to the background): dismissal without
  // animation reporting the cancel index (or -1 without a cancel button).
  void forceDismiss();
  // Every alert on screen, oldest first.
  static std::vector<AlertView*> visibleAlerts();

  // The views of the box (tests tap them).
  Button* buttonAtIndex(int index) const;
  void layoutSubviews() override;
  void drawRect(const Rect& rect) override;
  // Return taps the first other button (when it takes taps, else a lone cancel button); Escape taps
  // the cancel button.
  bool keyDown(const KeyPress& key) override;

 private:
  void buttonTapped(int index);
  void refreshFirstOther();
  void finish(int index);
  void build();

  std::string title_, message_;
  AlertViewStyle style_ = AlertViewStyle::Default;
  std::vector<Ref<Button>> buttons_;
  std::vector<Ref<AlertTextField>> fields_;
  Ref<Label> titleLabel_, messageLabel_;
  int cancelIndex_ = -1;
  bool visible_ = false, dismissing_ = false;
  Ref<Window> window_;
  Window* previousKey_ = nullptr;
};

}  // namespace mira::ui
