// The password prompt: the document's file name, a secure field and Cancel and Open. It answers its
// request once, when it disappears (the password after Open or Return, cancelled otherwise), and
// wakes the waiting document thread. A prompt that goes away without ever disappearing answers
// cancelled, so the document thread is never left waiting.
#pragma once

#include <functional>

#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationBar.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/TextField.h"

namespace talvoreader {
class QorStandardSecurityCallback;
}
class MiraSecurityTextField;

#define MIRASTANDARDSECURITYVIEWCONTROLLER_CONSTANTS(X) \
  X(float, topPadding, 15.0f)                           \
  X(color, errorFieldPlaceholderColor, 1.0, 0.0, 0.0, 0.3)
BB_DECLARE_CONSTANTS(MiraStandardSecurityViewControllerConstants, MIRASTANDARDSECURITYVIEWCONTROLLER_CONSTANTS);

class MiraStandardSecurityViewController : public MiraBaseUIViewController, public mira::ui::TextFieldDelegate {
 public:
  // The fade over the right end of the file name.
  static constexpr double kFadeWidth = 50;
  static constexpr double kFadeGrey = 0.9;

  // Keeps the request and the file name; presented as a form sheet.
  MiraStandardSecurityViewController(talvoreader::QorStandardSecurityCallback* securityCallback, std::string docTitle);
  static mira::platform::Ref<MiraStandardSecurityViewController> initWithSecurityCallback(
      talvoreader::QorStandardSecurityCallback* securityCallback, std::string docTitle);
  // Answers cancelled when the prompt never answered.
  ~MiraStandardSecurityViewController() override;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  unsigned supportedInterfaceOrientations() const override;

  // Open: the typed text is the answer. Cancel: the request is refused. Both dismiss the prompt.
  void doOpen(mira::ui::Control* sender);
  void doCancel(mira::ui::Control* sender);
  bool shouldReturn(mira::ui::TextField& field) override;
  // Refuses the request at once, before the prompt has gone (its going answers nothing more): the
  // program is ending and will not wait for the prompt's animation.
  void cancelNow() { answer(false); }

  mira::ui::NavigationBar* navBar() const { return navBar_.lock().get(); }
  mira::ui::Label* accessLabel() const { return accessLabel_.lock().get(); }
  MiraSecurityTextField* password() const;
  mira::ui::View* passwordSubView() const { return passwordSubView_.lock().get(); }
  mira::ui::ScrollView* docScrollView() const { return docScrollView_.lock().get(); }
  mira::ui::Label* docLabel() const { return docLabel_.lock().get(); }
  mira::ui::Button* cancelButton() const { return cancelButton_.lock().get(); }
  mira::ui::Button* openButton() const { return openButton_.lock().get(); }
  talvoreader::QorStandardSecurityCallback* securityCallback() const { return securityCallback_; }
  bool openPressed() const { return openPressed_; }
  const std::string& docTitle() const { return docTitle_; }
  bool answered() const { return answered_; }
  // Told once the request has its answer (true: a password was given), before the document thread
  // goes on with it.
  std::function<void(bool withPassword)> onAnswer;

 private:
  void dismiss();
  // Fills the request once and wakes the document thread.
  void answer(bool withPassword);

  mira::platform::Weak<mira::ui::NavigationBar> navBar_;
  mira::platform::Weak<mira::ui::Label> accessLabel_;
  mira::platform::Weak<mira::ui::TextField> password_;
  mira::platform::Weak<mira::ui::View> passwordSubView_;
  mira::platform::Weak<mira::ui::ScrollView> docScrollView_;
  mira::platform::Weak<mira::ui::Label> docLabel_;
  mira::platform::Weak<mira::ui::Button> cancelButton_, openButton_;
  talvoreader::QorStandardSecurityCallback* securityCallback_;
  bool retry_;  // an earlier password of this open was wrong
  bool openPressed_ = false;
  bool answered_ = false;
  bool dismissing_ = false;
  std::string docTitle_;
};
