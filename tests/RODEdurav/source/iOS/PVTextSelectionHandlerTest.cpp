// The text-selection handler on the virtual clock: a long press selects the word under it once,
// however long it is held; a second press elsewhere moves the selection; taps, page turns and
// view-mode changes clear it; a press on blank space or while another handler is busy is left to
// the other handlers; a drag with a markup tool active selects the words it crosses under the
// loupe and ends in one markup call, also when cancelled, and a drag over blank space makes none.
#include "RODEdurav/source/PVTextSelectionHandler.h"

#include "TextSelectionFixture.h"

namespace talvoreader::testing {
namespace {

// Helvetica 24 on the line at y 700: word centres.
constexpr double kLine = 708, kAlpha = 105, kBravo = 175, kCharlie = 250, kDelta = 320;

class PVTextSelectionHandlerTest : public TextSelectionFixture {};

TEST_F(PVTextSelectionHandlerTest, LongPressSelectsTheWordUnderIt) {
  openSelection(WordsPdf());
  ASSERT_TRUE(longPress(0, kBravo, kLine));
  EXPECT_TRUE(selector().isSelectionShown());
  EXPECT_EQ(selectedText(), "bravo");
  EXPECT_EQ(sel->getActiveHandler(), sel->handler);
  ASSERT_NE(handle(true), nullptr);
  ASSERT_NE(handle(false), nullptr);
  auto* menu = dynamic_cast<TextSelectorMenuStandIn*>(selector().menu());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->shownPages, std::vector<int32_t>{0});
  // The selection rectangle covers the word on its page.
  const QorDocRect r = selector().getSelectionRect();
  EXPECT_LT(r.x0, kBravo);
  EXPECT_GT(r.x1, kBravo);
  EXPECT_LT(r.y0, kLine);
  EXPECT_GT(r.y1, kLine);
}

TEST_F(PVTextSelectionHandlerTest, GestureEdgeCases) {
  struct Row {
    const char* name;
    std::function<void(PVTextSelectionHandlerTest&)> script;
    bool shown;
    std::string text;  // the engine's selection afterwards ("" for none)
  } rows[] = {
      {"press on blank space", [](auto& t) { EXPECT_FALSE(t.longPress(0, 300, 300)); }, false, ""},
      {"press held down",
       [](auto& t) {
         EXPECT_TRUE(t.longPress(0, kCharlie, kLine, 5));
         EXPECT_EQ(t.selector().selectionGeneration(), 1u);
       },
       true, "charlie"},
      {"second press elsewhere",
       [](auto& t) {
         t.longPress(0, kAlpha, kLine);
         EXPECT_TRUE(t.longPress(0, kDelta, kLine));
       },
       true, "delta"},
      {"tap clears",
       [](auto& t) {
         t.longPress(0, kAlpha, kLine);
         t.tap(0, 300, 300);
         EXPECT_EQ(t.sel->getActiveHandler(), nullptr);
       },
       false, ""},
      {"page turn clears",
       [](auto& t) {
         t.longPress(0, kAlpha, kLine);
         t.sel->handler->PageNumChanged(0, false);
       },
       false, ""},
      {"view-mode change clears",
       [](auto& t) {
         t.longPress(0, kAlpha, kLine);
         t.sel->handler->viewModeChanged(kViewModeContinuous);
       },
       false, ""},
      {"press while another handler is busy",
       [](auto& t) {
         QorDocViewHandler* busy = t.sel->comments ? t.sel->gestures : nullptr;
         t.sel->SetActiveHandler(busy);
         EXPECT_FALSE(t.sel->handler->WantsLongPressGesture(1, 0, t.at(0, kAlpha, kLine)));
         EXPECT_EQ(t.sel->handler->HandleLongPressGesture(false, 1, kGesturePhaseBegan, 0, t.at(0, kAlpha, kLine)),
                   kGestureNotHandled);
         t.sel->SetActiveHandler(nullptr);
       },
       false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    openSelection(WordsPdf());
    row.script(*this);
    EXPECT_EQ(selector().isSelectionShown(), row.shown);
    EXPECT_EQ(handle(true) != nullptr, row.shown);
    EXPECT_EQ(selectedText(), row.text);
  }
}

TEST_F(PVTextSelectionHandlerTest, TapOnASelectionClearsItAndGoesOnToTheNextHandlers) {
  openSelection(WordsPdf());
  longPress(0, kAlpha, kLine);
  EXPECT_TRUE(sel->handler->WantsTapGesture(1, 0, at(0, 10, 10)));
  EXPECT_EQ(sel->handler->HandleTapGesture(false, 1, 0, at(0, 10, 10)), kGestureHandled);
  EXPECT_FALSE(sel->handler->WantsTapGesture(2, 0, at(0, 10, 10)));
  EXPECT_EQ(sel->handler->HandleTapGesture(false, 2, 0, at(0, 10, 10)), kGestureNotHandled);
}

TEST_F(PVTextSelectionHandlerTest, MarkupDrags) {
  struct Row {
    const char* name;
    int32_t tool;
    std::vector<zq::RealPoint> points;
    bool cancel;
    std::string text;  // the selection the markup is made from ("" for no markup)
    bool loupe;
  } rows[] = {
      {"across a line", kCommentToolHighlight, {{kAlpha, kLine}, {kBravo, kLine}, {kCharlie, kLine}}, false,
       "Alpha bravo charlie", true},
      {"cancelled", kCommentToolUnderline, {{kBravo, kLine}, {kCharlie, kLine}}, true, "bravo charlie", true},
      {"from blank space onto text", kCommentToolStrikeOut, {{kAlpha, 760}, {kBravo, kLine}, {kDelta, kLine}}, false,
       "bravo charlie delta", true},
      {"over blank space only", kCommentToolHighlight, {{100, 300}, {200, 300}, {300, 300}}, false, "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    openSelection(WordsPdf());
    handlers.tool("markup")->log.clear();
    sel->comments->setActiveTool(row.tool);
    bool loupeSeen = false;
    const GestureID g = QorDocViewManager::nextGestureID();
    ASSERT_TRUE(sel->wantsDragGesture(g, at(0, row.points[0].x, row.points[0].y)));
    for (size_t i = 0; i < row.points.size(); ++i) {
      const QorPoint p = at(0, row.points[i].x, row.points[i].y);
      if (i == 0) sel->handleDragGestureBegan(g, p);
      else if (i + 1 < row.points.size()) sel->handleDragGestureChanged(g, p);
      else if (row.cancel) sel->handleDragGestureCancelled(g, p);
      else sel->handleDragGestureEnded(g, p);
      loupeSeen = loupeSeen || selector().magnifierView() != nullptr;
    }
    EXPECT_EQ(loupeSeen, row.loupe);
    EXPECT_EQ(selector().magnifierView(), nullptr);
    EXPECT_FALSE(selector().isSelectionShown());
    settle();
    if (row.text.empty()) {
      EXPECT_TRUE(selector().markups.empty());
      EXPECT_TRUE(handlers.tool("markup")->log.empty());
      continue;
    }
    ASSERT_EQ(selector().markups.size(), 1u);
    EXPECT_EQ(selector().markups[0], std::make_pair(row.tool, QorPageNum(0)));
    EXPECT_EQ(selector().getMarkupType(), row.tool);
    EXPECT_EQ(handlers.tool("markup")->log, std::vector<std::string>{"continue"});
    EXPECT_EQ(engineSelectionText(), row.text);
  }
}

TEST_F(PVTextSelectionHandlerTest, NoMarkupToolNoDrag) {
  openSelection(WordsPdf());
  EXPECT_FALSE(drag(0, {{kAlpha, kLine}, {kDelta, kLine}}));
  EXPECT_EQ(sel->handler->HandleDragGesture(false, 1, kGesturePhaseBegan, 0, at(0, kAlpha, kLine)),
            kGestureNotHandled);
}

TEST_F(PVTextSelectionHandlerTest, DocWillCloseUnregistersTheHandler) {
  openSelection(WordsPdf());
  ASSERT_EQ(selector().listeners().size(), 1u);
  sel->handler->docWillClose();
  EXPECT_TRUE(selector().listeners().empty());
}

}  // namespace
}  // namespace talvoreader::testing
