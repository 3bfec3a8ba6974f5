// The long-press menu of a page: its items by the document's permissions, following the pressed
// page point through pans (and staying hidden while the point is off screen), letting go of the
// screen's gesture handler only while that is still the active one, and never answering a
// notification once it has ended.
#include "ContextMenuScene.h"
#include "DocControllerSupport.h"
#include "RODEdurav/source/iOS/PVDocContextMenu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "TextSelectionFixture.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/MiraPanAndZoomScrollViewConstants.h"
#include "strings/LocalizedString.h"
#include "testkit/Process.h"

namespace talvoreader::testing::long_press_menu {

using mira::platform::make;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::ui::MenuController;

// A handler that only holds the gestures while it is the active one.
class IdleHandler : public QorDocViewHandler {};

void post(const std::string& name) {
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(name, nullptr);
}

class PVDocContextMenuTest : public ContextMenuScene<PVDocContextMenu> {
 protected:
  void show(const std::string& file) {
    openSelectionPath(file);
    attachMenu();
  }
  // A copy of `file` with the permissions of qpdf's 256-bit options.
  std::string restricted(const std::string& file, const std::string& option) {
    const std::string out = (dir.path / ("restricted" + std::to_string(++restrictions) + ".pdf")).string();
    const auto r = mira::testkit::RunProcess({"qpdf", "--encrypt", "", "owner", "256", option, "--", file, out});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return out;
  }
  static std::vector<std::string> titles(const PVContextMenu& m) {
    std::vector<std::string> out;
    for (const auto& i : m.menuItems()) out.push_back(i->title);
    return out;
  }
  static double scale() { return zqdev::mainScreenScale(); }
  // The menu view's frame for the page point of the menu's anchor, as the page lies now.
  Rect anchorFrame() const {
    const zq::RealPoint g = sel->pagePointToGalley(
        {double(menu->locationInDocSpace().x), double(menu->locationInDocSpace().y)}, menu->pageNum());
    return Rect::make(zq::clampToInt32(g.x) / scale(), zq::clampToInt32(g.y) / scale(), 1, 1);
  }
  bool shownAtAnchor() const {
    const Rect want = anchorFrame(), f = menu->frame();
    return menu->superview() == scroll.get() && MenuController::sharedMenuController().isMenuVisible() &&
           MenuController::sharedMenuController().targetView() == menu.get() &&
           std::abs(f.origin.x - want.origin.x) < 1e-9 && std::abs(f.origin.y - want.origin.y) < 1e-9;
  }

