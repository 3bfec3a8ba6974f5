// A weak reference to a platform object through one of the interfaces it adopts: the object is
// held weakly and, while it lives, answered as the interface. The views and canvases keep their
// controller and their containers this way, so that a controller or container that went away turns
// their calls into no-ops.
#pragma once

#include "platform/foundation/Object.h"

namespace talvoreader {

template <class Protocol>
class MiraWeakProtocol {
 public:
  // The object kept alive for the length of one use, or empty once it is gone.
  struct Strong {
    mira::platform::Ref<mira::platform::Object> keep;
    Protocol* protocol = nullptr;
    explicit operator bool() const { return protocol != nullptr; }
    Protocol* operator->() const { return protocol; }
    Protocol* get() const { return protocol; }
  };

  MiraWeakProtocol() = default;
  MiraWeakProtocol(std::nullptr_t) {}
  // `object` is a platform object adopting the interface.
  template <class T>
  MiraWeakProtocol(T* object)
      : object_(static_cast<const mira::platform::Object*>(object)), protocol_(static_cast<Protocol*>(object)) {}

  // An object already known as both: `protocol` must be `object` seen as the interface.
  MiraWeakProtocol(const mira::platform::Object* object, Protocol* protocol)
      : object_(object), protocol_(object ? protocol : nullptr) {}

  Strong lock() const {
    Strong s;
    s.keep = object_.lock();
    if (s.keep) s.protocol = protocol_;
    return s;
  }
  bool expired() const { return object_.expired(); }

 private:
  mira::platform::Weak<mira::platform::Object> object_;
  Protocol* protocol_ = nullptr;
};

}  // namespace talvoreader
