// Notifications: delivered synchronously on the posting thread, in the order observers were added.
// Observers are held weakly (a destroyed observer gets nothing); an observer may remove itself or
// others during delivery. Block observers without an observer object are kept by the centre until
// their token is removed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

namespace mira::platform {

struct Notification {
  std::string name;
  Ref<Object> object;  // the sender, or nullptr
  Value userInfo;      // a dictionary, or null
};

class NotificationCenter : public Object {
 public:
  using Block = std::function<void(const Notification&)>;

  static NotificationCenter& defaultCenter();

  // `observer` gets `name` (any name when empty) from `sender` (any sender when nullptr) until it
  // is removed or destroyed.
  void addObserver(Object* observer, const std::string& name, const Object* sender, Block block);
  // The block form: answers the token to remove; the centre keeps the token until then.
  Ref<Object> addObserverForName(const std::string& name, const Object* sender, Block block);
  void removeObserver(const Object* observer);
  void removeObserver(const Object* observer, const std::string& name, const Object* sender = nullptr);

  void postNotification(const Notification& n);
  void postNotificationName(const std::string& name, Object* sender = nullptr, Value userInfo = Value());

 private:
  struct Entry {
    Weak<Object> observer;
    Ref<Object> ownedToken;  // block observers
    const void* observerAddress;
    std::string name;
    Weak<Object> sender;
    const void* senderAddress;
    Block block;
    std::atomic<bool> live{true};
  };
  std::mutex m_;
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace mira::platform
