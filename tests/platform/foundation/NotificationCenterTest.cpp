/*
 * Drives a notification centre through registration, posting and removal, with callbacks that
 * write to locals which each test then checks. All but the last test build their own centre, so
 * their registrations end with them. The last one uses the shared default centre and has to remove
 * its observer itself. Together they pin down who hears a post, when a registration stops counting
 * and which thread runs the callback.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Thread.h"

namespace mira::platform {
namespace {

TEST(NotificationCenterTest, DeliveryFollowsNameSenderAndObserverLifetime) {
  NotificationCenter center;
  auto sender = make<Object>();
  auto otherSender = make<Object>();
  auto observer = make<Object>();
  auto anyObserver = make<Object>();
  std::vector<std::string> seen;
  center.addObserver(observer.get(), "Changed", sender.get(), [&](const Notification& n) {
    seen.push_back("observer:" + *n.userInfo["key"].asString());
  });
  center.addObserver(anyObserver.get(), "", nullptr, [&](const Notification& n) { seen.push_back("any:" + n.name); });
  center.postNotificationName("Changed", sender.get(), Value::Dictionary{{"key", "v1"}});
  center.postNotificationName("Changed", otherSender.get(), Value::Dictionary{{"key", "v2"}});
  observer = nullptr;  // a destroyed observer gets nothing
  center.postNotificationName("Changed", sender.get(), Value::Dictionary{{"key", "v3"}});
  center.removeObserver(anyObserver.get());
  center.postNotificationName("Changed", sender.get());
  // The v1 post reaches both callbacks. The v2 post has the wrong sender for the first one, v3
  // comes after that observer died, and the last post finds nobody left.
  EXPECT_EQ(seen, (std::vector<std::string>{"observer:v1", "any:Changed", "any:Changed", "any:Changed"}));
}

TEST(NotificationCenterTest, ObserversMayRemoveThemselvesAndOthersDuringDelivery) {
  NotificationCenter center;
  auto first = make<Object>();
  auto second = make<Object>();
  std::vector<std::string> seen;
  center.addObserver(first.get(), "N", nullptr, [&](const Notification&) {
    seen.push_back("first");
    center.removeObserver(first.get());
    // The second observer is removed while the post that would reach it is still under way, so
    // delivery has to check registrations as it goes.
    center.removeObserver(second.get(), "N");
  });
  center.addObserver(second.get(), "N", nullptr, [&](const Notification&) { seen.push_back("second"); });
  center.postNotificationName("N");
  center.postNotificationName("N");
  EXPECT_EQ(seen, (std::vector<std::string>{"first"}));
}

TEST(NotificationCenterTest, BlockObserversLastUntilTheirTokenIsRemoved) {
  NotificationCenter center;
  int n = 0;
  Ref<Object> token = center.addObserverForName("N", nullptr, [&](const Notification&) { ++n; });
  Weak<Object> weakToken(token);
  token = nullptr;  // the centre keeps it
  center.postNotificationName("N");
  // The temporary Ref from lock() keeps the token alive until the call returns. After that nothing
  // owns it, and the weak reference reads empty.
  center.removeObserver(weakToken.lock().get());
  center.postNotificationName("N");
  EXPECT_EQ(n, 1);
  EXPECT_FALSE(weakToken.lock());
}

TEST(NotificationCenterTest, DeliveryIsOnThePostingThread) {
  auto worker = make<Thread>("worker");
  worker->start();
  auto observer = make<Object>();
  Thread* deliveredOn = nullptr;
  NotificationCenter::defaultCenter().addObserver(observer.get(), "FromWorker", nullptr,
                                                  [&](const Notification&) { deliveredOn = Thread::current(); });
  // Waiting for the block means deliveredOn is written before this thread reads it.
  performOnThread(*worker, nullptr, [] { NotificationCenter::defaultCenter().postNotificationName("FromWorker"); },
                  true);
  EXPECT_EQ(deliveredOn, worker.get());
  NotificationCenter::defaultCenter().removeObserver(observer.get());
  worker->stop();
  worker->join();
}

}  // namespace
}  // namespace mira::platform
