/*
 * Drives the document thread's queue from the test's UI thread and checks, through a shared tally,
 * which runnables run, are cancelled or are dropped. Many cases pause that thread, post in a known
 * order, resume it and call settle() before reading the tally, so the result does not hang on
 * timing. A runnable logs its name when it runs and the name with "!" when it is cancelled; a
 * dropped one shows only in the count of destroyed objects. The paused state outlives a single
 * test, so the fixture and the scenario loop both put it back.
 */
#include "talvoreader/QorThreadManager.h"

#include <chrono>
#include <initializer_list>
#include <memory>
#include <utility>

#include "ReaderTestSupport.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/NotificationCenter.h"

namespace talvoreader::testing {
namespace {

using Log = std::vector<std::string>;

class QorThreadManagerTest : public ReaderAppTest {
 protected:
  // A test that ends early can leave the thread paused. The check is needed because resuming a
  // running thread raises ConsistencyStop.
  void TearDown() override {
    if (QorThreadManager::isBackgroundThreadPaused()) QorThreadManager::resumeBackgroundThread();
    ReaderAppTest::TearDown();
  }
  // The renderer client's poll: stop unless a pre-cache paint runs without its interrupt flag.
  static bool paintShouldStop(QorDocument& d) {
    // Asks for the type running now, so the answer means something only when called from inside a
    // runnable on the document thread.
    const RunnableType running = QorThreadManager::getCurrentBackgroundRunnableType();
    // A pending marker alone stops other types. A pre-cache paint also needs the interrupt flag: a
    // second pre-cache post raises the counter but not the flag, so the paint goes on, while a
    // tile request sets the flag too and stops it.
    return QorThreadManager::shouldCancelMessage(d.getDocID(), running) &&
           (running != kRunnableTypePreCacheTiles || d.preCacheInterrupt());
  }
};

TEST(QorRunnableTest, ReferencesAndClosures) {
  Tally tally;
  {
    QorRunnableSmartPtr a = Make(nullptr, kRunnableTypeOther, tally);
    EXPECT_EQ(static_cast<QorRefCountedImpl*>(a.get())->refCount(), 1);
    QorRunnableSmartPtr b = a;
    EXPECT_EQ(a->refCount(), 2);
    // The wrapper takes a reference of its own, 2 to 3, and gives it back when deleted.
    auto* w = new QorRunnableWrapper(b);
    EXPECT_EQ(a->refCount(), 3);
    delete w;
    EXPECT_EQ(a->refCount(), 2);
    // A runnable without a document reports id 0, the same number a real document's state can be
    // stored under; a scenario below relies on this.
    EXPECT_EQ(a->getDocID(), 0u);
    EXPECT_EQ(a->getDocument(), nullptr);
  }
  // Leaving the block releases both smart pointers, yet the object is destroyed once.
  EXPECT_EQ(tally.destroyed.load(), 1);
  // An empty closure may be constructed and queried; only calling it throws.
  QorFunctionRunnable empty(nullptr, {});
  EXPECT_THROW(empty(), std::bad_function_call);
  EXPECT_EQ(empty.getType(), kRunnableTypeOther);
  RunnableType out = kRunnableTypeNone;
  EXPECT_FALSE(empty.isCancelMarker(&out));
  // A marker has two types: its own, which getType() returns, and the one it cancels, which
  // isCancelMarker() writes to the out parameter.
  QorCancelRunnable marker(nullptr, kRunnableTypeRequestTile, nullptr);
  EXPECT_TRUE(marker.isCancelMarker(&out));
  EXPECT_EQ(out, kRunnableTypeRequestTile);
  EXPECT_EQ(marker.getType(), kRunnableTypeCancelMarker);
}

// Pauses the document thread and posts to it, in order, one runnable of each type under its name.
void PauseAndPost(TestDocument& d, Tally& t, std::initializer_list<std::pair<RunnableType, const char*>> posts) {
  // Pausing first keeps the whole list queued, so later posts can act on earlier ones. The thread
  // must be running on entry, since a second pause throws, and the caller has to resume it.
  QorThreadManager::pauseBackgroundThread();
  for (const auto& [type, name] : posts) QorThreadManager::postToBackgroundThread(Make(&d, type, t, name));
}

// Each row is one rule of posting, cancelling, pausing and waiting, run against the live document
// thread of the test application.
struct Scenario {
  const char* name;
  std::function<void()> run;
};

TEST_F(QorThreadManagerTest, Rules) {
  using TM = QorThreadManager;
  // The scenarios run in this order within one test and share the application and its document
  // thread, while each builds its own tally.
  const std::vector<Scenario> scenarios = {
      {"two pre-cache posts: the first is cancelled, the second runs",
       [] {
         TestDocument d;
         Tally t;
         // The second post puts a cancel marker between the two: p1 meets a raised counter and is
         // cancelled, the marker lowers it, and p2 then runs.
         PauseAndPost(d, t, {{kRunnableTypePreCacheTiles, "p1"}, {kRunnableTypePreCacheTiles, "p2"}});
         TM::resumeBackgroundThread();
         settle();
         EXPECT_EQ(t.snapshot(), (Log{"p1!", "p2"}));
         EXPECT_FALSE(d.preCacheInterrupt());
       }},
      {"a pre-cache paint goes on under a second pre-cache post and stops for a tile request",
       [] {
         TestDocument d;
         Tally t;
         // Both flags start at the value that fails the checks below, so a paint that never runs
         // cannot pass. The lambda captures locals by reference, which is why settle() must come
         // before they are read.
         bool afterPreCache = true, afterTile = false;
         RunnableType runningType = kRunnableTypeNone;
         TM::postToBackgroundThread(Make(&d, kRunnableTypePreCacheTiles, t, "paint", [&] {
           runningType = TM::getCurrentBackgroundRunnableType();
           TM::postToBackgroundThread(Make(&d, kRunnableTypePreCacheTiles, t, "next"));
           afterPreCache = paintShouldStop(d);
           // The tile request cancels the queued "next" and also raises the interrupt flag that
           // the running paint polls.
           TM::postToBackgroundThread(Make(&d, kRunnableTypeRequestTile, t, "tile"));
           afterTile = paintShouldStop(d);
         }));
         settle();
         EXPECT_EQ(runningType, kRunnableTypePreCacheTiles);
         EXPECT_FALSE(afterPreCache);
         EXPECT_TRUE(afterTile);
         EXPECT_EQ(t.snapshot(), (Log{"paint", "next!", "tile"}));
         EXPECT_FALSE(d.preCacheInterrupt()) << "cleared once the last (DocID, 8) marker has run";
         EXPECT_EQ(TM::getCurrentBackgroundRunnableType(), kRunnableTypeNone);
       }},
      {"one tile check 500 ms after many posts; none for types 1 and 2 or an inactive document",
       [] {
         TestDocument d;
         TestViewManager vm(&d);
         d.setDocViewManager(&vm);
         Tally t;
         for (int i = 0; i < 20; ++i) TM::postToBackgroundThread(Make(&d, kRunnableTypeRequestTile, t));
         TM::postToBackgroundThreadAndWait(Make(&d, kRunnableTypeOther, t));
         settle();
         // The check is due 500 ms after the posts: nothing at 499, one fetch at 500, and still
         // one after another 1000, so the 20 posts share a single check that does not repeat.
         advance(499);
         EXPECT_EQ(vm.fetches.load(), 0);
         advance(1);
         EXPECT_EQ(vm.fetches.load(), 1);
         advance(1000);
         EXPECT_EQ(vm.fetches.load(), 1);
         for (RunnableType type : {kRunnableTypeDeleteDocument, kRunnableTypeSetDocumentState})
           TM::postToBackgroundThread(Make(&d, type, t));
         // Inactive differs from closed: the aim here is that the tile request schedules no fetch,
         // seen first in the schedule and then in the unchanged count.
         d.setState(kDocumentStateInactive);
         TM::postToBackgroundThread(Make(&d, kRunnableTypeRequestTile, t));
         TM::postToBackgroundThreadAndWait(Make(&d, kRunnableTypeOther, t));
         EXPECT_FALSE(vm.isFetchTilesScheduled());
         advance(1000);
         EXPECT_EQ(vm.fetches.load(), 1);
         // Detaches the view manager while it still exists; declared after the document, it is
         // destroyed first.
         d.setDocViewManager(nullptr);
       }},
      {"a closed document's runnables are dropped on both threads; delete-document still runs",
       [] {
         TestDocument d;
         Tally t;
         PauseAndPost(d, t, {{kRunnableTypeOther, "work"}, {kRunnableTypeRequestTile, "tile"},
                             {kRunnableTypeDeleteDocument, "delete"}});
         TM::postToUIThread(Make(&d, kRunnableTypeOther, t, "ui"));
         TM::postToUIThreadDelayed(Make(&d, kRunnableTypeOther, t, "ui-later"), 10);
         // The state changes after all five posts, so the document's state has to be looked at
         // when a runnable comes up, not just when it is posted.
         d.setState(kDocumentStateClosed);
         TM::resumeBackgroundThread();
         settle();
         advance(10);
         EXPECT_EQ(t.snapshot(), (Log{"delete"}));
         // Dropped runnables are still released: work, tile, delete, ui and ui-later make 5,
         // though only one ran.
         EXPECT_EQ(t.destroyed.load(), 5);
       }},
      {"document-less runnables run on both threads even when document 0 is closed",
       [] {
         // Creates and at once destroys a document when the state table is empty, so that there is
         // an entry for id 0 to read and change.
         if (QorDocument::documentStateTableSize() == 0) TestDocument first;
         const DocumentState state0 = QorDocument::getDocumentState(0);
         // A runnable without a document also has id 0, so a check by id alone would drop both
         // posts. The old state is restored at the end because the table is shared.
         QorDocument::setDocumentState(0, kDocumentStateClosed);
         Tally t;
         bool onDocThread = false, onUI = false;
         TM::postToBackgroundThread(Make(nullptr, kRunnableTypeOther, t, "bg", [&] { onDocThread = !TM::isUIThread(); }));
         TM::postToUIThread(Make(nullptr, kRunnableTypeOther, t, "ui", [&] { onUI = TM::isUIThread(); }));
         settle();
         EXPECT_EQ(t.ran.load(), 2);
         EXPECT_TRUE(onDocThread);
         EXPECT_TRUE(onUI);
         QorDocument::setDocumentState(0, state0);
       }},
      {"markers raise their counter when posted and lower it when they run",
       [] {
         TestDocument d;
         Tally t;
         EXPECT_FALSE(TM::shouldCancelMessage(d.getDocID(), kRunnableTypeFindText)) << "counters made on first use";
         EXPECT_FALSE(TM::shouldCancelMessage(d.getDocID(), static_cast<RunnableType>(15)));
         TM::pauseBackgroundThread();
         TM::postToBackgroundThread(Make(&d, kRunnableTypeFindText, t, "find1"));
         // Two markers now lie between find1 and find2. find1 meets the raised counter; find2 runs
         // because it comes up after both markers have lowered it again. One marker too few
         // counted down would cancel find2 as well.
         TM::cancelMessages(&d, kRunnableTypeFindText, false);
         TM::cancelMessages(&d, kRunnableTypeFindText, false);
         TM::postToBackgroundThread(Make(&d, kRunnableTypeFindText, t, "find2"));
         EXPECT_TRUE(TM::shouldCancelMessage(d.getDocID(), kRunnableTypeFindText));
         TM::resumeBackgroundThread();
         settle();
         EXPECT_EQ(t.snapshot(), (Log{"find1!", "find2"}));
         TM::pauseBackgroundThread();
         TM::cancelTileMessages(&d);
         TM::cancelAllDocumentMessages(&d);
         // Together the two calls cover these types and leave 1, 13 and 14 alone. Pausing first
         // keeps the markers queued, so the raised counters can be read.
         for (int type : {0, 2, 3, 5, 6, 8, 12}) EXPECT_TRUE(TM::shouldCancelMessage(d.getDocID(), RunnableType(type)));
         for (int type : {1, 13, 14}) EXPECT_FALSE(TM::shouldCancelMessage(d.getDocID(), RunnableType(type)));
         EXPECT_TRUE(d.preCacheInterrupt());
         TM::resumeBackgroundThread();
         settle();
         // Every counter must come back to zero; one left raised would cancel later runnables of
         // that type for this document.
         for (int type = 0; type < kRunnableTypeCount; ++type)
           EXPECT_FALSE(TM::shouldCancelMessage(d.getDocID(), RunnableType(type))) << type;
         EXPECT_FALSE(d.preCacheInterrupt());
         // Nothing is posted for no document or a closed one.
         TM::cancelMessages(nullptr, kRunnableTypeRequestTile, true);
         d.setState(kDocumentStateClosed);
         TM::cancelMessages(&d, kRunnableTypeRequestTile, true);
         EXPECT_FALSE(TM::shouldCancelMessage(d.getDocID(), kRunnableTypeRequestTile));
       }},
      {"a post-and-wait cancels pending tile, thumbnail and pre-cache requests",
       [] {
         TestDocument d;
         Tally t;
         PauseAndPost(d, t, {{kRunnableTypeRequestTile, "tile"}, {kRunnableTypePaintThumbnail, "thumb"},
                             {kRunnableTypeRequestOverlayTile, "overlay"}, {kRunnableTypePreCacheTiles, "pre"}});
         // The thread is paused, so the call has to let it run or the caller would wait forever.
         // The queue ahead of "sync" is worked off in order: the overlay request runs, the other
         // three are cancelled.
         TM::postToBackgroundThreadAndWait(Make(&d, kRunnableTypeOther, t, "sync"));
         EXPECT_EQ(t.snapshot(), (Log{"tile!", "thumb!", "overlay", "pre!", "sync"}));
         EXPECT_TRUE(TM::isBackgroundThreadPaused()) << "paused again after the call";
         TM::postToBackgroundThread(Make(&d, kRunnableTypeOther, t, "later"));
         settle();
         // The two are "overlay" and "sync"; "later" stays queued until the resume.
         EXPECT_EQ(t.ran.load(), 2) << "nothing else runs while paused";
         TM::resumeBackgroundThread();
         settle();
         EXPECT_EQ(t.snapshot().back(), "later");
       }},
      {"wait on the UI thread returns at once; pause and resume are checked",
       [] {
         TM::waitBackgroundThread();
         EXPECT_FALSE(TM::isBackgroundThreadPaused());
         EXPECT_THROW(TM::resumeBackgroundThread(), ConsistencyStop);
         TM::pauseBackgroundThread();
         // The refused second pause changes nothing, so a single resume is enough afterwards.
         EXPECT_THROW(TM::pauseBackgroundThread(), ConsistencyStop);
         TM::resumeBackgroundThread();
         EXPECT_TRUE(TM::isUIThread());
         EXPECT_TRUE(TM::isJSThread());
       }},
      {"post-and-wait on the document thread runs the runnable at once",
       [] {
         TestDocument d;
         Tally t;
         RunnableType inner = kRunnableTypeNone, outerAfter = kRunnableTypeNone;
         TM::postToBackgroundThreadAndWait(Make(&d, kRunnableTypeFindText, t, "outer", [&] {
           // Queueing and waiting here would deadlock, since the waiting thread is the one that
           // has to run the runnable. It is called in place instead, and the running type goes to
           // the inner one and back.
           TM::postToBackgroundThreadAndWait(Make(&d, kRunnableTypeOther, t, "inner", [&] {
             inner = TM::getCurrentBackgroundRunnableType();
           }));
           outerAfter = TM::getCurrentBackgroundRunnableType();
         }));
         EXPECT_EQ(t.snapshot(), (Log{"outer", "inner"}));
         EXPECT_EQ(inner, kRunnableTypeOther);
         EXPECT_EQ(outerAfter, kRunnableTypeFindText);
       }},
      {"two background notifications pause once; the foreground resumes",
       [] {
         auto& center = mira::platform::NotificationCenter::defaultCenter();
         center.postNotificationName(mira::platform::Application::kDidEnterBackgroundNotification);
         EXPECT_TRUE(TM::isBackgroundThreadPaused());
         // Unlike a direct second pause, a repeated notification must not throw.
         center.postNotificationName(mira::platform::Application::kDidEnterBackgroundNotification);
         EXPECT_TRUE(TM::isBackgroundThreadPaused());
         TestDocument d;
         Tally t;
         TM::postToBackgroundThread(Make(&d, kRunnableTypeOther, t, "queued"));
         // Work can still be completed in the background: the call runs what is queued ahead of
         // it, then its own runnable, and leaves the thread paused.
         TM::postToBackgroundThreadAndWait(Make(&d, kRunnableTypeOther, t, "saved"));
         EXPECT_EQ(t.snapshot(), (Log{"queued", "saved"}));
         EXPECT_TRUE(TM::isBackgroundThreadPaused());
         center.postNotificationName(mira::platform::Application::kWillEnterForegroundNotification);
         EXPECT_FALSE(TM::isBackgroundThreadPaused());
       }},
      {"a delayed message from the document thread arrives on the UI thread; a second one too",
       [] {
         TestDocument d;
         Tally t;
         bool onUI = false;
         // Waiting here makes sure both delayed posts are registered before the clock moves, so
         // they fall due at 100 and 150 ms.
         TM::postFunctionToBackgroundThreadAndWait(&d, [&] {
           TM::postToUIThreadDelayed(Make(&d, kRunnableTypeOther, t, "first", [&] { onUI = TM::isUIThread(); }), 100);
           TM::postToUIThreadDelayed(Make(&d, kRunnableTypeOther, t, "second"), 150);
         });
         advance(99);
         EXPECT_EQ(t.ran.load(), 0);
         advance(1);
         EXPECT_EQ(t.snapshot(), (Log{"first"}));
         EXPECT_TRUE(onUI);
         advance(50);
         EXPECT_EQ(t.snapshot(), (Log{"first", "second"}));
       }},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    s.run();
    // Gives the next scenario a running thread and an empty queue, even when an expectation
    // failed.
    if (TM::isBackgroundThreadPaused()) TM::resumeBackgroundThread();
    settle();
  }
}

// The password handshake: the answer may come before the document thread has begun to wait (given
// on the document thread itself, as when prompts are declined, or by the UI thread at once).
TEST_F(QorThreadManagerTest, PasswordHandshakeWithImmediateAnswers) {
  TestDocument d;
  constexpr int kRounds = 1000;
  std::atomic<int> answered{0};
  QorThreadManager::postFunctionToBackgroundThread(&d, [&] {
    for (int i = 0; i < kRounds; ++i) {
      // On even rounds the answer is given before the wait, on the same thread, so it must be
      // remembered; a bare wake-up would be lost. On odd rounds the UI thread may answer before or
      // after the wait begins.
      if (i % 2 == 0)
        QorThreadManager::notifyBackgroundThread();
      else
        QorThreadManager::postFunctionToUIThread(&d, [] { QorThreadManager::notifyBackgroundThread(); });
      QorThreadManager::waitBackgroundThread();
      ++answered;
    }
  });
  // A lost answer would block the document thread for good; the deadline turns that into a failed
  // count. The loop must keep running the main run loop, which delivers the odd rounds' answers.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (answered.load() < kRounds && std::chrono::steady_clock::now() < deadline)
    mira::platform::RunLoop::main().runMode(mira::platform::RunLoopMode::Default, 0);
  EXPECT_EQ(answered.load(), kRounds);
}

// Over 100,000 runnables posted from both threads with cancels, post-and-waits, pause/resume cycles
// and closed documents: every runnable is counted as run, cancelled or dropped, exactly.
TEST_F(QorThreadManagerTest, StressCountsAreExact) {
  using TM = QorThreadManager;
  TestDocument a("/data/Documents/a.pdf"), b("/data/Documents/b.pdf");
  Tally t;
  constexpr int kRounds = 2200;
  // Keeps the closed documents alive to the end, because queued runnables still point to them.
  std::vector<std::unique_ptr<TestDocument>> closed;
  closed.reserve(kRounds);
  int waits = 0;
  for (int round = 0; round < kRounds; ++round) {
    TM::pauseBackgroundThread();
    for (int i = 0; i < 10; ++i) TM::postToBackgroundThread(Make(&b, kRunnableTypeRequestTile, t));
    TM::cancelMessages(&b, kRunnableTypeRequestTile, true);
    for (int i = 0; i < 10; ++i) {
      // Each answers with one document-less runnable on its own thread and one on the UI thread.
      TM::postToBackgroundThread(Make(&a, kRunnableTypeOther, t, {}, [&] {
        TM::postToBackgroundThread(Make(nullptr, kRunnableTypeOther, t));
        TM::postToUIThread(Make(&a, kRunnableTypeOther, t));
      }));
    }
    closed.push_back(std::make_unique<TestDocument>());
    for (int i = 0; i < 5; ++i) TM::postToBackgroundThread(Make(closed.back().get(), kRunnableTypeOther, t));
    // Closed before the resume, so all five are dropped.
    closed.back()->setState(kDocumentStateClosed);
    TM::postToBackgroundThread(Make(&b, kRunnableTypePreCacheTiles, t));
    TM::postToBackgroundThread(Make(&b, kRunnableTypePreCacheTiles, t));
    TM::resumeBackgroundThread();
    // Each round ends with a post-and-wait: a pre-cache run still queued would otherwise be
    // cancelled (rightly) by the next round's posts for its document.
    TM::postToBackgroundThreadAndWait(Make(&a, kRunnableTypeOther, t));
    ++waits;
    // Delivers the round's UI posts instead of letting them pile up.
    mira::platform::RunLoop::main().runMode(mira::platform::RunLoopMode::Default, 0);
  }
  settle();
  // Per round 10 runnables of document a, their 20 answers, one pre-cache paint and the wait run:
  // 2200 * 31 + 2200 = 70400. With 24200 cancelled and 11000 dropped, 105600 are destroyed.
  const int ran = kRounds * (10 + 20 + 1) + waits;
  const int cancelled = kRounds * (10 + 1);
  const int dropped = kRounds * 5;
  EXPECT_EQ(t.ran.load(), ran);
  EXPECT_EQ(t.cancelled.load(), cancelled);
  EXPECT_EQ(t.destroyed.load(), ran + cancelled + dropped);
  EXPECT_GE(t.destroyed.load(), 100000);
}

}  // namespace
}  // namespace talvoreader::testing
