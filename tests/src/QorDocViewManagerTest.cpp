// The document-view manager: handler order and the active handler, gesture dispatch on the two
// threads with eligibility while the screen paints, broadcasts while handlers come and go, the
// teardown order, didOpen's retries, the view gateways and the analytics kept while open.
#include "talvoreader/QorDocViewManager.h"

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ReaderDocumentSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "talvoreader/QorDocViewHandler.h"
#include "talvoreader/QorJavaScript.h"
#include "talvoreader/QorTileManager.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {
namespace {

// A tile manager that is told whether the screen is painted and records what it was asked.
class StubTileManager : public QorTileManager {
 public:
  using QorTileManager::QorTileManager;
  // Reads the flag through the shared pointer at each call, so a test can flip the answer long
  // after the manager has created this stub.
  bool isScreenPaintComplete(bool) override { return *complete; }
  // Ignores the area, zoom, page and mode: the answer follows the same flag as
  // isScreenPaintComplete, so the two cannot disagree within a test.
  int32_t isAreaPainted(const QorRect&, double, QorPageNum, PDFViewMode, bool) override {
    return *complete ? kAreaComplete : kAreaIncomplete;
  }
  void preCacheTiles() override { log->push_back("preCache"); }
  void clearCache() override { log->push_back("clearCache"); }
  // The log gets only the page number; the rectangle is kept in lastArea, where a later call
  // overwrites it.
  void invalidateOverlayTiles(const QorRect& area, QorPageNum page) override {
    log->push_back("invalidate " + std::to_string(page));
    lastArea = area;
  }
  // Both pointers are empty after construction and are dereferenced without a check, so whoever
  // creates the stub must fill them in before the manager uses it. The fixture's factory does
  // that.
  std::shared_ptr<bool> complete;
  std::shared_ptr<std::vector<std::string>> log;
  QorRect lastArea;
};

// Records every call it gets into a shared log, tagged with its name.
class RecordingHandler : public QorDocViewHandler {
 public:
  // The log is borrowed, not owned, and must outlive the handler, because even the destructor
  // writes to it.
  RecordingHandler(std::string name, std::vector<std::string>* log, int priority = 0)
      : name_(std::move(name)), log_(log), priority_(priority) {}
  ~RecordingHandler() override {
    if (log_) log_->push_back(name_ + " deleted");
  }
  int gesturePriority() override { return priority_; }
  // Logs before answering, so the log shows who was asked even when the answer is no.
  bool WantsTapGesture(GestureID, QorPageNum, QorPoint) override {
    note("wants");
    return wants;
  }
  // A trailing "+" in the log means that the manager passed handledPreviously as true, so "y tap+"
  // says an earlier delivery of this gesture was already answered as handled.
  GestureResponse HandleTapGesture(bool previously, GestureID, QorPageNum, QorPoint) override {
    note(std::string("tap") + (previously ? "+" : ""));
    return answer;
  }
  // The phase goes into the log as its number, and the reply is the same answer field that taps
  // use.
  GestureResponse HandleDragGesture(bool previously, GestureID, GesturePhase phase, QorPageNum, QorPoint) override {
    note("drag" + std::to_string(phase) + (previously ? "+" : ""));
    return answer;
  }
  bool executeTapInUIThread() override { return uiThread; }
  bool ignoreGesturesDuringOnScreenRendering() override { return ignoreWhilePainting; }
  void willBeDestroyed() override { note("willBeDestroyed"); }
  void docDidOpen() override { note("didOpen"); }
  // The callback runs last because it may delete this handler; no member may be touched after it
  // returns.
  void docDidSave() override {
    note("didSave");
    if (onDidSave) onDidSave(this);
  }
  void appPause() override { note("appPause"); }
  void appResume() override { note("appResume"); }
  void viewModeChanged(int mode) override { note("mode " + std::to_string(mode)); }
  void requestCanvasRedraw(QorTileKey key) override { note("redraw " + std::to_string(key.mPageNum)); }

  // Logging comes before the thread check. Only a handler with uiThread false samples the thread,
  // and offUIThread latches: one call away from the UI thread sets it for good.
  void note(const std::string& what) {
    log_->push_back(name_ + " " + what);
    if (!uiThread) offUIThread = offUIThread || !QorThreadManager::isUIThread();
  }

