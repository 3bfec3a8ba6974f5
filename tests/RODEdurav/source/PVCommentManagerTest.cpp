// The comment manager, the tool handler base and the gesture handler on a document of their own
// making, on the real document thread and the virtual clock: hit tests per gesture, the sticky
// note under a highlight, the hit tolerance, activation and deactivation by state, property changes
// reaching the engine with their repaints, late commands ignored, values clamped, conversions with
// NoZoom, popup colours, and gestures routed by state.
#include <gtest/gtest.h>

#include <cstdio>

#include "CommentFixture.h"
#include "RODEdurav/source/PVCommentRunnables.h"
#include "RODEdurav/source/PVSaveModifiedDocument.h"
#include "vellodoc/PDFCommentManager.h"
#include "vellodoc/PDFDocument.h"

namespace talvoreader::testing {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

class PVCommentManagerTest : public CommentFixture {
 protected:
  RecordingToolHandler& sticky() { return *handlers.tool("sticky"); }
  // A view rectangle of the comment shifted by (dx, dy) view pixels.
  QorRect shifted(PVComment* c, int dx, int dy) {
    QorRect r;
    sticky().getCommentBoundingRectInScreenSpace(c, r);
    return {r.x0 + dx, r.y0 + dy, r.x1 + dx, r.y1 + dy};
  }
};

TEST_F(PVCommentManagerTest, FixtureIsShownOneUnitPerPixel) {
  openFixture();
  const zq::RealPoint a = view->pagePointToView({0, 0}, 0);
  const zq::RealPoint b = view->pagePointToView({100, 100}, 0);
  EXPECT_NEAR(b.x - a.x, 100, 1e-6);
  EXPECT_NEAR(a.y - b.y, 100, 1e-6);
}

TEST_F(PVCommentManagerTest, HitTestsAnswerPerGesture) {
  openFixture();
  QorDocPoint note{110, 610, 0}, nothing{550, 50, 0}, ink{350, 180, 0};
  // Two questions of one gesture at different points get the first answer, without the engine.
  const GestureID g = QorDocViewManager::nextGestureID();
  PVComment* first = cm().hitTestForComments(g, note, 1.0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->getType(), kCommentToolStickyNote);
  EXPECT_EQ(first->getPageNum(), 0);
  EXPECT_EQ(cm().hitTestForComments(g, nothing, 1.0), first);
  // A new gesture drops the previous hit comment even when nothing is hit; its id is kept.
  const GestureID g2 = QorDocViewManager::nextGestureID();
  EXPECT_EQ(cm().hitTestForComments(g2, nothing, 1.0), nullptr);
  EXPECT_EQ(cm().getHitTestGestureID(), g2);
  EXPECT_EQ(cm().hitTestForComments(g2, ink, 1.0), nullptr);
  // Off the page the engine is not asked.
  EXPECT_EQ(hit(0, -50, 610), nullptr);
  EXPECT_EQ(hit(7, 110, 610), nullptr);
  // Kinds as the hit test reports them.
  struct Row {
    double x, y;
    int32_t type;
  } rows[] = {{110, 610, 0}, {150, 620, 2}, {175, 300 + 25, 5}, {350, 150, 6}};
  for (const Row& r : rows) {
    PVComment* c = hit(0, r.x, r.y);
    ASSERT_NE(c, nullptr) << r.x << "," << r.y;
    EXPECT_EQ(c->getType(), r.type) << r.x << "," << r.y;
  }
}

TEST_F(PVCommentManagerTest, HitToleranceIsFiveUnitsOverZoom) {
  openFixture();
  // The free text's /Rect [100 300 250 350]: 4/zoom outside still hits, 6/zoom does not.
  for (double zoom : {1.0, 2.0, 0.5}) {
    SCOPED_TRACE(zoom);
    EXPECT_NE(hit(0, 250 + 4 / zoom, 325, zoom), nullptr);
    EXPECT_EQ(hit(0, 250 + 6 / zoom, 325, zoom), nullptr);
    EXPECT_NE(hit(0, 175, 300 - 4 / zoom, zoom), nullptr);
    EXPECT_EQ(hit(0, 175, 300 - 6 / zoom, zoom), nullptr);
  }
}

TEST_F(PVCommentManagerTest, HandlersByTypeAndStateRules) {
  openFixture();
  EXPECT_EQ(cm().getToolHandlerForComment(nullptr), nullptr);
  for (int t : {1, 8, 9, -1}) EXPECT_EQ(cm().getToolHandlerForType(t), nullptr) << t;
  EXPECT_EQ(cm().getToolHandlerForType(3), handlers.tool("markup"));
  EXPECT_EQ(cm().getToolHandlerForType(6), handlers.tool("ink"));
  EXPECT_EQ(cm().getToolHandlerForType(7), handlers.tool("3d"));

  // State 0: deActivateComment answers false and changes nothing.
  EXPECT_FALSE(cm().deActivateComment());
  // A selected comment (state 2) refuses a tool.
  ASSERT_NE(press(0, 110, 610), nullptr);
  EXPECT_EQ(cm().getInteractionState(), kInteractionCommentSelected);
  EXPECT_FALSE(cm().setActiveTool(kCommentToolInk));
  EXPECT_EQ(cm().getActiveToolType(), kCommentToolNone);
  EXPECT_TRUE(cm().deActivateComment());
  EXPECT_EQ(handlers.edit->log.back(), "deActivate");
  EXPECT_EQ(cm().getInteractionState(), kInteractionIdle);
  EXPECT_FALSE(cm().isCommentActive());
  EXPECT_EQ(view->getActiveHandler(), nullptr);
  // A tool in state 0; deactivation exits it.
  EXPECT_TRUE(cm().setActiveTool(kCommentToolInk));
  EXPECT_TRUE(cm().deActivateComment());
  EXPECT_EQ(handlers.tool("ink")->log.back(), "exit tool");
}

TEST_F(PVCommentManagerTest, LateDeactivationWithoutCommentReturnsToIdle) {
  openFixture();
  for (int32_t state : {kInteractionCommentSelected, kInteractionCommentOpen}) {
    cm().setInteractionState(state);
    CaptureStderr();
    EXPECT_TRUE(cm().deActivateComment());
    EXPECT_NE(GetCapturedStderr().find("no comment to deactivate"), std::string::npos);
    EXPECT_EQ(cm().getInteractionState(), kInteractionIdle);
  }
}

TEST_F(PVCommentManagerTest, PropertyChangesReachTheEngineAndDeselect) {
  openFixture();
  struct Row {
    const char* name;
    double x, y;  // a point of the comment
    std::function<void(PVCommentToolHandler&, PVComment*, const QorRect&)> change;
    std::function<void(const Seen&)> check;
  };
  const std::vector<Row> rows = {
      {"colour", 350, 150,
       [](PVCommentToolHandler& h, PVComment* c, const QorRect& r) { h.setColor(c, 0, 1, 0, r); },
       [](const Seen& s) {
         EXPECT_FLOAT_EQ(s.red, 0);
         EXPECT_FLOAT_EQ(s.green, 1);
       }},
      {"colour clamped", 110, 610,
       [](PVCommentToolHandler& h, PVComment* c, const QorRect& r) { h.setColor(c, 2, -1, NAN, r); },
       [](const Seen& s) {
         EXPECT_FLOAT_EQ(s.red, 1);
         EXPECT_FLOAT_EQ(s.green, 0);
         EXPECT_FLOAT_EQ(s.blue, 0);
       }},
      {"opacity", 350, 150,
       [](PVCommentToolHandler& h, PVComment* c, const QorRect& r) { h.setOpacity(c, 0.25f, r); },
       [](const Seen& s) { EXPECT_FLOAT_EQ(s.opacity, 0.25f); }},
      {"opacity clamped", 350, 150,
       [](PVCommentToolHandler& h, PVComment* c, const QorRect& r) { h.setOpacity(c, 7, r); },
       [](const Seen& s) { EXPECT_FLOAT_EQ(s.opacity, 1); }},
      {"stroke width", 350, 150,
       [](PVCommentToolHandler& h, PVComment* c, const QorRect& r) { h.setStrokeWidth(c, 6, r); },
       [](const Seen& s) { EXPECT_FLOAT_EQ(s.width, 6); }},
      {"stroke width clamped", 350, 150,
       [](PVCommentToolHandler& h, PVComment* c, const QorRect& r) { h.setStrokeWidth(c, 1e6f, r); },
       [](const Seen& s) { EXPECT_FLOAT_EQ(s.width, 100); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto [c, h, r] = pressToEdit(0, row.x, row.y);
    ASSERT_NE(c, nullptr);
    takeRepaints();
    row.change(*h, c, r);
    // Deselected at once; the engine changes later on the document thread.
    EXPECT_FALSE(cm().isCommentActive());
    EXPECT_EQ(cm().getHitComment(), nullptr);
    EXPECT_EQ(cm().getInteractionState(), kInteractionIdle);
    const auto seen = look(0, row.x, row.y);
    ASSERT_TRUE(seen);
    row.check(*seen);
    EXPECT_FALSE(takeRepaints().empty());
  }
}

TEST_F(PVCommentManagerTest, CommandsForAnInactiveCommentAreIgnoredWithAWarning) {
  openFixture();
  // Named members, not bindings: the rows' lambdas capture them.
  const Selected pressed = pressToEdit(0, 350, 150);
  PVComment* const c = pressed.comment;
  PVCommentToolHandler* const h = pressed.handler;
  const QorRect r = pressed.rect;
  ASSERT_NE(c, nullptr);
  h->setColor(c, 0, 1, 0, r);
  // The wrapper is gone with the selection: every later command for it is a late one. A second
  // wrapper of another comment is not the active one either.
  PVComment* other = hit(0, 110, 610);
  ASSERT_NE(other, nullptr);
  struct Row {
    const char* name;
    std::function<void()> command;
  } rows[] = {
      {"colour", [&] { h->setColor(other, 1, 0, 1, r); }},
      {"opacity", [&] { h->setOpacity(other, 0.1f, r); }},
      {"width", [&] { h->setStrokeWidth(other, 9, r); }},
      {"move", [&] { h->updateCommentRect(other, r, true); }},
      {"move without comment", [&] { h->moveComment(r, nullptr, true); }},
      {"hide", [&] { h->hideComment(other); }},
      {"show", [&] { h->showComment(other); }},
      {"delete", [&] { h->deleteComment(other); }},
      {"note", [&] { h->updatePopupNote(other, zq::String("a"), zq::String("b")); }},
      {"close without comment", [&] { h->closePopupNote(nullptr); }},
      {"null comment", [&] { h->setColor(nullptr, 1, 0, 1, r); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CaptureStderr();
    EXPECT_NO_THROW(row.command());
    EXPECT_NE(GetCapturedStderr().find("ignored"), std::string::npos);
  }
  const auto note = look(0, 110, 610);
  ASSERT_TRUE(note);
  EXPECT_FLOAT_EQ(note->red, 1);
  EXPECT_FLOAT_EQ(note->green, 0);
  EXPECT_FLOAT_EQ(note->blue, 0);
  EXPECT_EQ(note->rect, (QorRealRect{100, 600, 120, 620}));
}

TEST_F(PVCommentManagerTest, MoveRepaintsWhereTheCommentWasAndWhereItIs) {
  openFixture();
  PVComment* c = press(0, 350, 150);
  ASSERT_NE(c, nullptr);
  PVCommentToolHandler* h = cm().getToolHandlerForComment(c);
  // A move that has not ended keeps the comment selected.
  h->updateCommentRect(c, shifted(c, 100, -200), false);
  EXPECT_TRUE(cm().isCommentActive());
  settle();
  const auto repaints = takeRepaints();
  ASSERT_EQ(repaints.size(), 1u);
  EXPECT_EQ(repaints[0].page, 0);
  // Old [300 100 400 200] and new [400 300 500 400] in page space (to the pixel the view rectangle
  // was truncated to); the area holds both.
  const QorPoint oldCorner = galley(0, 300, 100), newCorner = galley(0, 500, 400);
  const QorRect& a = repaints[0].area;
  EXPECT_LE(a.x0, oldCorner.x);
  EXPECT_GE(a.y1, oldCorner.y);
  EXPECT_GE(a.x1 + 1, newCorner.x);
  EXPECT_LE(a.y0 - 1, newCorner.y);
  h->updateCommentRect(c, shifted(c, 100, -200), true);
  EXPECT_FALSE(cm().isCommentActive());
  const auto seen = look(0, 450, 350);
  ASSERT_TRUE(seen);
  EXPECT_NEAR(seen->rect.x0, 400, 1);
  EXPECT_NEAR(seen->rect.y1, 400, 1);
  EXPECT_FALSE(look(0, 350, 150));
}

TEST_F(PVCommentManagerTest, HideShowAndDeleteWithPopupAndReplies) {
  openFixture();
  PVComment* c = press(0, 110, 610);
  ASSERT_NE(c, nullptr);
  zqdoc::Comment* engine = c->getComment();
  PVCommentToolHandler* h = cm().getToolHandlerForComment(c);
  auto marked = [&] {
    zqdoc::Comment* editing = nullptr;
    OnDocumentThread([&] {
      editing = static_cast<vellodoc::PDFDocument*>(doc->GetDocument())->commentManager()->editingComment;
    });
    return editing;
  };
  h->hideComment(c);
  settle();
  EXPECT_EQ(marked(), engine);
  EXPECT_FALSE(takeRepaints().empty());
  h->showComment(c);
  settle();
  EXPECT_EQ(marked(), nullptr);
  h->hideComment(c);
  h->deleteComment(c);
  EXPECT_FALSE(cm().isCommentActive());
  settle();
  EXPECT_EQ(marked(), nullptr);
  // The note is gone; the highlight above it is what a press there finds now.
  const auto after = look(0, 110, 610);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->type, kCommentToolHighlight);
  const std::string out = (dir.path / "deleted.pdf").string();
  ASSERT_EQ(saveModifiedDocumentTo(doc.get(), out), PVSaveResult::kSaved);
  const std::vector<std::string> left = AnnotSubtypes(out, 0);
  // Note, popup and reply gone; highlight, ink, free text and the lone popup stay.
  EXPECT_EQ(left, (std::vector<std::string>{"/Highlight", "/Ink", "/FreeText", "/Popup"}));
}

TEST_F(PVCommentManagerTest, NoZoomCommentsKeepTheirSizeWhenZoomedIn) {
  openFixture();
  PVComment* c = hit(0, 110, 610);
  ASSERT_NE(c, nullptr);
  PVCommentToolHandler& h = *cm().getToolHandlerForComment(c);
  vqt::Dict flags(2);
  flags.set(vqt::Value::fromInt(zqdoc::kPropFlags), vqt::Value::fromInt(8));
  flags.set(vqt::Value::fromInt(zqdoc::kPropPage), vqt::Value::fromInt(0));
  PVComment noZoom(nullptr, flags);
  struct Row {
    double zoom;
    PVComment* comment;
    QorRealRect expected;  // the page rectangle converted
  } rows[] = {
      {2.0, &noZoom, {0, 20, 10, 10}},
      {2.0, c, {0, 20, 20, 0}},
      {3.0, &noZoom, {0, 20, 20.0 / 3, 20 - 20.0 / 3}},
      {1.0, &noZoom, {0, 20, 20, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.zoom);
    view->setZoomAndScrollOffset(r.zoom, 0, 0);
    ASSERT_DOUBLE_EQ(view->getZoomLevel(), r.zoom);
    QorRect out;
    h.pageRectToGalleyRect(out, r.comment, {0, 20, 20, 0});
    const zq::RealPoint a = view->pagePointToGalley({r.expected.x0, r.expected.y0}, 0);
    const zq::RealPoint b = view->pagePointToGalley({r.expected.x1, r.expected.y1}, 0);
    EXPECT_EQ(out.x0, static_cast<int32_t>(std::min(a.x, b.x)));
    EXPECT_EQ(out.x1, static_cast<int32_t>(std::max(a.x, b.x)));
    EXPECT_EQ(out.y1 - out.y0, static_cast<int32_t>(std::max(a.y, b.y)) - static_cast<int32_t>(std::min(a.y, b.y)));
  }
}

TEST_F(PVCommentManagerTest, PopupColoursAndPermissions) {
  openFixture();
  PVComment* red = press(0, 110, 610);
  ASSERT_NE(red, nullptr);
  sticky().openPopupNote(red);
  EXPECT_EQ(cm().getInteractionState(), kInteractionCommentOpen);
  sticky().showPopupForComment(nullptr);
  ASSERT_EQ(handlers.popup->calls.size(), 2u);
  const PopupCall& p = handlers.popup->calls[0];
  EXPECT_FLOAT_EQ(p.outer.red, 1.0f);
  EXPECT_FLOAT_EQ(p.outer.green, 0.8f);
  EXPECT_FLOAT_EQ(p.outer.blue, 0.8f);
  EXPECT_FLOAT_EQ(p.inner.green, 0.95f);
  EXPECT_FLOAT_EQ(p.inner.alpha, 1.0f);
  const PopupCall& none = handlers.popup->calls[1];
  EXPECT_TRUE(none.selectable);
  EXPECT_FLOAT_EQ(none.outer.red, 1.0f);
  EXPECT_FLOAT_EQ(none.outer.green, 1.0f);
  EXPECT_FLOAT_EQ(none.outer.blue, 0.8f);
  // State 3: deactivation goes to the comment's handler.
  EXPECT_TRUE(cm().deActivateComment());
  EXPECT_EQ(sticky().log.back(), "exit comment");
}

TEST_F(PVCommentManagerTest, NoteUpdateIgnoresTheAuthor) {
  openFixture();
  PVComment* c = press(0, 110, 610);
  ASSERT_NE(c, nullptr);
  sticky().updatePopupNote(c, zq::String("Somebody"), zq::String("New text"));
  EXPECT_FALSE(cm().isCommentActive());
  settle();
  PVComment* again = hit(0, 110, 610);
  ASSERT_NE(again, nullptr);
  const vqt::Value contents = again->getProperties().get(vqt::Value::fromInt(zqdoc::kPropContents));
  EXPECT_EQ(std::string(vqt::Value::toString(contents).view()), "New text");
  const vqt::Value author = again->getProperties().get(vqt::Value::fromInt(zqdoc::kPropAuthor));
  EXPECT_EQ(std::string(vqt::Value::toString(author).view()), "Ann");
}

TEST_F(PVCommentManagerTest, TapAndLongPressRouting) {
  openFixture();
  ASSERT_EQ(view->getHandlers().front(), view->gestures);
  EXPECT_EQ(view->gestures->gesturePriority(), -400);
  auto tap = [&](double x, double y) {
    const GestureID g = QorDocViewManager::nextGestureID();
    const QorPoint at = galley(0, x, y);
    const bool wanted = view->wantsTapGesture(g, at);
    if (wanted) view->handleTapGesture(g, at);
    return wanted;
  };
  // A tap on a comment selects it; a tap on another comment only deselects the first.
  EXPECT_TRUE(tap(350, 150));
  EXPECT_TRUE(cm().isCommentActive());
  EXPECT_EQ(view->getActiveHandler(), view->gestures);
  EXPECT_TRUE(tap(110, 610));
  EXPECT_FALSE(cm().isCommentActive());
  EXPECT_TRUE(tap(110, 610));
  ASSERT_TRUE(cm().isCommentActive());
  EXPECT_EQ(cm().getActiveComment()->getType(), kCommentToolStickyNote);
  EXPECT_TRUE(tap(550, 50));  // anywhere: deselects
  EXPECT_FALSE(cm().isCommentActive());
  // Nothing under the finger: not wanted.
  EXPECT_FALSE(tap(550, 50));
  // A refused tap undoes the activation but keeps the gesture id.
  handlers.edit->accept = false;
  const GestureID refused = QorDocViewManager::nextGestureID();
  view->handleTapGesture(refused, galley(0, 350, 150));
  EXPECT_FALSE(cm().isCommentActive());
  EXPECT_EQ(cm().getHitComment(), nullptr);
  EXPECT_EQ(view->getActiveHandler(), nullptr);
  EXPECT_EQ(cm().getHitTestGestureID(), refused);
  handlers.edit->accept = true;
  // With a tool active, a tap on a comment goes to the tool.
  ASSERT_TRUE(cm().setActiveTool(kCommentToolInk));
  EXPECT_TRUE(tap(110, 610));
  EXPECT_EQ(handlers.tool("ink")->log.back(), "tool tap");
  EXPECT_FALSE(cm().isCommentActive());
  cm().resetActiveTool();

  // A long press selects and starts moving; changed and ended reach the handler; a cancelled
  // press deselects.
  const GestureID lp = QorDocViewManager::nextGestureID();
  const QorPoint at = galley(0, 350, 150);
  ASSERT_TRUE(view->wantsLongPressGesture(lp, at));
  view->handleLongPressGestureBegan(lp, at);
  view->handleLongPressGestureChanged(lp, {at.x + 5, at.y});
  view->handleLongPressGestureEnded(lp, {at.x + 5, at.y});
  EXPECT_EQ(handlers.edit->log, (std::vector<std::string>{"activate", "deActivate", "activate", "deActivate",
                                                           "activate", "activate", "began", "moved", "ended"}));
  EXPECT_TRUE(cm().isCommentActive());
  const GestureID cancel = QorDocViewManager::nextGestureID();
  view->handleLongPressGestureCancelled(cancel, at);
  EXPECT_FALSE(cm().isCommentActive());
  // A refused long press leaves nothing selected.
  handlers.edit->accept = false;
  EXPECT_EQ(press(0, 350, 150), nullptr);
  EXPECT_EQ(view->getActiveHandler(), nullptr);
  handlers.edit->accept = true;
}

TEST_F(PVCommentManagerTest, CommentsWithoutAHandlerAreNotHandled) {
  // A kind whose handler is absent (as a popup's always is) is neither selected nor kept.
  PVCommentManager::registerToolHandlerFactory(PVCommentManager::kHandlerInk, nullptr);
  openFixture();
  EXPECT_EQ(handlers.tool("ink"), nullptr);
  const GestureID g = QorDocViewManager::nextGestureID();
  const QorPoint at = galley(0, 350, 150);
  EXPECT_TRUE(view->wantsTapGesture(g, at));
  view->handleTapGesture(g, at);
  EXPECT_EQ(cm().getHitComment(), nullptr);
  EXPECT_FALSE(cm().isCommentActive());
  EXPECT_EQ(press(0, 350, 150), nullptr);
  EXPECT_EQ(cm().getHitComment(), nullptr);
  // A tool without a handler swallows nothing and is reset when deactivated.
  ASSERT_TRUE(cm().setActiveTool(kCommentToolInk));
  CaptureStderr();
  EXPECT_TRUE(cm().deActivateComment());
  GetCapturedStderr();
  EXPECT_FALSE(cm().hasActiveToolType());
}

TEST_F(PVCommentManagerTest, PageTurnsViewModesAndClosingDeselect) {
  open(AnnotatedPdf({CommentFixturePage(), CommentFixturePage()}));
  struct Row {
    const char* name;
    std::function<void()> event;
  } rows[] = {
      {"page turn", [&] { view->goToPage(1, false); }},
      {"view mode", [&] { view->setViewMode(kViewModeContinuous); }},
      {"document closing", [&] { view->docWillClose(); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    view->setViewMode(kViewModeSinglePage);
    view->goToPage(0, false);
    settle();
    const auto [c, h, r] = pressToEdit(0, 350, 150);
    ASSERT_NE(c, nullptr);
    row.event();
    settle();
    EXPECT_FALSE(cm().isCommentActive());
    // The edit menu's command arriving after the deselection (for the wrapper it still names) is
    // ignored with a warning: no consistency stop.
    CaptureStderr();
    EXPECT_NO_THROW(h->setColor(c, 0, 0, 0, r));
    EXPECT_NE(GetCapturedStderr().find("ignored"), std::string::npos);
  }
}

}  // namespace
}  // namespace talvoreader::testing
