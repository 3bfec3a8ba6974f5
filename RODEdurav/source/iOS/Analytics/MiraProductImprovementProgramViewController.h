// The consent screen of usage analytics: what the program is, a link to our page that explains what
// is collected, and the two answers, which the front end records (allow: tracking on for good;
// don't allow: off for good). A modal child inside the curtain on a tablet, presented on a phone;
// only an answer closes it. While it is up, a file another application hands over is not opened.
#pragma once

#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/uikit/Control.h"
#include "platform/uikit/Label.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/NavigationBar.h"

// The explanation page: a page of the application bundle ("help/usage-figures.html"), or any
// address with a scheme stored in its place.
#define MIRAPRODUCTIMPROVEMENTPROGRAMVIEWCONTROLLER_CONSTANTS(X) \
  X(color, rightPaneBackgroundColor, 241 / 255.0, 241 / 255.0, 241 / 255.0, 1.0) \
  X(string, learnMoreAddress, "help/usage-figures.html")
BB_DECLARE_CONSTANTS(MiraProductImprovementProgramViewControllerConstants,
                     MIRAPRODUCTIMPROVEMENTPROGRAMVIEWCONTROLLER_CONSTANTS);

class MiraProductImprovementProgramViewController : public MiraBaseUIViewController {
 public:
  // The screen's views are made in code whatever the nib name and bundle; form-sheet style.
  static mira::platform::Ref<MiraProductImprovementProgramViewController> initWithNibName(
      const std::string& nibName, const mira::platform::Bundle* bundle);
  MiraProductImprovementProgramViewController();

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void learnMore(mira::ui::Control* sender);
  void allow(mira::ui::Control* sender);
  void dontAllow(mira::ui::Control* sender);

  // The views (the screen's own while it lives).
  mira::ui::NavigationItem* titleNavItem() const { return titleNavItem_.get(); }
  mira::ui::Button* learnMoreButton() const { return learnMoreButton_.lock().get(); }
  mira::ui::Label* messageLabel() const { return messageLabel_.lock().get(); }
  mira::ui::Button* allowButton() const { return allowButton_.lock().get(); }
  mira::ui::Button* dontAllowButton() const { return dontAllowButton_.lock().get(); }

  // The explanation page's address: the setting, a bundle page made a file URL.
  static std::optional<mira::platform::URL> learnMoreURL();

 private:
  void dismissScreen();

  mira::platform::Ref<mira::ui::NavigationItem> titleNavItem_;
  mira::platform::Weak<mira::ui::NavigationBar> titleBar_;
  mira::platform::Weak<mira::ui::Button> learnMoreButton_;
  mira::platform::Weak<mira::ui::Label> messageLabel_;
  mira::platform::Weak<mira::ui::Button> allowButton_;
  mira::platform::Weak<mira::ui::Button> dontAllowButton_;
};