  bool wants = false;
  // Returned for taps and drags alike. Tests cast plain numbers to it: 0 is not handled, 1 lets
  // delivery go on with handledPreviously set, 2 ends delivery.
  GestureResponse answer = kGestureNotHandled;
  bool uiThread = true;
  bool ignoreWhilePainting = true;
  bool offUIThread = false;
  // Lets a test change the handler list in the middle of a docDidSave walk. It receives the
  // handler itself, so a lambda can delete or alter it without capturing it.
  std::function<void(RecordingHandler*)> onDidSave;

 private:
  std::string name_;
  std::vector<std::string>* log_;
  int priority_;
};

// Keeps a log of its own, apart from the handlers' log, so tests can check the order of loader
// calls but not how they interleave with handler calls.
class EventLoader : public TestLoader {
 public:
  void appPause() override { log.push_back("loader appPause"); }
  void appResume() override { log.push_back("loader appResume"); }
  void storeLastViewedPosition(const QorLastViewedPosition& p) override {
    positions.push_back(p);
    log.push_back("store");
  }
};

// Runs a real document and manager over a stub tile manager. Handlers write to log, tile calls go
// to tileLog_, and complete_ decides whether the screen counts as painted.
class QorDocViewManagerTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    ReaderClockTest::SetUp();
    sharedApp().dpiOverride = 72;
    sharedApp().tabletOverride = 1;
    sharedApp().viewMode = kViewModeSinglePage;
    // Copies of the shared pointers go into the lambda instead of this, because the factory is
    // static and is held outside the fixture. The stubs then share the flag and log with the test.
    auto complete = complete_;
    auto log = tileLog_;
    QorDocViewManager::setTileManagerFactory([complete, log](QorDocViewManager* m, int32_t w, int32_t h) {
      auto t = std::make_unique<StubTileManager>(m, w, h);
      t->complete = complete;
      t->log = log;
      return std::unique_ptr<QorTileManager>(std::move(t));
    });
  }
  // The manager goes first, since it holds a raw pointer to the document and its handlers still
  // write to log as they are deleted. The static factory, scripting state and app overrides are
  // reset afterwards so the next test does not inherit them.
  void TearDown() override {
    manager.reset();
    DestroyDocument(doc);
    QorDocViewManager::setTileManagerFactory(nullptr);
    QorJavaScript::setContextStateForTesting(false, false);
    sharedApp().dpiOverride = 0;
    sharedApp().tabletOverride = -1;
    sharedApp().viewMode = kViewModeContinuous;
    ReaderClockTest::TearDown();
  }
  // When a document is passed in, pages has no effect. The document must be open before the
  // manager is built on it. A test that calls this twice must first reset the manager and destroy
  // the document, because the assignment to doc replaces the old one.
  void make(int pages = 3, std::unique_ptr<QorDocument> d = nullptr) {
    doc = d ? std::move(d) : std::make_unique<QorDocument>(WriteFile(dir.path / "m.pdf", MakePdf(std::vector<PageSpec>(pages))));
    OpenDocument(*doc);
    manager = std::make_unique<QorDocViewManager>(doc.get(), &loader, 612, 792);
    QorLastViewedPosition p;
    // Set explicitly because a default position carries view mode 4, not the single-page mode
    // these tests assume.
    p.viewMode = kViewModeSinglePage;
    manager->applyInitialPosition(p);
  }
  // The manager deletes the handler at teardown, so the returned pointer is only borrowed. A test
  // may also delete it earlier, which takes it out of the manager's list.
  RecordingHandler* add(const std::string& name, int priority = 0) {
    auto* h = new RecordingHandler(name, &log, priority);
    manager->addHandler(h);
    return h;
  }
  // Empties the log as it returns it, so each check sees just the calls made since the previous
  // take.
  std::vector<std::string> take() { return std::exchange(log, {}); }

  mira::testkit::ScratchDir dir{"mira-viewmanager-"};
  std::shared_ptr<bool> complete_ = std::make_shared<bool>(true);
  std::shared_ptr<std::vector<std::string>> tileLog_ = std::make_shared<std::vector<std::string>>();
  EventLoader loader;
  std::unique_ptr<QorDocument> doc;
  std::unique_ptr<QorDocViewManager> manager;
  // Declared after manager, so it would be destroyed before it; the explicit reset in TearDown is
  // what keeps the vector alive while handlers log their deletion.
  std::vector<std::string> log;
};

