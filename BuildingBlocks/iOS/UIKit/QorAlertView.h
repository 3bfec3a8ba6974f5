// The alert wrapper through which screens ask the user to confirm, to type a short text or to take
// note of a message. A caller adds a cancel button and other buttons, each with an optional action,
// may give the first other button an enabler and the alert a text-field style, and shows it; it
// need not keep the wrapper, which holds itself until its dismissal has been handled. After every
// dismissal (a tap, Return in a field, a forced dismissal) the button's action runs, then the
// completion; while the alert shows, documents handed in by other applications are not opened.
// Misuse of the builder (a second cancel button, an enabler on a later button, Return reaching a
// wrapper of the default style) is the fatal consistency check. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/uikit/AlertView.h"

class QorAlertView : public mira::platform::Object,
                     public mira::ui::AlertViewDelegate,
                     public mira::ui::AlertTextFieldDelegate {
 public:
  using Block = std::function<void(QorAlertView*)>;
  using Enabler = std::function<bool(QorAlertView*)>;
  // The platform's alert styles.
  enum : int32_t { kStyleDefault = 0, kStyleSecureTextInput = 1, kStylePlainTextInput = 2, kStyleLoginAndPasswordInput = 3 };

  // One OK button (the viewer's "IDS_OK_STR"), no action.
  static void showAlertWithTitle(const std::string& title, const std::string& message);
  // Holds itself from here until its dismissal has been handled; observes force-dismiss-modals.
  static mira::platform::Ref<QorAlertView> initWithTitle(const std::string& title, const std::string& message,
                                                         Block completion = nullptr);
  ~QorAlertView() override;

  void addCancelButtonWithTitle(const std::string& title, Block action);
  void addButtonWithTitle(const std::string& title, Block action);
  // Only as the first other button; the enabler decides whether that button takes taps (nil: always).
  void addButtonWithTitle(const std::string& title, Block action, Enabler enabler);

  // Closes popovers, blocks handed-in documents and shows the alert. An alert with no button at all
  // gets the OK button as its cancel button.
  void show();
  // The force-dismiss-modals handler: with dismissOnForceDismissUIElement, closes the alert without
  // animation as if the cancel button (or, reversed, the first other button) was tapped.
  void forceDismiss();

  int32_t alertViewStyle() const { return static_cast<int32_t>(alertView_->alertViewStyle()); }
  void setAlertViewStyle(int32_t style);
  int cancelButtonIndex() const { return alertView_->cancelButtonIndex(); }
  bool isVisible() const { return alertView_->isVisible(); }
  mira::ui::AlertTextField* textFieldAtIndex(size_t index) const { return alertView_->textFieldAtIndex(index); }
  mira::ui::AlertView* alertView() const { return alertView_.get(); }

  // Button index to action; only buttons with an action have an entry.
  const std::map<int, Block>& buttons() const { return buttons_; }
  const Block& completion() const { return completion_; }
  const Enabler& firstOtherButtonEnabler() const { return firstOtherButtonEnabler_; }
  int firstOtherButtonIndex() const { return firstOtherButtonIndex_; }
  bool hasCancelButton() const { return hasCancelButton_; }
  bool hasOtherButton() const { return hasOtherButton_; }
  // Set from creation until the dismissal has been handled.
  QorAlertView* retainedSelf() const { return retainedSelf_.get(); }
  bool dismissOnForceDismissUIElement = false;
  bool okCancelButtonsReversed = false;

  // Delegate operations of the alert and its fields.
  void didDismissWithButtonIndex(mira::ui::AlertView& alert, int index) override;
  bool alertViewShouldEnableFirstOtherButton(mira::ui::AlertView& alert) override;
  bool textFieldShouldReturn(mira::ui::AlertTextField& field) override;

 private:
  QorAlertView() = default;
  void prepareTextFields();

  mira::platform::Ref<mira::ui::AlertView> alertView_;
  std::map<int, Block> buttons_;
  Block completion_;
  Enabler firstOtherButtonEnabler_;
  int firstOtherButtonIndex_ = -1;
  bool hasCancelButton_ = false;
  bool hasOtherButton_ = false;
  mira::platform::Ref<QorAlertView> retainedSelf_;
};
