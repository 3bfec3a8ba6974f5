// The comment edit menu: its items and box flags from the properties mask, in their order; a value
// that ends the editing from inside the menu's own action (the edit handler lets the menu go while
// the action still runs) leaves nothing behind, again and again; and the menu follows only its own
// selection box: a tap on another document's box leaves it where it was.
#include "RODEdurav/source/iOS/PVCommentEditContextMenu.h"
#include "StickyNoteTestSupport.h"
#include "RODEdurav/source/iOS/PVGenericSelectionView.h"
#include "reader_ios_src/MiraDocControllerProtocol.h"
#include "reader_ios_src/MiraPanAndZoomScrollViewConstants.h"

namespace talvoreader::testing {
namespace {

using Menu = ::PVCommentEditContextMenu;

std::vector<std::string> Titles(const Menu& menu) {
  std::vector<std::string> out;
  for (const auto& item : menu.menuItems()) out.push_back(item->title);
  return out;
}

// The titles are the strings of these keys (the keys themselves where no string table is loaded).
TEST(PVCommentEditContextMenuItems, FollowTheMaskInTheirOrder) {
  const struct {
    const char* name;
    uint32_t mask;
    std::vector<std::string> titles;
    bool moveable, resizeable;
  } rows[] = {
      {"ink", 0x2B | 0x100, {"IDS_DELETE_COMMAND_LABEL", "IDS_THICKNESS_COMMAND_LABEL", "IDS_COLOR_COMMAND_LABEL", "IDS_OPACITY_COMMAND_LABEL"}, true, true},
      {"free text", 0x35 | 0x100, {"IDS_DELETE_COMMAND_LABEL", "IDS_EDIT_TEXT_COMMAND_LABEL", "IDS_FONT_SIZE_COMMAND_LABEL", "IDS_COLOR_COMMAND_LABEL"}, true, true},
      {"markup with a note", 0x03 | 0x40 | 0x80, {"IDS_OPEN_NOTE_COMMAND_LABEL", "IDS_CLEAR_COMMAND_LABEL", "IDS_COLOR_COMMAND_LABEL", "IDS_OPACITY_COMMAND_LABEL"}, false, false},
      {"markup, delete only", 0x40, {"IDS_CLEAR_COMMAND_LABEL"}, false, false},
      {"note that may change", 0x200 | 0x100 | 0x80, {"IDS_OPEN_NOTE_COMMAND_LABEL", "IDS_DELETE_COMMAND_LABEL"}, true, false},
      {"ink, delete only", 0x100, {"IDS_DELETE_COMMAND_LABEL"}, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto menu = mira::platform::make<Menu>(row.mask, nullptr);
    std::vector<std::string> titles;
    for (const std::string& key : row.titles) titles.push_back(PVGetLocalizedString(key.c_str()));
    EXPECT_EQ(Titles(*menu), titles);
    EXPECT_EQ(menu->commentMoveable(), row.moveable);
    EXPECT_EQ(menu->commentResizeable(), row.resizeable);
    for (const auto& item : menu->menuItems()) EXPECT_TRUE(menu->canPerformAction(item->action, nullptr));
    EXPECT_FALSE(menu->canPerformAction("copy", nullptr));
  }
}

class PVCommentEditContextMenuTest : public StickyNoteFixture {
 protected:
  void SetUp() override {
    StickyNoteFixture::SetUp();
    PVCommentUIServices s = commentUIServices();
    // The menu as the application makes it: let go by the edit handler, it no longer reaches it.
    s.createEditContextMenu = [this](uint32_t ops, PVCommentEditHandler* h) -> std::shared_ptr<PVCommentEditContextMenu> {
      mira::platform::Ref<Menu> made = mira::platform::make<Menu>(ops, dynamic_cast<PVCommentEditHandlerIOS*>(h));
      real = made;
      return std::shared_ptr<PVCommentEditContextMenu>(made.get(), [made](PVCommentEditContextMenu*) {
        made->editHandlerReleased();
      });
    };
    setCommentUIServices(std::move(s));
  }
  void TearDown() override {
    real = nullptr;
    StickyNoteFixture::TearDown();
  }
  void showWithController() {
    open(AnnotatedPdf({CommentFixturePage()}));
    controller = mira::platform::make<TestDocController>(view.get());
    controller->view()->setFrame({{0, 0}, {612, 792}});
    view->setDocViewController(controller.get());
  }
  void pressNote() {
    const GestureID g = QorDocViewManager::nextGestureID();
    const QorPoint at = galley(0, 110, 610);
    ASSERT_TRUE(view->wantsLongPressGesture(g, at));
    view->handleLongPressGestureBegan(g, at);
    settle();
  }

  mira::platform::Weak<Menu> real;
  mira::platform::Ref<TestDocController> controller;
};

TEST_F(PVCommentEditContextMenuTest, AValueEndsTheEditingFromInsideTheMenusAction) {
  sharedApp().tabletOverride = 0;
  showWithController();
  const mira::platform::Color colours[] = {mira::platform::Color::rgba(1, 0, 0), mira::platform::Color::rgba(0, 0, 1)};
  for (int i = 0; i < 200; ++i) {
    pressNote();
    // As a picker does: the menu is held only by the edit handler, which the change ends.
    Menu* menu = real.lock().get();
    ASSERT_TRUE(menu) << "change " << i;
    menu->colorChanged(colours[i % 2]);
    EXPECT_EQ(edit().editMenu(), nullptr);
    settle();
    EXPECT_TRUE(real.expired()) << "a menu is left after change " << i;
    EXPECT_EQ(cm().getInteractionState(), kInteractionIdle);
  }
  // The last value chosen is the default for new notes.
  const QorColor stored = QorPrefs::shared().get_stickyNoteColor();
  EXPECT_EQ(std::vector<float>({stored.red, stored.green, stored.blue, stored.alpha}),
            std::vector<float>({0, 0, 1, 1}));
}

TEST_F(PVCommentEditContextMenuTest, OnlyItsOwnBoxPlacesTheMenu) {
  sharedApp().tabletOverride = 0;
  showWithController();
  pressNote();
  mira::platform::Ref<Menu> menu = real.lock();
  ASSERT_TRUE(menu && selection);
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  const std::string tapped = PVGenericSelectionViewConstants::notificationTapOnGSV();
  const auto other = mira::platform::make<mira::ui::View>();
  const struct {
    const char* name;
    mira::platform::Object* sender;
    bool shown;
  } rows[] = {
      {"another document's box", other.get(), false},
      {"no sender", nullptr, false},
      {"its own box", selection->view(), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    menu->hideContextualMenu();
    ASSERT_FALSE(menu->visible());
    center.postNotificationName(tapped, row.sender);
    EXPECT_EQ(menu->visible(), row.shown);
  }
  // A pan that ends in another document's pages leaves it alone too.
  menu->hideContextualMenu();
  center.postNotificationName(MiraPanAndZoomScrollViewConstants::notificationPanEnd(), other.get());
  EXPECT_FALSE(menu->visible());
}

}  // namespace
}  // namespace talvoreader::testing
