/*
 * Keeps two intrusive linked lists under one recursive lock: the wrapped globals that exist, and
 * those whose value is currently built. Constructing an object links it into the first, a
 * successful build links it into the second, and a release takes it out again. Builds push at the
 * head, so release_all, working from there, releases in reverse order of completion.
 */
#include "velloria/runtime/WrapGlobal.h"

#include <mutex>

#include "velloria/runtime/MemoryContext.h"

namespace kz4 {

// The two process-wide lists and the lock that guards them and every build and release.
struct wrap_global_lists {
  // Recursive because the build and destroy callbacks run with the lock held and may initialise or
  // release another wrapped global on the same thread.
  std::recursive_mutex mutex;
  wrap_global_base* registered = nullptr;
  wrap_global_base* initialised = nullptr;
  bool releasing = false;

  static wrap_global_lists& get() {
    // Never destroyed: wrapped globals may be released by other static destructors at exit.
    static wrap_global_lists* lists = new wrap_global_lists;
    return *lists;
  }
};

wrap_global_base::wrap_global_base() {
  auto& l = wrap_global_lists::get();
  std::lock_guard<std::recursive_mutex> g(l.mutex);
  next_registered_ = l.registered;
  l.registered = this;
}

wrap_global_base::~wrap_global_base() = default;

// Leaves constructed_ alone, so the release() that follows in the derived destructor still
// destroys a built value although the object is in neither list by then.
void wrap_global_base::unregister() noexcept {
  auto& l = wrap_global_lists::get();
  std::lock_guard<std::recursive_mutex> g(l.mutex);
  for (wrap_global_base** p = &l.registered; *p; p = &(*p)->next_registered_) {
    if (*p == this) {
      *p = next_registered_;
      break;
    }
  }
  for (wrap_global_base** p = &l.initialised; *p; p = &(*p)->next_initialised_) {
    if (*p == this) {
      *p = next_initialised_;
      break;
    }
  }
  next_registered_ = next_initialised_ = nullptr;
}

void wrap_global_base::initialise_with(const std::function<void()>& build) {
  auto& l = wrap_global_lists::get();
  std::lock_guard<std::recursive_mutex> g(l.mutex);
  if (constructed()) return;
  // If this throws, the flag stays false and nothing is linked, so a later call tries again. A
  // global built from within it is linked first and so is released after this one by release_all.
  build();
  // Pairs with the acquire load in constructed(): a thread that sees true without the lock also
  // sees the finished value.
  constructed_.store(true, std::memory_order_release);
  next_initialised_ = l.initialised;
  l.initialised = this;
}

void wrap_global_base::release_with(const std::function<void()>& destroy) {
  auto& l = wrap_global_lists::get();
  std::lock_guard<std::recursive_mutex> g(l.mutex);
  if (!constructed()) return;
  for (wrap_global_base** p = &l.initialised; *p; p = &(*p)->next_initialised_) {
    if (*p == this) {
      *p = next_initialised_;
      break;
    }
  }
  next_initialised_ = nullptr;
  constructed_.store(false, std::memory_order_release);
  destroy();
}

void wrap_global_base::release_all() {
  auto& l = wrap_global_lists::get();
  std::lock_guard<std::recursive_mutex> g(l.mutex);
  l.releasing = true;
  while (l.initialised) {
    wrap_global_base* w = l.initialised;
    w->release();  // unlinks itself
    if (l.initialised == w) l.initialised = w->next_initialised_;  // a release that did not unlink
  }
  l.releasing = false;
}

void wrap_global_base::initialize_all() {
  memory_detail::get_memory_context();
  auto& l = wrap_global_lists::get();
  std::lock_guard<std::recursive_mutex> g(l.mutex);
  for (wrap_global_base* w = l.registered; w; w = w->next_registered_) w->initialise();
}

}  // namespace kz4
