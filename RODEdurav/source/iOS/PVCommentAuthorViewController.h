// The author dialog: asked before the first comment while no author name is stored. The user types
// a name and saves it, or skips and takes the default author; either way the name is stored, the
// dialog goes, and the comment creation that waited for it continues once the dialog has gone.
// The waiting creation belongs to a document: when its comment manager is gone by then (the
// document closed under the dialog), only the name is stored. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"
#include "RODEdurav/source/PVCommentManager.h"
#include "RODEdurav/source/iOS/PVCommentUIServices.h"
#include "platform/uikit/Control.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationBar.h"
#include "platform/uikit/TextField.h"

// Space between the label and the group (half of it on a phone); space below the group; the
// tallest dialog a tablet shows before the label takes the shorter text.
#define PV_COMMENT_AUTHOR_VIEW_CONTROLLER_CONSTANTS(X) \
  X(float, topPadding, 20.0f)                          \
  X(float, bottomPadding, 30.0f)                       \
  X(float, maxTabletHeight, 412.0f)
BB_DECLARE_CONSTANTS(PVCommentAuthorViewControllerConstants, PV_COMMENT_AUTHOR_VIEW_CONTROLLER_CONSTANTS);

namespace talvoreader {

class PVCommentToolHandler;

class PVCommentAuthorViewController : public MiraBaseUIViewController,
                                      public mira::ui::TextFieldDelegate,
                                      public PVCommentAuthorDialog {
 public:
  // The interface files of the two layouts.
  static constexpr const char* kTabletNibName = "PVCommentAuthorView_iPad";
  static constexpr const char* kPhoneNibName = "PVCommentAuthorView_iPhone";

  explicit PVCommentAuthorViewController(PVCommentToolHandler* handler);
  // The dialog for the handler's waiting creation: the layout of this device, a form sheet, and the
  // first keyboard appearance observed.
  static mira::platform::Ref<PVCommentAuthorViewController> initWithHandler(PVCommentToolHandler* handler);
  ~PVCommentAuthorViewController() override;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  unsigned supportedInterfaceOrientations() const override;
  // A document handed in closes the dialog: no name is stored and nothing is created.
  void forceDismiss() override;

  // PVCommentAuthorDialog
  mira::ui::ViewController* viewController() override { return this; }
  void assignFirstResponder() override;

  // Save: the typed text, or the default author when the field is empty. Skip: the default author.
  void save(mira::ui::Control* sender);
  void skip(mira::ui::Control* sender);
  // Return acts as Save.
  bool shouldReturn(mira::ui::TextField& field) override;
  // Stores the name, closes the dialog and, once it has gone, continues the waiting creation.
  void setAuthorNameAndExit(const std::string& name);

  float dialogHeight() const;
  mira::ui::NavigationBar* navBar() const { return navBar_.lock().get(); }
  mira::ui::Label* accessLabel() const { return accessLabel_.lock().get(); }
  mira::ui::View* authorSubView() const { return authorSubView_.lock().get(); }
  mira::ui::TextField* author() const { return author_.lock().get(); }
  mira::ui::Button* saveButton() const { return saveButton_.lock().get(); }
  mira::ui::Button* skipButton() const { return skipButton_.lock().get(); }
  PVCommentToolHandler* handler() const { return handler_; }

  // Outlets, set by the interface file's builder.
  void setOutlets(mira::ui::NavigationBar* bar, mira::ui::Label* label, mira::ui::View* group,
                  mira::ui::TextField* field, mira::ui::Button* save, mira::ui::Button* skip);

 private:
  void keyboardWillShow(const mira::platform::Notification& note);
  void stopObservingKeyboard();
  // Takes the dialog away (animated or not); `then` runs once it has gone.
  void close(bool animated, std::function<void()> then);

  mira::platform::Weak<mira::ui::NavigationBar> navBar_;
  mira::platform::Weak<mira::ui::Label> accessLabel_;
  mira::platform::Weak<mira::ui::View> authorSubView_;
  mira::platform::Weak<mira::ui::TextField> author_;
  mira::platform::Weak<mira::ui::Button> saveButton_, skipButton_;
  PVCommentToolHandler* handler_;
  // Holds null once the handler's comment manager (and with it the handler) is gone.
  PVCommentManager::LivenessToken commentManagerAlive_;
  bool exiting_ = false;
};

}  // namespace talvoreader