  int restrictions = 0;
};

TEST_F(PVDocContextMenuTest, TheItemsFollowThePermissionsAndAMenuWithoutItemsNeverShows) {
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf absent";
  const std::string plain = WriteFile(dir.path / "words.pdf", WordsPdf());
  const std::vector<std::string> all = {
      PVGetLocalizedString("IDS_ADD_NOTE_COMMAND_LABEL"), PVGetLocalizedString("IDS_ADD_TEXT_COMMAND_LABEL"),
      PVGetLocalizedString("IDS_ADD_FREEHAND_COMMAND_LABEL"), PVGetLocalizedString("IDS_ADD_SIGNATURE_COMMAND_LABEL")};
  struct Row {
    const char* name;
    std::string file;
    std::vector<std::string> titles;
  };
  // Form fields may change only when the document may be modified and annotated, so refusing either
  // leaves the menu without items.
  const Row rows[] = {
      {"everything permitted", plain, all},
      {"no comments", restricted(plain, "--annotate=n"), {}},
      {"no modification", restricted(plain, "--modify-other=n"), {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    show(row.file);
    EXPECT_EQ(titles(*menu), row.titles);
    EXPECT_TRUE(menu->active());
    const QorPoint p = at(0, 300, 500);
    EXPECT_EQ(menu->showContextualMenuAtLocation({p.x, p.y}, 0), !row.titles.empty());
    EXPECT_EQ(menu->observersAdded(), !row.titles.empty());
    settle();
    EXPECT_EQ(MenuController::sharedMenuController().isMenuVisible(), !row.titles.empty());
    menu->dismissContextualMenu();
    EXPECT_FALSE(menu->active());
    EXPECT_FALSE(menu->observersAdded());
  }
  // Only its own four actions.
  for (const char* action : {"addStickyNote", "addText", "addFreehand", "addSignature"})
    EXPECT_TRUE(menu->canPerformAction(action, nullptr)) << action;
  for (const char* action : {"copy", "highlight", "clear", ""}) EXPECT_FALSE(menu->canPerformAction(action, nullptr));
}

TEST_F(PVDocContextMenuTest, ThePressedPointIsFollowedThroughPansAndHiddenWhileOffScreen) {
  show(WriteFile(dir.path / "words.pdf", WordsPdf()));
  const QorPoint p = at(0, 300, 500);
  ASSERT_TRUE(menu->showContextualMenuAtLocation({p.x, p.y}, 0));
  settle();
  ASSERT_TRUE(shownAtAnchor());
  const Rect first = menu->frame();

  // While the pan goes on the menu stays where it is.
  post(MiraPanAndZoomScrollViewConstants::notificationPanBegin());
  sel->setZoomAndScrollOffset(2.0, 0, 0);
  settle();
  EXPECT_EQ(menu->frame(), first);

  // Each end of a pan or scroll stands it beside the same page point on the next pass.
  for (const std::string& end :
       {MiraPanAndZoomScrollViewConstants::notificationPanEnd(), MiraPanAndZoomScrollViewConstants::notificationScrollDidEnd(),
        MiraPanAndZoomScrollViewConstants::notificationDidScrollToTop(),
        MiraPanAndZoomScrollViewConstants::notificationDocumentViewOrientationChanged()}) {
    SCOPED_TRACE(end);
    sel->setZoomAndScrollOffset(end == MiraPanAndZoomScrollViewConstants::notificationPanEnd() ? 2.0 : 1.5, 0, 0);
    post(end);
    settle();
    EXPECT_TRUE(shownAtAnchor());
    EXPECT_NE(menu->frame(), first);
    EXPECT_TRUE(menu->observersAdded());
  }

  // Panned off screen: hidden, but still active and following.
  const QorSize screen = sel->getScreenSize();
  sel->setZoomAndScrollOffset(3.0, 0, 3 * 792 - screen.height);
  ASSERT_FALSE(sel->isGalleyPointOnScreen({at(0, 300, 500).x, at(0, 300, 500).y}));
  post(MiraPanAndZoomScrollViewConstants::notificationPanEnd());
  settle();
  EXPECT_FALSE(MenuController::sharedMenuController().isMenuVisible());
  EXPECT_EQ(menu->superview(), nullptr);
  EXPECT_TRUE(menu->active());
  EXPECT_TRUE(menu->observersAdded());

  // A later pan that brings the point back shows it there again.
  sel->setZoomAndScrollOffset(1.0, 0, 0);
  post(MiraPanAndZoomScrollViewConstants::notificationPanEnd());
  settle();
  EXPECT_TRUE(shownAtAnchor());
}

TEST_F(PVDocContextMenuTest, TheScreensHandlerIsReleasedOnlyWhileItIsStillTheActiveOne) {
  show(WriteFile(dir.path / "words.pdf", WordsPdf()));
  auto* screen = new IdleHandler();
  auto* other = new IdleHandler();
  sel->addHandler(screen);
  sel->addHandler(other);
  struct Row {
    const char* name;
    bool otherTookOver;
  };
  for (const Row& row : {Row{"still the screen's", false}, Row{"a comment selected meanwhile", true}}) {
    SCOPED_TRACE(row.name);
    menu = make<PVDocContextMenu>(MiraWeakDocController(controller.get()));
    const QorPoint p = at(0, 300, 500);
    ASSERT_TRUE(menu->showContextualMenuAtLocation({p.x, p.y}, 0));
    sel->SetActiveHandler(screen);
    menu->setScreenHandler(screen);
    if (row.otherTookOver) {
      sel->SetActiveHandler(nullptr);
      sel->SetActiveHandler(other);
    }
    menu->dismissContextualMenu();
    EXPECT_EQ(sel->getActiveHandler(), row.otherTookOver ? other : nullptr);
    EXPECT_FALSE(menu->active());
    if (sel->getActiveHandler()) sel->SetActiveHandler(nullptr);
  }
}

TEST_F(PVDocContextMenuTest, AFinishedMenuAnswersNoNotificationAndShowsNothing) {
  const std::string file = WriteFile(dir.path / "words.pdf", WordsPdf());
  const std::vector<std::string> notices = {
      MiraPanAndZoomScrollViewConstants::notificationPanBegin(), MiraPanAndZoomScrollViewConstants::notificationPanEnd(),
      MiraPanAndZoomScrollViewConstants::notificationScrollDidEnd(),
      MiraPanAndZoomScrollViewConstants::notificationDidScrollToTop(),
      MiraPanAndZoomScrollViewConstants::notificationDocumentViewOrientationChanged()};
  struct Row {
    const char* name;
    std::function<void(Ref<PVDocContextMenu>&)> end;
  };
  const Row rows[] = {
      {"dismissed before its show", [](Ref<PVDocContextMenu>& m) { m->dismissContextualMenu(); }},
      {"an item chosen", [](Ref<PVDocContextMenu>& m) { m->performAction("addFreehand", nullptr); }},
      {"let go before its show", [](Ref<PVDocContextMenu>& m) { m = nullptr; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    show(file);
    const QorPoint p = at(0, 300, 500);
    ASSERT_TRUE(menu->showContextualMenuAtLocation({p.x, p.y}, 0));
    mira::platform::Weak<PVDocContextMenu> weak(menu.get());
    row.end(menu);
    for (const std::string& name : notices) post(name);
    settle();
    EXPECT_FALSE(MenuController::sharedMenuController().isMenuVisible());
    if (auto m = weak.lock()) {
      EXPECT_EQ(m->superview(), nullptr);
      EXPECT_FALSE(m->observersAdded());
      EXPECT_FALSE(m->active());
    }
    menu = nullptr;
  }
}

}  // namespace talvoreader::testing::long_press_menu