using Log = std::vector<std::string>;

TEST_F(QorDocViewManagerTest, HandlerThatOverridesNothingKeepsTheDefaults) {
  QorDocViewHandler h;
  EXPECT_FALSE(h.WantsTapGesture(1, 0, {}));
  EXPECT_FALSE(h.WantsDoubleTapGesture(1, 0, {}));
  EXPECT_FALSE(h.WantsDragGesture(1, 0, {}));
  EXPECT_FALSE(h.WantsLongPressGesture(1, 0, {}));
  EXPECT_EQ(h.HandleTapGesture(false, 1, 0, {}), kGestureNotHandled);
  EXPECT_EQ(h.HandleDoubleTapGesture(false, 1, 0, {}), kGestureNotHandled);
  EXPECT_EQ(h.HandleDragGesture(false, 1, kGesturePhaseBegan, 0, {}), kGestureNotHandled);
  EXPECT_EQ(h.HandleLongPressGesture(false, 1, kGesturePhaseBegan, 0, {}), kGestureNotHandled);
  EXPECT_TRUE(h.executeTapInUIThread() && h.executeDoubleTapInUIThread() && h.executeDragInUIThread() &&
              h.executeLongPressInUIThread());
  EXPECT_TRUE(h.ignoreGesturesDuringOnScreenRendering());
  EXPECT_TRUE(h.canDeactivate());
  EXPECT_EQ(h.gesturePriority(), 0);
  EXPECT_EQ(h.getManager(), nullptr);
}

TEST_F(QorDocViewManagerTest, HandlersSortByPriorityKeepingInsertionOrder) {
  make();
  struct Add {
    const char* name;
    int priority;
  } adds[] = {{"a", 5}, {"b", 0}, {"c", 5}, {"d", -1}, {"e", 0}, {"f", 1000}, {"g", 0}};
  // Sorted by priority this gives d, then b, e, g at 0, then a, c at 5, then f. Within one
  // priority the order of adding is kept.
  for (const Add& a : adds) add(a.name, a.priority);
  Log order;
  for (QorDocViewHandler* h : manager->getHandlers()) order.push_back(std::to_string(h->gesturePriority()));
  EXPECT_EQ(order, (Log{"-1", "0", "0", "0", "5", "5", "1000"}));
  // The priorities alone cannot tell equal handlers apart, so a broadcast is used to reveal the
  // names in list order.
  manager->docDidSave();
  EXPECT_EQ(take(), (Log{"d didSave", "b didSave", "e didSave", "g didSave", "a didSave", "c didSave", "f didSave"}));
  // Index 4 is the first of the two handlers with priority 5, so a lookup among equals returns the
  // one added first.
  EXPECT_EQ(manager->getHandlerByPriority(5), manager->getHandlers()[4]);
  EXPECT_EQ(manager->getHandlerByPriority(7), nullptr);
}

