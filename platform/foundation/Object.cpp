/*
 * Implements the counting, weak references, associated objects and observing behind Object. The
 * weak control block and the Extras are made on first use and published by compare-exchange, so an
 * object that needs neither carries just two null pointers. When the strong count reaches zero,
 * weak locks start to fail; the destructor then clears the control block's pointer before the
 * memory goes. Observers are called from a copied list with the Extras mutex released.
 */
#include "platform/foundation/Object.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/Value.h"

namespace mira::platform {

namespace detail {

// Counted on its own: one reference for the living object and one per weak reference. Whoever
// drops the last one deletes it, so it can outlive the object.
struct WeakControl {
  std::atomic<uint32_t> refs{1};
  std::mutex mutex;
  Object* object = nullptr;  // cleared under `mutex` when the object dies
};

WeakControl* AcquireControl(const Object* o) {
  WeakControl* c = o->control_.load(std::memory_order_acquire);
  if (!c) {
    auto* fresh = new WeakControl;
    fresh->object = const_cast<Object*>(o);
    fresh->refs.store(2, std::memory_order_relaxed);  // the object's and the caller's
    if (o->control_.compare_exchange_strong(c, fresh, std::memory_order_acq_rel)) return fresh;
    delete fresh;
  }
  // Reached when a block already existed or another thread published one first; the failed
  // exchange has then put the winner's block into `c`.
  RetainControl(c);
  return c;
}

void RetainControl(WeakControl* c) noexcept { c->refs.fetch_add(1, std::memory_order_relaxed); }

void ReleaseControl(WeakControl* c) noexcept {
  if (c->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete c;
}

Object* LockControl(WeakControl* c) noexcept {
  // The destructor needs this mutex to clear the pointer, so an object found here can't be freed
  // while its count is read.
  std::lock_guard<std::mutex> g(c->mutex);
  Object* o = c->object;
  if (!o) return nullptr;
  uint32_t n = o->strong_.load(std::memory_order_relaxed);
  // Raises the count only from a nonzero value, say 1 to 2. Zero means deletion has begun, and
  // raising it would revive a dying object. A failed exchange reloads `n`.
  while (n != 0) {
    if (o->strong_.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return o;
  }
  return nullptr;
}

}  // namespace detail

struct Object::Extras {
  struct Observer {
    std::string keyPath;
    Observation fn;
    // Lets didChangeValueForKey skip an observer removed after the list of targets was copied.
    std::atomic<bool> live{true};
  };
  std::mutex mutex;
  std::map<const void*, Ref<Object>> associated;
  std::map<uint64_t, std::shared_ptr<Observer>> observers;
  uint64_t nextToken = 1;
  std::map<std::string, std::vector<Value>> oldValues;  // a stack per key for nested changes
};

Object::~Object() {
  if (detail::WeakControl* c = control_.load(std::memory_order_acquire)) {
    {
      std::lock_guard<std::mutex> g(c->mutex);
      c->object = nullptr;
    }
    detail::ReleaseControl(c);
  }
  delete extras_.load(std::memory_order_acquire);
}

void Object::release() const noexcept {
  if (strong_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

Object::Extras* Object::extras() const {
  Extras* e = extras_.load(std::memory_order_acquire);
  if (e) return e;
  auto* fresh = new Extras;
  if (extras_.compare_exchange_strong(e, fresh, std::memory_order_acq_rel)) return fresh;
  delete fresh;
  return e;
}

void Object::setAssociatedObject(const void* key, Object* value) {
  Extras* e = extras();
  Ref<Object> old;  // released outside the lock: its destructor may reach back here
  // Declared after `old`, so on return the mutex is unlocked before the old object is released.
  std::lock_guard<std::mutex> g(e->mutex);
  auto it = e->associated.find(key);
  if (it != e->associated.end()) {
    old = std::move(it->second);
    if (value) {
      it->second = Ref<Object>(value);
    } else {
      e->associated.erase(it);
    }
  } else if (value) {
    e->associated.emplace(key, Ref<Object>(value));
  }
}

Object* Object::associatedObject(const void* key) const {
  Extras* e = extras_.load(std::memory_order_acquire);
  if (!e) return nullptr;
  std::lock_guard<std::mutex> g(e->mutex);
  auto it = e->associated.find(key);
  return it == e->associated.end() ? nullptr : it->second.get();
}

uint64_t Object::observe(const std::string& keyPath, Observation fn) {
  Extras* e = extras();
  auto o = std::make_shared<Extras::Observer>();
  o->keyPath = keyPath;
  o->fn = std::move(fn);
  std::lock_guard<std::mutex> g(e->mutex);
  uint64_t token = e->nextToken++;
  e->observers.emplace(token, std::move(o));
  return token;
}

void Object::removeObservation(uint64_t token) {
  Extras* e = extras_.load(std::memory_order_acquire);
  if (!e) return;
  std::lock_guard<std::mutex> g(e->mutex);
  auto it = e->observers.find(token);
  if (it == e->observers.end()) return;
  it->second->live.store(false);
  e->observers.erase(it);
}

void Object::willChangeValueForKey(const std::string& key) {
  Extras* e = extras();
  // Read before locking: valueForKey is virtual, and an override that used this object's
  // associated objects would lock the same non-recursive mutex.
  Value old = valueForKey(key);
  std::lock_guard<std::mutex> g(e->mutex);
  e->oldValues[key].push_back(std::move(old));
}

void Object::didChangeValueForKey(const std::string& key) {
  Extras* e = extras();
  Value old;
  std::vector<std::shared_ptr<Extras::Observer>> targets;
  {
    std::lock_guard<std::mutex> g(e->mutex);
    auto it = e->oldValues.find(key);
    if (it != e->oldValues.end() && !it->second.empty()) {
      // Takes the innermost change first. If nested willChange calls saved 1 and then 2, the first
      // didChange reports 2 as old and the second reports 1. Without a matching willChange the old
      // value is null.
      old = std::move(it->second.back());
      it->second.pop_back();
      if (it->second.empty()) e->oldValues.erase(it);
    }
    for (auto& [token, o] : e->observers) {
      if (o->keyPath == key) targets.push_back(o);
    }
  }
  if (targets.empty()) return;
  const Value now = valueForKey(key);
  for (auto& o : targets) {
    if (o->live.load()) o->fn(old, now);
  }
}

Value Object::valueForKey(const std::string&) const { return Value(); }

}  // namespace mira::platform
