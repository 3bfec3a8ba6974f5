// The platform bridge handler (forwarding, defaults, a deallocated delegate, bridges dropped by
// short-lived platform objects) and the edge-tap page turner.
#include "talvoreader/iOS/MiraDocViewHandler.h"

#include <memory>
#include <string>
#include <vector>

#include "PhoneDocumentViewSupport.h"
#include "../ReaderDocumentSupport.h"
#include "../ReaderTestSupport.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/View.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/iOS/QorUIGestureHandler.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {
namespace {

using mira::platform::Ref;

// A platform object that implements only viewModeChanged: and handlerWillBeDestroyed.
class ModeOnly : public mira::platform::Object, public QorDocViewHandlerProtocol {
 public:
  void viewModeChanged(int mode) override { modes.push_back(mode); }
  // Counts the warnings so a test can tell one from none or from a repeat.
  void handlerWillBeDestroyed() override { ++warned; }
  std::vector<int> modes;
  int warned = 0;
};

// A platform object that implements the gestures, undo state and password requests.
class Full : public mira::platform::Object, public QorDocViewHandlerProtocol {
 public:
  // Being negative, this sorts ahead of a delegate left at the default 0 and of the page turner,
  // which reports 1000.
  int gesturePriority() override { return -5; }
  bool wantsTapGesture(GestureID, QorPageNum, QorPoint) override { return true; }
  GestureResponse handleTapGesture(GestureID, QorPageNum, QorPoint, bool previously) override {
    log.push_back(std::string("tap") + (previously ? "+" : ""));
    // A test can change this between taps to let the next one through to later handlers.
    return answer;
  }
  GestureResponse handleDragGesture(GestureID, GesturePhase phase, QorPageNum, QorPoint, bool previously) override {
    // The phase is logged as its number, so a changed drag reads "drag2", with "+" added if an
    // earlier handler took it.
    log.push_back("drag" + std::to_string(phase) + (previously ? "+" : ""));
    return kGestureHandled;
  }
  bool executeTapInUIThread() override { return true; }
  bool ignoreGesturesDuringOnScreenRendering() override { return false; }
  void updateUndoRedoState(bool canUndo, bool canRedo, const std::vector<std::string>& undo,
                           const std::vector<std::string>& redo) override {
    // Packs the call into one string: a capital letter for each permitted action, both list sizes,
    // the first undo name and the last redo name. For (true, false, {"Typing", "Ink"}, {"Move"})
    // that gives "U", "r", "2", "1", "Typing", "Move", or "Ur21TypingMove".
    log.push_back(std::string(canUndo ? "U" : "u") + (canRedo ? "R" : "r") + std::to_string(undo.size()) +
                  std::to_string(redo.size()) + (undo.empty() ? "" : undo.front()) + (redo.empty() ? "" : redo.back()));
    // Kept so a test can check that the converted list was allocated for exactly its element
    // count.
    undoCapacity = undo.capacity();
  }
  void requestPasswordWithCallback(const QorPasswordCallbackRecord* record) override {
    // The field is read during the call. The address is kept as a plain void pointer for
    // comparison only and must not be followed later, since the record may be gone by then.
    passwordField = record->field;
    passwordRecord = record;
  }
  void docDidSave() override { log.push_back("didSave"); }
  std::vector<std::string> log;
  GestureResponse answer = kGestureHandled;
  size_t undoCapacity = 0;
  uint16_t passwordField = 0;
  const void* passwordRecord = nullptr;
};

class MiraDocViewHandlerTest : public PhoneDocumentViewTest {
 protected:
  // A document of `pages` pages with a 640 × 1136 view at scale 2, in the given mode.
  void open(int pages, PDFViewMode mode) { openBlankPages(pages, mode, 640, 1136); }
  // A galley point from view coordinates.
  QorPoint galley(int32_t vx, int32_t vy) const {
    // The offset is read at the time of the call, so a point must be computed after the page jump
    // it belongs to. With an offset of {0, 2000}, view point {100, 500} becomes {100, 2500}.
    const QorPoint s = manager->getScrollOffset();
    return {vx + s.x, vy + s.y};
  }
};

TEST_F(MiraDocViewHandlerTest, DelegateWithOneMethodGetsThatAndDefaultsElsewhere) {
  auto object = mira::platform::make<ModeOnly>();
  // This bridge is never added to a manager, so the test deletes it itself.
  auto* bridge = new MiraDocViewHandler(object.get());
  EXPECT_EQ(bridge->gesturePriority(), 0);
  EXPECT_FALSE(bridge->WantsTapGesture(1, 0, {}));
  EXPECT_FALSE(bridge->WantsDragGesture(1, 0, {}));
  EXPECT_EQ(bridge->HandleLongPressGesture(false, 1, kGesturePhaseBegan, 0, {}), kGestureNotHandled);
  EXPECT_TRUE(bridge->executeTapInUIThread() && bridge->executeDragInUIThread() &&
              bridge->executeDoubleTapInUIThread() && bridge->executeLongPressInUIThread());
  EXPECT_TRUE(bridge->ignoreGesturesDuringOnScreenRendering());
  EXPECT_TRUE(bridge->canDeactivate());
  bridge->viewModeChanged(2);
  EXPECT_EQ(object->modes, (std::vector<int>{2}));
  EXPECT_FALSE(bridge->isOrphaned());
  // The object is still alive here, so destroying the bridge must reach it once.
  delete bridge;
  EXPECT_EQ(object->warned, 1) << "told before the handler goes";

  // Once the object is gone the bridge answers the defaults, and its destruction tells nobody.
  auto* orphan = new MiraDocViewHandler(object.get());
  // Drops the only strong reference. The bridge must not keep the object alive, or it would never
  // count as orphaned.
  object = nullptr;
  EXPECT_TRUE(orphan->isOrphaned());
  orphan->viewModeChanged(3);
  EXPECT_EQ(orphan->gesturePriority(), 0);
  EXPECT_EQ(orphan->HandleTapGesture(false, 1, 0, {}), kGestureNotHandled);
  EXPECT_TRUE(orphan->canDeactivate());
  // There is no result to check: with nobody to ask for a password, the call just has to return.
  orphan->requestPassword({});
  delete orphan;
}

TEST_F(MiraDocViewHandlerTest, ForwardingMovesHandledPreviouslyLastAndConvertsTheUndoLists) {
  open(2, kViewModeSinglePage);
  auto full = mira::platform::make<Full>();
  auto* bridge = new MiraDocViewHandler(full.get());
  manager->addHandler(bridge);
  EXPECT_EQ(manager->getHandlers().front(), bridge) << "priority -5 first";
  EXPECT_TRUE(manager->wantsTapGesture(1, {10, 10}));
  manager->handleTapGesture(1, {10, 10});
  manager->handleDragGestureChanged(2, {10, 10});
  EXPECT_EQ(full->log, (std::vector<std::string>{"tap", "drag2"}));
  // Called on the bridge directly to set the flag by hand. The bridge takes it as its first
  // argument and the delegate as its last, and the "+" in the log shows it arrived.
  bridge->HandleTapGesture(true, 3, 0, {});
  EXPECT_EQ(full->log.back(), "tap+");
  bridge->updateUndoRedoState(true, false, {"Typing", "Ink"}, {"Move"});
  EXPECT_EQ(full->log.back(), "Ur21TypingMove");
  EXPECT_EQ(full->undoCapacity, 2u);
  QorPasswordCallbackRecord record;
  record.field = 0x1234;
  bridge->requestPassword(record);
  EXPECT_EQ(full->passwordField, 0x1234);
  EXPECT_NE(full->passwordRecord, static_cast<const void*>(&record)) << "a copy is handed over";
}

TEST_F(MiraDocViewHandlerTest, BridgesOfDeallocatedObjectsLeaveTheListBetweenWalks) {
  open(2, kViewModeSinglePage);
  auto keeper = mira::platform::make<Full>();
  manager->addHandler(new MiraDocViewHandler(keeper.get()));
  // A handler that, inside every broadcast, makes short-lived platform objects that each register
  // a bridge and are dropped at once, as views made and discarded during a redraw.
  struct Churner : QorDocViewHandler {
    // Each view dies at the end of its iteration, leaving an orphaned bridge while the manager is
    // still walking its handlers. The count is therefore taken in the middle of a walk, where it
    // may rise to the two lasting handlers plus one hundred.
    void docDidSave() override {
      for (int i = 0; i < perWalk; ++i) {
        auto view = mira::platform::make<ModeOnly>();
        getManager()->addHandler(new MiraDocViewHandler(view.get()));
        maxCount = std::max(maxCount, getManager()->getHandlerCount());
      }
    }
    int perWalk = 100;
    size_t maxCount = 0;
  };
  auto* churner = new Churner;
  manager->addHandler(churner);
  // Registers 500 × 100 = 50,000 bridges in all, so a list that never dropped orphans would fail
  // the next check by a wide margin.
  for (int walk = 0; walk < 500; ++walk) manager->docDidSave();
  EXPECT_EQ(manager->getHandlerCount(), 2u) << "only the live handlers stay";
  // Outside walks, each add clears the bridges orphaned before it.
  size_t maxOutside = 0;
  for (int i = 0; i < 50000; ++i) {
    auto view = mira::platform::make<ModeOnly>();
    manager->addHandler(new MiraDocViewHandler(view.get()));
    // Measured while the newest view is still alive: the two lasting handlers and this one bridge
    // make three. The previous iteration's bridge has been an orphan since its view died and must
    // have gone with this add.
    maxOutside = std::max(maxOutside, manager->getHandlerCount());
  }
  EXPECT_LE(maxOutside, 3u);
  manager->docDidSave();
  EXPECT_EQ(manager->getHandlerCount(), 2u);
  // The last broadcast starts with one orphan left over from the loop above, so this bound also
  // requires that orphan to be out of the count by the time the hundredth new bridge is added.
  EXPECT_LE(churner->maxCount, 2u + 100u) << "a walk's orphans go when it ends";
  // 500 broadcasts in the first loop and one after the second.
  EXPECT_EQ(keeper->log.size(), 501u) << "the live bridge heard every broadcast";
  // A live object keeps its bridge, in its place.
  auto live = mira::platform::make<ModeOnly>();
  manager->addHandler(new MiraDocViewHandler(live.get()));
  // The churner adds and drops another hundred bridges during this walk, so the cleanup has to
  // tell the live object's bridge from its orphaned neighbours.
  manager->docDidSave();
  EXPECT_EQ(manager->getHandlerCount(), 3u);
}

TEST_F(MiraDocViewHandlerTest, EdgeTapTable) {
  // Coordinates are view pixels. The excluded bands are symmetric, as 1136 - 88 = 1048, and both
  // limits still count as inside: 88 and 1048 turn the page while 87 and 1049 do not. On the right
  // the limit itself is excluded: 525 does nothing and 526 turns.
  struct Row {
    const char* name;
    PDFViewMode mode;
    QorPageNum page;
    int32_t vx, vy;
    bool turns;
    QorPageNum after;
  } rows[] = {
      {"left edge goes back", kViewModeSinglePage, 3, 100, 500, true, 2},
      {"left edge on the first page", kViewModeSinglePage, 0, 114, 500, false, 0},
      {"right edge on the last page", kViewModeSinglePage, 4, 530, 500, false, 4},
      {"right edge goes forward", kViewModeSinglePage, 0, 526, 500, true, 1},
      {"right edge at 525 exactly is not an edge", kViewModeSinglePage, 0, 525, 500, false, 0},
      {"top band", kViewModeSinglePage, 3, 100, 87, false, 3},
      {"top band's edge is in", kViewModeSinglePage, 3, 100, 88, true, 2},
      {"bottom band", kViewModeSinglePage, 3, 100, 1049, false, 3},
      {"bottom band's edge is in", kViewModeSinglePage, 3, 100, 1048, true, 2},
      {"middle of the page", kViewModeSinglePage, 2, 320, 500, false, 2},
      {"continuous: never", kViewModeContinuous, 3, 100, 500, false, 3},
      {"continuous right edge: never", kViewModeContinuous, 0, 600, 500, false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    open(5, r.mode);
    auto* turner = new QorUIGestureHandler;
    manager->addHandler(turner);
    manager->goToPage(r.page, false);
    // Stops the test here if the jump failed, since the checks below all assume this starting
    // page.
    ASSERT_EQ(manager->getCurrentPage(), r.page);
    const QorPoint at = galley(r.vx, r.vy);
    EXPECT_EQ(turner->WantsTapGesture(1, r.page, at), r.turns);
    EXPECT_EQ(manager->getCurrentPage(), r.page) << "asking does not turn";
    manager->handleTapGesture(1, at);
    EXPECT_EQ(manager->getCurrentPage(), r.after);
    // The same point with the handled flag set must be refused, even in rows where it has just
    // turned the page.
    EXPECT_EQ(turner->HandleTapGesture(true, 1, r.page, at), kGestureNotHandled);
    // The manager goes before the document it shows, and both go before the next row opens its
    // own.
    manager.reset();
    DestroyDocument(doc);
  }
}

TEST_F(MiraDocViewHandlerTest, TapHandledByAnEarlierHandlerNeverTurnsThePage) {
  open(5, kViewModeSinglePage);
  auto link = mira::platform::make<Full>();  // priority -5, answers 1
  manager->addHandler(new MiraDocViewHandler(link.get()));
  manager->addHandler(new QorUIGestureHandler);
  manager->goToPage(3, false);
  manager->handleTapGesture(1, galley(100, 500));
  EXPECT_EQ(manager->getCurrentPage(), 3);
  // The same tap now passes the first handler unhandled, reaches the page turner and moves page 3
  // to page 2.
  link->answer = kGestureNotHandled;
  manager->handleTapGesture(2, galley(100, 500));
  EXPECT_EQ(manager->getCurrentPage(), 2);
  EXPECT_EQ(manager->getHandlers().back()->gesturePriority(), 1000);
}

TEST_F(MiraDocViewHandlerTest, GesturesDismissInstructionalToastsOnly) {
  open(2, kViewModeSinglePage);
  QorUIGestureHandler turner;
  manager->addHandler(&turner);
  auto view = mira::platform::make<mira::ui::View>();
  auto instructional = MiraToast::initWithText("Tap the edges to turn pages");
  // Marks this toast as instructional. The second toast keeps its default style and must survive
  // the gestures.
  instructional->style = 1;
  instructional->showInView(view.get());
  auto standard = MiraToast::initWithText("Saved");
  standard->showInView(view.get());
  ASSERT_EQ(MiraToast::activeToasts().size(), 2u);
  // The question itself starts the dismissal, even though the answer is no, so a gesture that
  // nobody handles still clears the hint.
  EXPECT_FALSE(turner.WantsDragGesture(1, 0, {}));
  advance(200);  // the instructional toast fades out
  ASSERT_EQ(MiraToast::activeToasts().size(), 1u);
  EXPECT_EQ(MiraToast::activeToasts().front().get(), standard.get());
  EXPECT_FALSE(turner.WantsLongPressGesture(1, 0, {}));
  advance(200);
  EXPECT_EQ(MiraToast::activeToasts().size(), 1u);
  // The list of active toasts is static, so a toast left here would still be counted by later
  // tests in the process.
  MiraToast::dismissActiveToastsOfAllStyles();
  settle();
  // The turner lives on the stack: it leaves the manager before the manager goes.
}

}  // namespace
}  // namespace talvoreader::testing