TEST_F(QorDocViewManagerTest, GestureDeliveryTable) {
  struct Row {
    const char* name;
    int activeAnswer;  // -1: no active handler
    int firstAnswer, secondAnswer;
    Log expected;
  } rows[] = {
      {"no active handler, nobody handles", -1, 0, 0, {"x tap", "y tap"}},
      {"first answers 1: second sees handledPreviously", -1, 1, 0, {"x tap", "y tap+"}},
      {"first answers 2: delivery stops", -1, 2, 1, {"x tap"}},
      {"active answers 1, then sees it again in the walk", 1, 0, 0, {"y tap", "x tap+", "y tap+"}},
      {"active answers 2: nobody else", 2, 1, 1, {"y tap"}},
      {"active answers 0: walk with nothing handled yet", 0, 1, 0, {"y tap", "x tap", "y tap+"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    make();
    RecordingHandler* x = add("x");
    RecordingHandler* y = add("y");
    x->answer = static_cast<GestureResponse>(r.firstAnswer);
    y->answer = static_cast<GestureResponse>(r.secondAnswer);
    if (r.activeAnswer >= 0) {
      // Replaces secondAnswer, which therefore plays no part in rows with an active handler. In
      // the last row y answers 0 as the active handler, x sees nothing handled and answers 1, and
      // y is then asked again with the flag set.
      y->answer = static_cast<GestureResponse>(r.activeAnswer);
      manager->SetActiveHandler(y);
    }
    take();
    manager->handleTapGesture(QorDocViewManager::nextGestureID(), {10, 10});
    EXPECT_EQ(take(), r.expected);
    // The manager must go before its document, and both before the next make(). The teardown
    // itself logs warnings and deletions, hence the clear that follows.
    manager.reset();
    DestroyDocument(doc);
    log.clear();
  }
}

TEST_F(QorDocViewManagerTest, WantsAsksEveryEligibleHandlerAndAnyYesWins) {
  make();
  EXPECT_FALSE(QorDocViewManager(doc.get()).wantsTapGesture(1, {}));  // no handlers
  RecordingHandler* a = add("a");
  RecordingHandler* b = add("b");
  // The first handler already says yes, yet b must still appear in the log: the walk does not stop
  // at the first yes.
  a->wants = true;
  EXPECT_TRUE(manager->wantsTapGesture(1, {5, 5}));
  EXPECT_EQ(take(), (Log{"a wants", "b wants"}));
  a->wants = false;
  EXPECT_FALSE(manager->wantsTapGesture(2, {5, 5}));
  (void)b;
}

TEST_F(QorDocViewManagerTest, WhilePaintingOnlyHandlersThatDoNotIgnoreItAreAsked) {
  make();
  *complete_ = false;
  RecordingHandler* ignoring = add("ignoring");
  RecordingHandler* eager = add("eager");
  eager->ignoreWhilePainting = false;
  manager->wantsTapGesture(1, {});
  manager->handleTapGesture(1, {});
  EXPECT_EQ(take(), (Log{"eager wants", "eager tap"}));
  // Once a handler is active, every handler is eligible.
  manager->SetActiveHandler(ignoring);
  manager->handleTapGesture(2, {});
  // The active handler is called first on its own and then again in the ordinary walk. There is no
  // "+" because it answered not handled both times.
  EXPECT_EQ(take(), (Log{"ignoring tap", "ignoring tap", "eager tap"}));
  manager->SetActiveHandler(nullptr);
  *complete_ = true;
  manager->handleTapGesture(3, {});
  EXPECT_EQ(take(), (Log{"ignoring tap", "eager tap"}));
}

TEST_F(QorDocViewManagerTest, DocumentThreadHandlersAreAskedThereWhileTheUIThreadWaits) {
  make();
  RecordingHandler* off = add("off");
  RecordingHandler* on = add("on");
  // Makes the execute-in-UI-thread answer for taps false, which sends both the wants question and
  // the tap to the document thread.
  off->uiThread = false;
  off->wants = true;
  EXPECT_TRUE(manager->wantsTapGesture(1, {}));
  manager->handleTapGesture(1, {});
  // The UI thread waited for each answer: the log is in delivery order.
  EXPECT_EQ(take(), (Log{"off wants", "on wants", "off tap", "on tap"}));
  EXPECT_TRUE(off->offUIThread);
  EXPECT_FALSE(on->offUIThread);
}

TEST_F(QorDocViewManagerTest, DragPhasesReachTheHandlers) {
  make();
  add("h");
  manager->handleDragGestureBegan(4, {});
  manager->handleDragGestureChanged(4, {});
  manager->handleDragGestureEnded(4, {});
  manager->handleDragGestureCancelled(4, {});
  EXPECT_EQ(take(), (Log{"h drag1", "h drag2", "h drag3", "h drag4"}));
}

TEST_F(QorDocViewManagerTest, SetActiveHandlerMisuseStops) {
  make();
  RecordingHandler* a = add("a");
  RecordingHandler* b = add("b");
  // Clearing is accepted only while a handler is active, so callers must know the current state
  // before passing null.
  EXPECT_THROW(manager->SetActiveHandler(nullptr), ConsistencyStop) << "clearing with none active";
  manager->SetActiveHandler(a);
  manager->SetActiveHandler(a);  // already active: nothing
  EXPECT_THROW(manager->SetActiveHandler(b), ConsistencyStop) << "activating over another";
  EXPECT_EQ(manager->getActiveHandler(), a);
  // Destroying the active handler leaves none; another can then be made active directly.
  delete a;
  // The handler's destruction clears the active slot, so no SetActiveHandler(nullptr) is needed;
  // here that call would stop as in the first check.
  EXPECT_EQ(manager->getActiveHandler(), nullptr);
  manager->SetActiveHandler(b);
  EXPECT_EQ(manager->getActiveHandler(), b);
}

TEST_F(QorDocViewManagerTest, HandlerAddedTwiceIsRemovedFromBothPlaces) {
  make();
  RecordingHandler* h = add("h");
  manager->addHandler(h);
  add("other");
  // Duplicates are not filtered: h counts twice, plus other, which makes 3. Deleting h once must
  // drop both entries, or the manager would keep a dangling pointer.
  EXPECT_EQ(manager->getHandlerCount(), 3u);
  delete h;
  EXPECT_EQ(manager->getHandlerCount(), 1u);
  manager->docDidSave();
  EXPECT_EQ(take(), (Log{"h deleted", "other didSave"}));
}

TEST_F(QorDocViewManagerTest, TeardownWarnsEveryHandlerThenDeletesLastFirst) {
  make();
  add("b", 1);
  add("a", 0);
  add("c", 1);
  take();
  manager.reset();
  // The list order is a, b, c by priority. Every warning comes before the first deletion, so
  // during willBeDestroyed the other handlers still exist.
  EXPECT_EQ(take(), (Log{"a willBeDestroyed", "b willBeDestroyed", "c willBeDestroyed", "c deleted", "b deleted",
                         "a deleted"}));
}

TEST_F(QorDocViewManagerTest, HandlersComingAndGoingDuringWalksAreSafe) {
  make();
  RecordingHandler* a = add("a");
  RecordingHandler* b = add("b");
  RecordingHandler* c = add("c");
  RecordingHandler* d = add("d");
  // a deletes itself, b deletes c (not yet reached: skipped), d adds a new handler (not in this walk).
  a->onDidSave = [](RecordingHandler* self) { delete self; };
  b->onDidSave = [c](RecordingHandler*) { delete c; };
  d->onDidSave = [this](RecordingHandler* self) {
    // Must come before the next statement: clearing onDidSave destroys the running lambda together
    // with its captured this. The clearing keeps the second save from adding another handler.
    add("late");
    self->onDidSave = nullptr;
  };
  manager->docDidSave();
  EXPECT_EQ(take(), (Log{"a didSave", "a deleted", "b didSave", "c deleted", "d didSave"}));
  // The lambda still holds the pointer to c, which is already deleted; running it again would
  // delete c twice.
  b->onDidSave = nullptr;
  manager->docDidSave();
  EXPECT_EQ(take(), (Log{"b didSave", "d didSave", "late didSave"}));

  // The same inside a gesture walk: a handler deleting itself and the next one on a tap.
  struct Deleter : RecordingHandler {
    using RecordingHandler::RecordingHandler;
    // The order matters: victim is a member, so it is deleted before this, and the return value is
    // a constant that needs no member.
    GestureResponse HandleTapGesture(bool p, GestureID g, QorPageNum pg, QorPoint pt) override {
      RecordingHandler::HandleTapGesture(p, g, pg, pt);
      delete victim;
      delete this;
      return kGestureHandled;
    }
    QorDocViewHandler* victim = nullptr;
  };
  // Priority -1 puts it ahead of b, so b is still waiting in the walk when it is deleted.
  auto* killer = new Deleter("k", &log, -1);
  manager->addHandler(killer);
  killer->victim = b;
  manager->handleTapGesture(1, {});
  // b is skipped, and the handled answer from k outlives k itself: d and late both see the flag
  // set.
  EXPECT_EQ(take(), (Log{"k tap", "b deleted", "k deleted", "d tap+", "late tap+"}));
  EXPECT_EQ(manager->getHandlerCount(), 2u);
}

TEST_F(QorDocViewManagerTest, DidOpenWaitsForScriptingWith51Retries) {
  make();
  add("h");
  QorJavaScript::setContextStateForTesting(false, false);
  manager->didOpen();
  EXPECT_EQ(take(), (Log{"h didOpen"})) << "scripting disabled: at once";

  QorJavaScript::setContextStateForTesting(true, false);
  manager->didOpen();
  // 51 retries of 100 ms make 5100 ms, so at 5099 ms nothing may have been delivered; the next
  // millisecond triggers it.
  advance(51 * 100 - 1);
  EXPECT_TRUE(take().empty());
  advance(1);
  EXPECT_EQ(take(), (Log{"h didOpen"})) << "after 51 retries of 100 ms";
  // Checks that giving up is final: no retry stays scheduled that would report the opening a
  // second time.
  advance(1000);
  EXPECT_TRUE(take().empty());

  // Ready after three retries.
  manager->didOpen();
  // The tries at 100 and 200 ms find scripting not ready. It becomes ready at 250 ms, and the try
  // at 300 ms delivers.
  advance(250);
  QorJavaScript::setContextStateForTesting(true, true);
  advance(100);
  EXPECT_EQ(take(), (Log{"h didOpen"}));
}

TEST_F(QorDocViewManagerTest, AppPauseAndResumeOrder) {
  make();
  add("h");
  // Moves off the first page, so the stored position can be told apart from a default one.
  manager->goToPage(2, false);
  take();
  loader.log.clear();
  manager->appPause();
  EXPECT_EQ(take(), (Log{"h appPause"}));
  // The position is stored before the loader hears of the pause.
  EXPECT_EQ(loader.log, (Log{"store", "loader appPause"}));
  ASSERT_EQ(loader.positions.size(), 1u);
  EXPECT_EQ(loader.positions[0].page, 2);
  EXPECT_EQ(loader.positions[0].viewMode, kViewModeSinglePage);
  EXPECT_FALSE(doc->stopPainting());
  loader.log.clear();
  manager->appResume();
  EXPECT_EQ(take(), (Log{"h appResume"}));
  EXPECT_EQ(loader.log, (Log{"loader appResume"}));
}

TEST_F(QorDocViewManagerTest, LastViewedPositionIs28LittleEndianBytes) {
  QorLastViewedPosition p;
  // Four different bytes, so a wrong byte order would show. The negative x and the largest 32-bit
  // y below test the sign and the full range in the same way.
  p.page = 0x01020304;
  p.scrollOffset = zq::IntegralPoint(-2, 0x7fffffff);
  p.zoom = 1.5;
  p.reflowScale = 2.5f;
  p.viewMode = 5;
  const QorLastViewedPositionBytes b = encodeLastViewedPosition(p);
  const uint8_t expected[28] = {4, 3, 2, 1, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f, 0, 0, 0, 0,
                                0, 0, 0xf8, 0x3f, 0, 0, 0x20, 0x40, 5, 0, 0, 0};
  EXPECT_TRUE(std::equal(b.begin(), b.end(), expected));
  const QorLastViewedPosition q = decodeLastViewedPosition(b);
  EXPECT_EQ(q.page, p.page);
  EXPECT_EQ(q.scrollOffset.x, -2);
  EXPECT_EQ(q.scrollOffset.y, 0x7fffffff);
  EXPECT_EQ(q.zoom, 1.5);
  EXPECT_EQ(q.reflowScale, 2.5f);
  EXPECT_EQ(q.viewMode, 5);

  make();
  QorLastViewedPosition now;
  manager->goToPage(1, false);
  manager->getLastViewedPosition(now);
  EXPECT_EQ(now.page, 1);
  EXPECT_EQ(now.viewMode, kViewModeSinglePage);
  EXPECT_GT(now.zoom, 0);
  // A manager without a view leaves the position as given.
  QorLastViewedPosition untouched;
  QorDocViewManager(doc.get()).getLastViewedPosition(untouched);
  // 4 is the value a default-constructed position starts with, which shows that the call did not
  // write to it.
  EXPECT_EQ(untouched.viewMode, 4);
}

TEST_F(QorDocViewManagerTest, GestureDisableCountersPostOnFirstAndLast) {
  make();
  Log notes;
  auto token = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      "", nullptr, [&](const mira::platform::Notification& n) {
        // Keeps the list to names with this prefix, so other notifications posted meanwhile do not
        // disturb the comparison.
        if (n.name.rfind("notification", 0) == 0) notes.push_back(n.name);
      });
  manager->disableGestures(0b000101);  // kinds 0 and 2
  // Kind 0 counts 1, 2, 1, 0 over the four calls and posts only on reaching 1 from 0 and on
  // returning to 0. Kind 2 goes to 1 and back, so it posts both times.
  manager->disableGestures(0b000001);
  manager->enableGestures(0b000001);
  manager->enableGestures(0b100101);  // kind 5 was never disabled: stays at 0, says nothing
  EXPECT_EQ(notes, (Log{"notificationDisableGestures_0", "notificationDisableGestures_2",
                        "notificationEnableGestures_0", "notificationEnableGestures_2"}));
  for (int k = 0; k < kGestureDisableKindCount; ++k) EXPECT_EQ(manager->getGestureDisableCount(k), 0);
  // The observer's lambda refers to the local notes, so it must be removed before this scope ends.
  mira::platform::NotificationCenter::defaultCenter().removeObserver(token.get());
}

TEST_F(QorDocViewManagerTest, AnalyticsFlagsStringsAndFormXObjectEventsAtClose) {
  make();
  manager->setAnalyticsFlagStatus(kAnalyticsScrubber, true);
  OnDocumentThread([&] {
    manager->setAnalyticsFlagStatus(kAnalyticsAirPrint, true);
    manager->addAnalyticsString("GPU Fallback (reason=x)");
  });
  // The flag set on the document thread is only queued for the UI thread; it becomes visible once
  // settle() has let that work run.
  EXPECT_FALSE(manager->getAnalyticsFlagStatus(kAnalyticsAirPrint)) << "set on the UI thread, later";
  settle();
  EXPECT_TRUE(manager->getAnalyticsFlagStatus(kAnalyticsAirPrint));
  EXPECT_TRUE(manager->getAnalyticsFlagStatus(kAnalyticsScrubber));
  // The same text was already added from the document thread; the list still holds one entry, so
  // equal strings are kept once.
  manager->addAnalyticsString("GPU Fallback (reason=x)");
  EXPECT_EQ(manager->getAnalyticsStrings().size(), 1u);
  EXPECT_STREQ(QorDocViewManager::analyticsFlagEventName(8), "Pagewisp : iOS Smart Zoom");
  EXPECT_STREQ(QorDocViewManager::analyticsFlagEventName(18), "Pagewisp : iOS Form Field Image Appearance Generated");

  // Each page maps to a pair: whether it uses form XObjects, and whether those have resources of
  // their own. The second value matters only when the first is true.
  doc->setFormXObjectRecord({{0, {false, false}}, {2, {true, false}}, {5, {true, true}}});
  add("h");
  manager->docWillClose();
  EXPECT_EQ(loader.events, (Log{"NO_FORM_XOBJECT", "FORM_XOBJECT_WITHOUT_RESOURCES", "FORM_XOBJECT_WITH_RESOURCES"}));
}

TEST_F(QorDocViewManagerTest, ViewModeChangeAndDelayedTileCheck) {
  make();
  add("h");
  manager->setViewMode(kViewModeContinuous);
  EXPECT_EQ(take(), (Log{"h mode 1"}));
  // A complete screen pre-caches; an incomplete one asks the handlers to redraw the visible area.
  tileLog_->clear();
  manager->scheduleFetchTilesIfNeeded(500);
  manager->scheduleFetchTilesIfNeeded(500);  // one pending at a time
  advance(500);
  // Two requests were made but there is a single entry, because the second found one pending and
  // was dropped.
  EXPECT_EQ(*tileLog_, (Log{"preCache"}));
  *complete_ = false;
  // Scheduling is also accepted from the document thread; the check still runs when the test clock
  // advances.
  OnDocumentThread([&] { manager->scheduleFetchTilesIfNeeded(500); });
  advance(500);
  EXPECT_EQ(take(), (Log{"h redraw -1"}));
  EXPECT_FALSE(manager->isFetchTilesScheduled());
  // Reflow clears the tile cache.
  tileLog_->clear();
  manager->setViewMode(kViewModeReflow);
  EXPECT_EQ(*tileLog_, (Log{"clearCache"}));
}

TEST_F(QorDocViewManagerTest, RepaintOfAPageAreaInvalidatesItsOverlayTiles) {
  make();
  tileLog_->clear();
  manager->requestRepaint(QorDocRect{10, 10, 10, 50}, 0);  // zero width: ignored
  EXPECT_TRUE(tileLog_->empty());
  manager->requestRepaint(QorDocRect{100, 100, 200, 300}, 0);
  ASSERT_EQ(*tileLog_, (Log{"invalidate 0"}));
  // The cast holds because the fixture's factory gives every manager it builds a StubTileManager.
  auto* tiles = static_cast<StubTileManager*>(manager->getTileManager());
  // The area reaches the tile manager as a QorRect with its corners in increasing order on both
  // axes, and not empty.
  EXPECT_LT(tiles->lastArea.x0, tiles->lastArea.x1);
  EXPECT_LT(tiles->lastArea.y0, tiles->lastArea.y1);
}

TEST_F(QorDocViewManagerTest, RestrictedPermissionsFollowTheDocumentsTable) {
  struct Row {
    const char* name;
    std::set<std::pair<int, int>> granted;
    bool restricted;
  };
  std::set<std::pair<int, int>> all;
  for (int o = 0; o < 3; ++o)
    for (int op = 0; op < 7; ++op) all.insert({o, op});
  const Row rows[] = {
      {"nothing granted", {}, true},
      {"everything granted", all, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto d = std::make_unique<TestDocument>(WriteFile(dir.path / "p.pdf", MakePdf(std::vector<PageSpec>(1))));
    // Must be set before make(), which takes the document over and leaves d null.
    d->granted = r.granted;
    make(1, std::move(d));
    EXPECT_EQ(manager->hasRestrictedPermissions(), r.restricted);
    manager.reset();
    DestroyDocument(doc);
  }
}

// The band narrowing always ends, whatever the rectangle and the tap.
TEST(QorDoubleTapBand, NarrowingAlwaysEnds) {
  // A fixed seed makes the sequence repeat from run to run, so a failing case can be reproduced.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coord(-1e6, 1e6);
  std::uniform_int_distribution<int> small(-3, 3);
  const double specials[] = {0, 0.5, 1, 2, 1e-300, -1e-300, 1e300, INFINITY, -INFINITY, NAN};
  int kept = 0;
  for (int i = 0; i < 10000; ++i) {
    QorZoomBand band;
    if (i % 3 == 0) {
      band = {coord(rng), coord(rng), coord(rng), coord(rng)};
    } else if (i % 3 == 1) {
      const double top = coord(rng);
      // The width is 1 plus a product between -9 and 9, and the height lies between -3 and 3, so
      // empty and inverted bands occur as well as tiny ones.
      band = {0, top, double(1 + small(rng) * small(rng)), top + small(rng)};  // a pixel or two, or inverted
    } else {
      // Different digits of i pick the four edges, so the mix changes from case to case. For i =
      // 125 the band is -1e-300, 1, 0.5, INFINITY.
      band = {specials[i % 10], specials[(i / 10) % 10], specials[(i / 100) % 10], specials[(i / 7) % 10]};
    }
    double zoomX = 0;
    // The clamp bounds lie inside the int32_t range, since converting a double beyond that range
    // is undefined.
    const int32_t tap = static_cast<int32_t>(std::clamp(coord(rng), -2e9, 2e9));
    if (narrowDoubleTapBand(band, tap, QorSize{640, 1136}, &zoomX)) ++kept;
  }
  // The loop mainly proves that each call returns; this adds that some bands are accepted, so the
  // function does not simply refuse everything.
  EXPECT_GT(kept, 0);
  // A tall paragraph keeps the half around the tap.
  QorZoomBand band{0, 0, 320, 4000};
  double zoomX = 0;
  ASSERT_TRUE(narrowDoubleTapBand(band, 100, QorSize{640, 1136}, &zoomX));
  // The screen width 640 over the band width 320 gives 2.0. At that zoom 1136 / 2 = 568 units of
  // height fit on the screen, which is the limit checked below, with 1 unit of slack.
  EXPECT_EQ(zoomX, 2.0);
  EXPECT_LE(band.top, 100);
  EXPECT_GE(band.bottom, 100);
  EXPECT_LT(band.bottom - band.top, 568.0 + 1);
}

}  // namespace
}  // namespace talvoreader::testing
