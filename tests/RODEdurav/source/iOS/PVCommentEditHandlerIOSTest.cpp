// The comment edit handler with a sticky note: selecting gives the menu the handler's operations
// at the touch point on a tablet and by the box on a phone, and a box that hides the note behind its
// icon; a drag of the box is committed by the way out (deselect, colour, open note) in one step;
// every way out of a selection shows the note again; a comment of zero width gets a menu but no box;
// boxes too large for the screen or the free memory are refused.
#include "RODEdurav/source/PVSaveModifiedDocument.h"
#include "StickyNoteTestSupport.h"
#include "platform/uikit/Label.h"

namespace talvoreader::testing {
namespace {

constexpr uint32_t kStickyOps = kCommentOpMoveOnly | kCommentOpDelete | kCommentOpOpenNote;

class PVCommentEditHandlerIOSTest : public StickyNoteFixture {
 protected:
  // Long-presses the fixture's note and drags it by (dx, dy) galley pixels.
  GestureID pressNote(int32_t dx = 0, int32_t dy = 0) {
    const GestureID g = QorDocViewManager::nextGestureID();
    const QorPoint at = galley(0, 110, 610);
    EXPECT_TRUE(view->wantsLongPressGesture(g, at));
    view->handleLongPressGestureBegan(g, at);
    if (dx || dy) {
      view->handleLongPressGestureChanged(g, {at.x + dx / 2, at.y + dy / 2});
      view->handleLongPressGestureChanged(g, {at.x + dx, at.y + dy});
      view->handleLongPressGestureEnded(g, {at.x + dx, at.y + dy});
    }
    return g;
  }
};

TEST_F(PVCommentEditHandlerIOSTest, SelectingANoteShowsTheMenuAndTheBox) {
  struct Row {
    const char* name;
    int tablet;
    const char* shown;
  } rows[] = {{"tablet: at the touch point with an arrow", 1, "at location"}, {"phone: by the box", 0, "at rect"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sharedApp().tabletOverride = row.tablet;
    show(AnnotatedPdf({CommentFixturePage()}));
    pressNote();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(selection);
    EXPECT_EQ(cm().getInteractionState(), kInteractionCommentSelected);
    EXPECT_EQ(menu->operations, kStickyOps);
    ASSERT_FALSE(menu->log.empty());
    EXPECT_EQ(menu->log.back(), row.shown);
    EXPECT_EQ(menu->shownPage, 0);
    const QorPoint touch = galley(0, 110, 610);
    if (row.tablet) {
      EXPECT_EQ(menu->location.x, touch.x);
      EXPECT_EQ(menu->location.y, touch.y - 5);
      EXPECT_EQ(menu->arrowDirection, 2);
    } else {
      EXPECT_EQ(std::vector<int32_t>({menu->rect.x0, menu->rect.y0, menu->rect.x1, menu->rect.y1}),
                std::vector<int32_t>({selection->frame.x0, selection->frame.y0, selection->frame.x1, selection->frame.y1}));
    }
    // The box: the note's galley rectangle in points, moveable only, with the icon standing in for
    // the note, which the page no longer draws.
    const QorPoint a = galley(0, 100, 620), b = galley(0, 120, 600);
    EXPECT_EQ(std::vector<int32_t>({selection->frame.x0, selection->frame.y0, selection->frame.x1, selection->frame.y1}),
              std::vector<int32_t>({a.x, a.y, b.x, b.y}));
    EXPECT_EQ(selection->params.resizeType, 2);
    EXPECT_TRUE(selection->params.moveable);
    EXPECT_EQ(selection->params.page, 0);
    EXPECT_NE(dynamic_cast<mira::ui::ImageView*>(selection->params.contentView), nullptr);
    EXPECT_EQ(selection->grabber, 6);
    EXPECT_TRUE(engineHidesAComment());
    edit().cancel();
    EXPECT_FALSE(engineHidesAComment());
  }
}

TEST_F(PVCommentEditHandlerIOSTest, ADraggedBoxIsCommittedByTheWayOut) {
  struct Row {
    const char* name;
    int way;  // 0 deselect by a tap, 1 colour, 2 open note
    float blue;
    int32_t state;
  } rows[] = {
      {"deselect", 0, 0, kInteractionIdle},
      {"colour: colour and place in one step", 1, 1, kInteractionIdle},
      {"open note: moved first, the popup then", 2, 0, kInteractionCommentOpen},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    show(AnnotatedPdf({CommentFixturePage()}));
    editor = nullptr;
    pressNote(40, 30);
    ASSERT_TRUE(selection);
    EXPECT_TRUE(selection->moved && selection->ended);
    EXPECT_NE(std::find(menu->log.begin(), menu->log.end(), "hide"), menu->log.end());
    switch (row.way) {
      case 0: tap(0, 400, 700); break;
      case 1: edit().setColor(0, 0, 1); break;
      case 2: edit().openPopupNote(); break;
    }
    EXPECT_EQ(cm().getInteractionState(), row.state);
    EXPECT_EQ(edit().selectionView(), nullptr);
    EXPECT_EQ(edit().editMenu(), nullptr);
    if (row.way == 2) {
      ASSERT_TRUE(editor);
      editor->close();
    }
    EXPECT_FALSE(engineHidesAComment());
    // Moved by (40, -30) in page units with its size, give or take the pixel the box is made of.
    const auto moved = look(0, 150, 580);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->type, 0);
    EXPECT_NEAR(moved->rect.x0, 140, 1);
    EXPECT_NEAR(moved->rect.y0, 570, 1);
    EXPECT_NEAR(moved->rect.x1 - moved->rect.x0, 20, 1e-3);
    EXPECT_NEAR(moved->rect.y1 - moved->rect.y0, 20, 1e-3);
    EXPECT_FLOAT_EQ(moved->blue, row.blue);
  }
}

TEST_F(PVCommentEditHandlerIOSTest, EveryWayOutShowsTheNoteAgain) {
  const char* ways[] = {"deselect without a move", "delete", "open note", "page turn", "document close and reopen",
                        "deactivate with another comment first", "edit text (nothing for a note)",
                        "font size (nothing for a note)"};
  for (int way = 0; way < 8; ++way) {
    SCOPED_TRACE(ways[way]);
    show(AnnotatedPdf({CommentFixturePage(), AnnotPageSpec{}}));
    editor = nullptr;
    pressNote();
    ASSERT_TRUE(engineHidesAComment());
    takeRepaints();
    switch (way) {
      case 0: tap(0, 400, 700); break;
      case 1: edit().deleteComment(); break;
      case 2:
        edit().openPopupNote();
        ASSERT_TRUE(editor);
        editor->close();
        break;
      case 3: view->goToPage(1, false); break;
      case 4: {
        const std::string file = path;
        close();
        openPath(file);
        break;
      }
      case 5: {
        PVComment other(nullptr, vqt::Dict(1));
        edit().deActivate(&other);
        EXPECT_EQ(cm().getInteractionState(), kInteractionCommentSelected);
        EXPECT_TRUE(engineHidesAComment());
        edit().deActivate(cm().getActiveComment());
        break;
      }
      case 6:
      case 7:
        if (way == 6) {
          edit().editText();
        } else {
          edit().setFontSize(20);
        }
        // The note's handler does nothing with these: the next tap ends the selection.
        tap(0, 400, 700);
        break;
    }
    EXPECT_FALSE(engineHidesAComment());
    EXPECT_NE(cm().getInteractionState(), kInteractionCommentSelected);
    if (way != 4) {
      settle();
      const auto repaints = takeRepaints();
      EXPECT_TRUE(std::any_of(repaints.begin(), repaints.end(), [](const auto& r) { return r.page == 0; }));
      EXPECT_EQ(edit().selectionView(), nullptr);
    }
    const auto note = look(0, 110, 610);
    EXPECT_EQ(note && note->type == 0, way != 1);
    EXPECT_EQ(counters(), (std::array<int32_t, 6>{}));
  }
}

TEST_F(PVCommentEditHandlerIOSTest, ACommentOfZeroWidthGetsAMenuButNoBox) {
  show(AnnotatedPdf({CommentFixturePage()}));
  vqt::Dict properties(3);
  properties.set(vqt::Value::fromInt(zqdoc::kPropKind), vqt::Value::fromInt(0));
  properties.set(vqt::Value::fromInt(zqdoc::kPropPage), vqt::Value::fromInt(0));
  PVCommentToolHandler::buildPropertyDict(properties, {100, 600, 100, 620});
  PVComment thin(nullptr, properties);
  EXPECT_TRUE(edit().activate(&thin, galley(0, 100, 610), 0, &sticky()));
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->log.back(), "at location");
  EXPECT_EQ(selection, nullptr);
  edit().dismiss();
  EXPECT_EQ(edit().getComment(), nullptr);
  EXPECT_EQ(edit().getPageNum(), -1);
}

TEST_F(PVCommentEditHandlerIOSTest, BoxesBeyondTheScreenOrTheFreeMemoryAreRefused) {
  struct Row {
    const char* name;
    QorRect rect;
    double scale, freeMiB;
    bool fits;
  } rows[] = {
      {"a million square points and a pixel", {0, 0, 1001, 1000}, 1, 1000, false},
      {"a million square points at scale 2", {0, 0, 2000, 2000}, 2, 1000, true},
      {"more than the free memory", {0, 0, 2000, 2000}, 2, 30, false},
      {"no free memory figure", {0, 0, 10, 10}, 1, 0, false},
      {"zero width", {10, 10, 10, 50}, 2, 0, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(PVCommentEditHandlerIOS::selectionFits(r.rect, r.scale, r.freeMiB), r.fits);
  }
}

}  // namespace
}  // namespace talvoreader::testing
