// The document stack of the split root view. Its bottom controller is a placeholder, so a stack of
// one shows no document: the first push above it slides the document view in, and popping back to
// it slides the file browser in first and pops once the slide is over. Stack changes that must not
// slide (replacing the loading screen, closing a document to open the next) run with the root view
// controller's transitions suppressed. Popping to an arbitrary controller is not supported.
// A pushed controller that reads content insets (the document view) reaches under the bars, which
// slide over its page: the stack's insets are the bars' overlap, told again as they come and go.
#pragma once

#include "BuildingBlocks/iOS/UIKit/BBContentInset.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUINavigationController.h"

class MiraRootViewController;

class MiraDocumentNavigationController : public MiraBaseUINavigationController, public BBContentInset {
 public:
  explicit MiraDocumentNavigationController(MiraRootViewController* appRootViewController);
  static mira::platform::Ref<MiraDocumentNavigationController> initWithAppRootViewController(
      MiraRootViewController* appRootViewController);

  MiraRootViewController* appRootViewController() const;

  void pushViewController(mira::ui::ViewController* controller, bool animated) override;
  // With two controllers on the stack (and transitions not suppressed) answers nullptr at once and
  // pops when the slide to the file browser has finished.
  mira::platform::Ref<mira::ui::ViewController> popViewControllerAnimated(bool animated) override;
  std::vector<mira::platform::Ref<mira::ui::ViewController>> popToRootViewControllerAnimated(bool animated) override;
  // Not supported: the consistency stop.
  std::vector<mira::platform::Ref<mira::ui::ViewController>> popToViewController(mira::ui::ViewController* controller,
                                                                                 bool animated) override;
  // Pops the top controller and pushes `controller`, both without animation and without a slide.
  void swapTopViewControllerWith(mira::ui::ViewController* controller);

  mira::platform::EdgeInsets contentInset() const override { return barInsets(); }

 protected:
  void barsDidChange() override;

 private:
  // The plain navigation controller's pops.
  mira::platform::Ref<mira::ui::ViewController> plainPop(bool animated);
  std::vector<mira::platform::Ref<mira::ui::ViewController>> plainPopToRoot(bool animated);

  mira::platform::Weak<MiraRootViewController> root_;
  bool plainPopping_ = false;
};
