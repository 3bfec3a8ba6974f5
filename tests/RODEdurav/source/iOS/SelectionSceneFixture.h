// The scene of the screen tests over a page: the real page scroll view in a window of the device
// profile's size, the words document laid out in continuous mode, painting on the virtual clock,
// and the window's snapshot compared with an approved PNG beside the tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ApprovedShot.h"
#include "../../../src/ShowFromStart.h"
#include "../../../src/iOS/RenderViewTestSupport.h"
#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "RODEdurav/source/iOS/PVTextSelectorIOS.h"
#include "DocControllerSupport.h"
#include "TextSelectionFixture.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/MenuController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/MiraPanAndZoomScrollView.h"
#include "reader_ios_src/MiraRenderView.h"
#include "testkit/Corpus.h"

namespace talvoreader::testing {


class SelectionSceneFixture : public TextSelectionFixture {
 public:
  void SetUp() override {
    TextSelectionFixture::SetUp();
    QorDocViewManager::setTileManagerFactory(nullptr);
    setTextSelectionViewServices({});
    previousProfile = mira::ui::Screen::mainScreen().profile();
  }
  void TearDown() override {
    mira::ui::MenuController::sharedMenuController().setMenuVisible(false);
    mira::ui::MenuController::sharedMenuController().menuItems.clear();
    setTextSelectorMenuFactory({});
    closeScene();
    mira::ui::Screen::mainScreen().setProfile(previousProfile);
    TextSelectionFixture::TearDown();
  }
  void openScene(const mira::platform::DeviceProfile& profile, int rotate) {
    mira::ui::Screen::mainScreen().setProfile(profile);
    sharedApp().tabletOverride = profile.idiom == mira::platform::UserInterfaceIdiom::Pad ? 1 : 0;
    const double s = zqdev::mainScreenScale();
    screen = mira::ui::Screen::mainScreen().bounds();
    openSelection(WordsPdf(rotate), int32_t(screen.size.width * s), int32_t(screen.size.height * s));
    ShowFromStart(*sel, kViewModeContinuous);
    controller = mira::platform::make<TestController>(sel.get());
    PVTextSelectionViewServices services;
    services.pagesView = [this](QorDocViewManager*) { return sceneHost.get(); };
    services.activeScrollView = [this](QorDocViewManager*) { return pages.get(); };
    services.controllerView = [this](QorDocViewManager*) { return sceneHost.get(); };
    setTextSelectionViewServices(std::move(services));
    window = mira::platform::make<mira::ui::Window>(screen);
    window->makeKeyAndVisible();
    sceneHost = mira::platform::make<mira::ui::View>(screen);
    sceneHost->setBackgroundColor(mira::platform::Color::white(192.0 / 255));
    window->addSubview(sceneHost.get());
    pages = mira::platform::make<MiraPanAndZoomScrollView>(screen, MiraWeakDocController(controller.get()), -1, mira::platform::Point{0, 0});
    sceneHost->addSubview(pages.get());
    driver = std::make_unique<mira::platform::TestDriver>(*window);
    paint();
  }
  void closeScene() {
    driver.reset();
    if (pages) pages->removeFromSuperview();
    pages = nullptr;
    sceneHost = nullptr;
    window = nullptr;
    advance(5000);
    closeSelection();
    controller = nullptr;
  }
  // Lays out and lets the page's tiles paint until every view shows its painted tile: the virtual
  // clock moves on for the first rounds; after them, on a busy machine whose painting threads are
  // slow to run, the rounds go on in real time (20 seconds at most) with the clock standing, so
  // that nothing the clock drives moves while the tiles are awaited.
  void paint() {
    advance(5000);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0;; ++i) {
      window->layoutIfNeeded();
      settle();
      window->layoutIfNeeded();
      std::vector<mira::platform::Ref<mira::ui::View>> views;
      for (mira::ui::View* v : pages->renderViews()) views.emplace_back(v);
      for (const mira::platform::Ref<mira::ui::View>& v : views) v->displayIfNeeded();
      bool done = true;
      for (mira::ui::View* v : pages->renderViews())
        if (auto* r = dynamic_cast<MiraRenderView*>(v); r && r->paintedState() != 2) done = false;
      if (done || std::chrono::steady_clock::now() > until) break;
      if (i < 60) advance(100);
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // A page point in window coordinates.
  mira::platform::Point windowPoint(double x, double y) {
    const double s = zqdev::mainScreenScale();
    const zq::RealPoint g = sel->pagePointToGalley({x, y}, 0);
    QorPoint v{int32_t(g.x), int32_t(g.y)};
    sel->galleyToViewPoint(v);
    return sceneHost->convertPointToView({v.x / s, v.y / s}, nullptr);
  }
  void check(const std::string& name) {
    window->layoutIfNeeded();
    ExpectApprovedShot(*window, name);
  }

  mira::platform::DeviceProfile previousProfile;
  mira::platform::Rect screen;
  mira::platform::Ref<TestController> controller;
  mira::platform::Ref<mira::ui::Window> window;
  mira::platform::Ref<mira::ui::View> sceneHost;
  mira::platform::Ref<MiraPanAndZoomScrollView> pages;
  std::unique_ptr<mira::platform::TestDriver> driver;
};

struct Profile {
  const char* name;
  mira::platform::DeviceProfile profile;
};
inline const Profile kProfiles[] = {{"tablet", mira::platform::DeviceProfile::tablet()},
                             {"phone", mira::platform::DeviceProfile::phone()}};

}  // namespace talvoreader::testing
