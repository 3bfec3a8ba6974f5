// The split file browser of the sources pane's tests: the pane on its navigation stack at the left
// (300 points on a tablet, 230 on a phone), the right pane beside it (on a phone over it, moved
// aside while the pane is open), and an application delegate that does what the shell does with
// the pane's calls and records them.
#pragma once

#include <string>
#include <vector>

#include "../../../BuildingBlocks/iOS/UIKit/ModalTestSupport.h"
#include "BuildingBlocks/iOS/Categories/UIViewController+BuildingBlocks.h"
#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUINavigationController.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"
#include "platform/foundation/RunLoop.h"
#include "reader_ios_src/MiraSourcesListViewController.h"

namespace library_test {

class SplitBrowser : public mira::platform::ApplicationDelegate, public MiraFileBrowserProtocol {
 public:
  SplitBrowser(toolkit_test::Screen& screen, bool tablet) : screen_(screen), tablet_(tablet) {
    previous_ = mira::platform::Application::shared().delegate();
    mira::platform::Application::shared().setDelegate(this);
    // The split root: a controller of ours, as the shell's root is.
    root = mira::platform::make<MiraBaseUIViewController>();
    mira::ui::SetRootViewController(*screen.window, root.get());
    const mira::platform::Rect bounds = root->view()->bounds();
    const double left = tablet ? 300 : 230;
    right = mira::platform::make<mira::ui::View>(
        tablet ? mira::platform::Rect::make(left, 0, bounds.size.width - left, bounds.size.height) : bounds);
    right->setBackgroundColor(mira::platform::Color::whiteColor());
    pane = mira::platform::make<MiraSourcesListViewController>(nullptr, mira::ui::TableViewStyle::Grouped);
    leftNav = mira::platform::make<MiraBaseUINavigationController>(pane.get());
    UIViewController_BuildingBlocks::addChildViewAndController(*root, leftNav.get(), root->view(),
                                                               mira::platform::Rect::make(0, 0, left, bounds.size.height));
    root->view()->addSubview(right.get());
  }
  ~SplitBrowser() override {
    if (active) UIViewController_BuildingBlocks::removeViewAndControllerFromParent(*active);
    UIViewController_BuildingBlocks::removeViewAndControllerFromParent(*leftNav);
    right->removeFromSuperview();
    mira::ui::SetRootViewController(*screen_.window, screen_.root.get());
    mira::platform::Application::shared().setDelegate(previous_);
  }

  // --- what the shell does ---
  void setActiveSourceController(mira::ui::ViewController* controller) override {
    shown.push_back(controller);
    if (controller != active.get()) {
      if (active) UIViewController_BuildingBlocks::removeViewAndControllerFromParent(*active);
      active = mira::platform::Ref<mira::ui::ViewController>(controller);
      if (controller) UIViewController_BuildingBlocks::addChildViewAndController(*root, controller, right.get());
    }
    // The phone's right pane comes back over the pane.
    if (!tablet_) right->setFrame(root->view()->bounds());
  }
  void goFileBrowserAnimated(bool) override {}
  void goDocument(mira::ui::ViewController* controller, const std::string& backButtonTitle, bool) override {
    documents.emplace_back(controller);
    backTitles.push_back(backButtonTitle);
  }
  void selectFileBrowserDestination(uint32_t destination, bool) override {
    if (destination == 0) pane->selectDocuments();
    if (destination == 1) pane->selectCobaltfen();
    if (destination == 2) pane->selectOutbox();
    if (destination == 6) pane->selectHelp();
  }
  bool isDocumentViewOpen() override { return false; }
  std::string activeFileBrowserDestination() override { return pane->activeFileBrowserDestination(); }
  void insertFileBrowserItem(uint32_t item) override { pane->insertItemIfAbsent(item); }
  void removeFileBrowserItem(uint32_t item) override { pane->removeItemIfPresent(item); }
  // The phone's slider: the right pane moves aside to show the pane.
  void toggleFileBrowserLeftView() override {
    if (tablet_) return;
    mira::platform::Rect f = right->frame();
    f.origin.x = f.origin.x == 0 ? 230 : 0;
    right->setFrame(f);
  }

  mira::platform::Ref<MiraBaseUIViewController> root;
  mira::platform::Ref<MiraSourcesListViewController> pane;
  mira::platform::Ref<MiraBaseUINavigationController> leftNav;
  mira::platform::Ref<mira::ui::View> right;
  mira::platform::Ref<mira::ui::ViewController> active;
  std::vector<mira::ui::ViewController*> shown;
  std::vector<mira::platform::Ref<mira::ui::ViewController>> documents;
  std::vector<std::string> backTitles;

 private:
  toolkit_test::Screen& screen_;
  bool tablet_;
  mira::platform::ApplicationDelegate* previous_ = nullptr;
};

// Moves the virtual clock and runs what became due, then lays the windows out.
inline void RunFor(double ms = 0) {
  mira::platform::Clock::shared().advance(ms);
  for (int i = 0; i < 20 && mira::platform::RunLoop::main().runMode(mira::platform::RunLoopMode::Default, 0); ++i) {
  }
  for (mira::ui::Window* w : mira::ui::Window::windows()) w->layoutIfNeeded();
}

// Forgets the screens the root items made, so that each test starts from fresh screens.
inline void ForgetRootItemScreens() {
  MiraDocumentsRootFileInfo::shared()->setController(nullptr);
  MiraCobaltfenRootFileInfo::shared()->setController(nullptr);
  MiraRecentFilesEverywhereRootFileInfo::shared()->setController(nullptr);
  MiraImageToPDFRootFileInfo::shared()->setController(nullptr);
  MiraAccountRootFileInfo::shared()->setController(nullptr);
  MiraHelpRootFileInfo::shared()->setController(nullptr);
  MiraOutboxFileInfo::shared()->addController();
}

}  // namespace library_test
