/*
 * Keeps registrations in one list under a mutex and delivers each post to a snapshot of the
 * matching ones. Blocks run with the mutex released, so they may add, remove or post again; an
 * entry added meanwhile gets only later posts. An entry holds both an address, used for matching,
 * and a weak reference, which tells whether the object still lives. Removal also clears the
 * entry's live flag, which a delivery already under way checks before each call.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

namespace mira::platform {

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter* center = new NotificationCenter;
  return *center;
}

void NotificationCenter::addObserver(Object* observer, const std::string& name, const Object* sender, Block block) {
  if (!observer || !block) return;
  auto e = std::make_shared<Entry>();
  e->observer = Weak<Object>(observer);
  // Removal matches this address, so it also works from the observer's destructor, where the weak
  // reference no longer locks.
  e->observerAddress = observer;
  e->name = name;
  if (sender) e->sender = Weak<Object>(sender);
  // Null here means any sender. The weak reference alone could not tell that case from a sender
  // that has died.
  e->senderAddress = sender;
  e->block = std::move(block);
  std::lock_guard<std::mutex> g(m_);
  entries_.push_back(std::move(e));
}

Ref<Object> NotificationCenter::addObserverForName(const std::string& name, const Object* sender, Block block) {
  Ref<Object> token = make<Object>();
  addObserver(token.get(), name, sender, std::move(block));
  std::lock_guard<std::mutex> g(m_);
  entries_.back()->ownedToken = token;
  return token;
}

void NotificationCenter::removeObserver(const Object* observer) {
  std::vector<std::shared_ptr<Entry>> gone;  // released outside the lock
  {
    std::lock_guard<std::mutex> g(m_);
    // The stable partition keeps the remaining entries in the order they were added, which is the
    // delivery order.
    auto it = std::stable_partition(entries_.begin(), entries_.end(),
                                    [&](const auto& e) { return e->observerAddress != observer; });
    gone.assign(std::make_move_iterator(it), std::make_move_iterator(entries_.end()));
    entries_.erase(it, entries_.end());
  }
  for (auto& e : gone) e->live.store(false);
}

void NotificationCenter::removeObserver(const Object* observer, const std::string& name, const Object* sender) {
  std::vector<std::shared_ptr<Entry>> gone;
  {
    std::lock_guard<std::mutex> g(m_);
    auto it = std::stable_partition(entries_.begin(), entries_.end(), [&](const auto& e) {
      return !(e->observerAddress == observer && (name.empty() || e->name == name) &&
               (!sender || e->senderAddress == sender));
    });
    gone.assign(std::make_move_iterator(it), std::make_move_iterator(entries_.end()));
    entries_.erase(it, entries_.end());
  }
  for (auto& e : gone) e->live.store(false);
}

void NotificationCenter::postNotification(const Notification& n) {
  std::vector<std::shared_ptr<Entry>> targets;
  std::vector<std::shared_ptr<Entry>> dead;  // released outside the lock
  {
    std::lock_guard<std::mutex> g(m_);
    // Entries whose observer or sender died are dropped as they are met.
    auto it = std::stable_partition(entries_.begin(), entries_.end(), [](const auto& e) {
      return !e->observer.expired() && !(e->senderAddress && e->sender.expired());
    });
    dead.assign(std::make_move_iterator(it), std::make_move_iterator(entries_.end()));
    entries_.erase(it, entries_.end());
    for (const auto& e : entries_) {
      if (!e->name.empty() && e->name != n.name) continue;
      // An entry with an empty name and sender A gets every name A posts, but nothing posted
      // without a sender.
      if (e->senderAddress && e->senderAddress != n.object.get()) continue;
      targets.push_back(e);
    }
  }
  for (const auto& e : targets) {
    if (!e->live.load()) continue;  // removed during this delivery
    // The strong reference keeps the observer alive while its block runs.
    Ref<Object> observer = e->observer.lock();
    if (!observer) continue;
    if (e->senderAddress && !e->sender.lock()) continue;  // a new object at a dead sender's address
    e->block(n);
  }
}

void NotificationCenter::postNotificationName(const std::string& name, Object* sender, Value userInfo) {
  postNotification(Notification{name, Ref<Object>(sender), std::move(userInfo)});
}

}  // namespace mira::platform
