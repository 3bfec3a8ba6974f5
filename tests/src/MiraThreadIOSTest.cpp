#include "talvoreader/iOS/MiraThreadIOS.h"

#include "ReaderTestSupport.h"
#include "talvoreader/iOS/QorThreadIOS.h"

namespace talvoreader::testing {
namespace {

class MiraThreadIOSTest : public ReaderClockTest {};

// A document thread object of its own, never started: the checks that need no running loop.
TEST_F(MiraThreadIOSTest, UnstartedThreadAnswersAndStops) {
  QorThreadIOS thread;
  EXPECT_THROW(thread.setLowPriority(), ConsistencyStop);
  EXPECT_THROW(thread.setNormalPriority(), ConsistencyStop);
  EXPECT_THROW(thread.platformThread().getCancelStatus(1, kRunnableTypeCount), ConsistencyStop);
  // Out-of-range types are nothing to do through the three callers.
  thread.platformThread().cancelMessages(1, kRunnableTypeCount);
  EXPECT_FALSE(thread.shouldCancelMessage(1, static_cast<RunnableType>(kRunnableTypeCount)));
  thread.platformThread().cancelMessages(1, kRunnableTypeRequestTile);
  EXPECT_TRUE(thread.shouldCancelMessage(1, kRunnableTypeRequestTile));
  EXPECT_FALSE(thread.shouldCancelMessage(2, kRunnableTypeRequestTile));
  // wait on another thread returns at once and changes nothing.
  thread.wait();
  EXPECT_TRUE(thread.platformThread().backgroundThreadRunning());
  EXPECT_FALSE(thread.isCurrentThread());
  // Something other than a cancel marker is not posted as one (and is given back).
  Tally t;
  thread.postCancelMarker(new QorRunnableWrapper(Make(nullptr, kRunnableTypeOther, t)));
  EXPECT_EQ(t.destroyed.load(), 1);
  thread.stop();  // never started: nothing to wait for
}

// A second delayed message replaces the timer kept but leaves the first running; both arrive. Once
// the thread manager has gone, a delayed message is dropped when it comes due (and given back).
TEST_F(MiraThreadIOSTest, DelayedMessagesBothArriveAndAreDroppedWithoutTheirManager) {
  auto manager = mira::platform::make<MiraThreadManagerIOS>();
  auto timer = MiraTimer::initWithThreadMgr(manager.get());
  Tally t;
  timer->scheduleOnMainThread(new QorRunnableWrapper(Make(nullptr, kRunnableTypeOther, t, "first")), 100);
  auto firstTimer = timer->timer();
  timer->scheduleOnMainThread(new QorRunnableWrapper(Make(nullptr, kRunnableTypeOther, t, "second")), 50);
  EXPECT_NE(timer->timer().get(), firstTimer.get());
  EXPECT_TRUE(firstTimer->isValid());
  advance(100);
  EXPECT_EQ(t.snapshot(), (std::vector<std::string>{"second", "first"}));

  auto other = MiraTimer::initWithThreadMgr(manager.get());
  other->scheduleOnMainThread(new QorRunnableWrapper(Make(nullptr, kRunnableTypeOther, t, "orphan")), 10);
  manager = nullptr;
  advance(10);
  EXPECT_EQ(t.ran.load(), 2);
  EXPECT_EQ(t.destroyed.load(), 3);
}

}  // namespace
}  // namespace talvoreader::testing
