// The long-press menus' scene: a selection scene in a 306 x 396 key window with a document
// screen's controller; attachMenu() makes the `Menu` over the controller once a document is open
// (the document's views hosted in the page scroll view). At the end the menu is dismissed and the
// shared menu controller hidden, emptied and its arrow put back.
#pragma once

#include "DocControllerSupport.h"
#include "TextSelectionFixture.h"
#include "platform/uikit/MenuController.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/MiraDocControllerProtocol.h"

namespace talvoreader::testing {

template <class Menu>
class ContextMenuScene : public TextSelectionFixture {
 protected:
  void SetUp() override {
    TextSelectionFixture::SetUp();
    window = mira::platform::make<mira::ui::Window>(mira::platform::Rect::make(0, 0, 306, 396));
    window->makeKeyAndVisible();
    window->addSubview(host.get());
    controller = mira::platform::make<ViewedDocController>();
  }
  void TearDown() override {
    if (menu) menu->dismissContextualMenu();
    menu = nullptr;
    mira::ui::MenuController& shared = mira::ui::MenuController::sharedMenuController();
    shared.setMenuVisible(false);
    shared.menuItems.clear();
    shared.setArrowDirection(0);
    host->removeFromSuperview();
    window = nullptr;
    TextSelectionFixture::TearDown();
  }
  void attachMenu() {
    sel->addHandler(new PageScrollHost(scroll.get()));
    controller->manager = sel.get();
    menu = mira::platform::make<Menu>(MiraWeakDocController(controller.get()));
  }

  mira::platform::Ref<mira::ui::Window> window;
  mira::platform::Ref<ViewedDocController> controller;
  mira::platform::Ref<Menu> menu;
};

}  // namespace talvoreader::testing
