/*
 * Checks object lifetime and property observation from the outside. Weak references and a death
 * counter show when an object goes, including one that hands out references to itself while being
 * constructed. A small preferences class then announces its changes, and the recorded callbacks
 * show the values and the order in which observers hear of them.
 */
#include "platform/foundation/Object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace mira::platform {
namespace {

// Registers itself while initialising, as the application's classes do.
class SelfRegistering : public Object {
 public:
  explicit SelfRegistering(std::vector<Weak<SelfRegistering>>* registry, int* deaths) : deaths_(deaths) {
    registry->emplace_back(this);
    // The Ref made by lock() is dropped again at the end of this statement. That must not destroy
    // the object, whose constructor is still running.
    seenDuringInit = registry->back().lock().get() == this;
  }
  ~SelfRegistering() override { ++*deaths_; }
  bool seenDuringInit = false;

 private:
  int* deaths_;
};

TEST(ObjectTest, WeakReferencesTakenInTheConstructorLiveAndZeroWithTheObject) {
  std::vector<Weak<SelfRegistering>> registry;
  int deaths = 0;
  {
    Ref<SelfRegistering> a = make<SelfRegistering>(&registry, &deaths);
    EXPECT_TRUE(a->seenDuringInit);
    EXPECT_EQ(a->retainCount(), 1u);
    Ref<Object> base = a;
    EXPECT_EQ(a->retainCount(), 2u);
    EXPECT_EQ(registry[0].lock().get(), a.get());
  }
  EXPECT_EQ(deaths, 1);
  EXPECT_FALSE(registry[0].lock());
  EXPECT_TRUE(registry[0].expired());
}

TEST(ObjectTest, AssociatedObjectsAreReleasedWithTheOwner) {
  static const char kKey = 0;
  Weak<Object> weakValue;
  {
    auto owner = make<Object>();
    auto value = make<Object>();
    weakValue = Weak<Object>(value);
    // The address of kKey is the key, not its value, which is why it is static.
    owner->setAssociatedObject(&kKey, value.get());
    value = nullptr;
    ASSERT_TRUE(weakValue.lock());
    EXPECT_EQ(owner->associatedObject(&kKey), weakValue.lock().get());
    // Stores the same value under the same key again. The owner must still hold it once the
    // temporary Ref is gone.
    owner->setAssociatedObject(&kKey, owner.get() == nullptr ? nullptr : weakValue.lock().get());
    ASSERT_TRUE(weakValue.lock());
  }
  EXPECT_FALSE(weakValue.lock());
  auto owner = make<Object>();
  owner->setAssociatedObject(&kKey, make<Object>().get());
  owner->setAssociatedObject(&kKey, nullptr);
  EXPECT_EQ(owner->associatedObject(&kKey), nullptr);
}

class Prefs : public Object {
 public:
  bool nightMode() const { return night_; }
  void setNightMode(bool on) {
    // The assignment has to sit between the two calls: valueForKey gives the old value before it
    // and the new one after it.
    willChangeValueForKey("nightMode");
    night_ = on;
    didChangeValueForKey("nightMode");
  }
  Value valueForKey(const std::string& key) const override { return key == "nightMode" ? Value(night_) : Value(); }

 private:
  bool night_ = false;
};

TEST(ObjectTest, ObservedPropertiesReportOldAndNewValues) {
  auto prefs = make<Prefs>();
  std::vector<std::string> seen;
  uint64_t token = prefs->observe("nightMode", [&](const Value& old, const Value& now) {
    seen.push_back((old.asBool().value_or(false) ? "on" : "off") + std::string(">") +
                   (now.asBool().value_or(false) ? "on" : "off"));
  });
  uint64_t other = prefs->observe("other", [&](const Value&, const Value&) { seen.push_back("other"); });
  // An observer removing itself during delivery is safe and hears no more.
  uint64_t once = 0;
  // The callback reads once through a reference, because the token is only known when observe
  // returns.
  once = prefs->observe("nightMode", [&](const Value&, const Value&) {
    seen.push_back("once");
    prefs->removeObservation(once);
  });
  prefs->setNightMode(true);
  prefs->setNightMode(false);
  prefs->removeObservation(token);
  prefs->removeObservation(other);
  prefs->setNightMode(true);
  // The first change reaches two observers and the second only the one left. The third comes after
  // both removals and adds nothing.
  EXPECT_EQ(seen, (std::vector<std::string>{"off>on", "once", "on>off"}));
}

}  // namespace
}  // namespace mira::platform
