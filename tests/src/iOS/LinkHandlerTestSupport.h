// The link handler's tests: a phone's screen on the virtual clock with painted tiles, a window of
// the phone's size holding a controller's view (the document view manager's controller), and the
// document, its manager and the handler the test opens; all taken down at the end.
#pragma once

#include <memory>

#include "../PaintedTiles.h"
#include "../ReaderDocumentSupport.h"
#include "../ReaderTestSupport.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/MiraPDFLinkHandlerIOS.h"
#include "talvoreader/QorTileManager.h"

namespace talvoreader::testing {

class LinkHandlerTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    ReaderClockTest::SetUp();
    mira::ui::Screen::mainScreen().setProfile(mira::platform::DeviceProfile::phone());
    UsePaintedTiles();
    window = mira::platform::make<mira::ui::Window>(mira::platform::Rect{{0, 0}, {320, 568}});
    controller = mira::platform::make<mira::ui::ViewController>();
  }
  // Shows the controller's view in the window, made key.
  void showController() {
    window->addSubview(controller->view());
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    manager.reset();
    DestroyDocument(doc);
    controller = nullptr;
    window = nullptr;
    QorDocViewManager::setTileManagerFactory(nullptr);
    mira::ui::Screen::mainScreen().setProfile(mira::platform::DeviceProfile::current());
    ReaderClockTest::TearDown();
  }

  mira::platform::Ref<mira::ui::Window> window;
  mira::platform::Ref<mira::ui::ViewController> controller;
  TestLoader loader;
  std::unique_ptr<QorDocument> doc;
  std::unique_ptr<QorDocViewManager> manager;
  MiraPDFLinkHandlerIOS* handler = nullptr;
};

}  // namespace talvoreader::testing
