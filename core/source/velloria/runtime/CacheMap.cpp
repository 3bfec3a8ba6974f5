/*
 * Connects cache entries to the resource pool and tells whether a thread may wait for a build.
 * registered_ decides whether a change of size also moves the pool's total.
 */
#include "velloria/runtime/CacheMap.h"

#include "platform/clock/MonotonicClock.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/MemoryContext.h"

namespace kz4::cache_detail {

void cache_entry_common::Register() {
  if (auto* ctx = memory_detail::get_memory_context()) {
    registered_.store(true);
    try {
      ctx->add_resource(this, &reported_size_);
    } catch (...) {
      registered_.store(false);
      throw;
    }
  }
}

void cache_entry_common::Unregister() noexcept {
  // The exchange lets one call through, so repeated calls and entries never registered leave the
  // pool alone.
  if (!registered_.exchange(false)) return;
  if (auto* ctx = memory_detail::get_memory_context()) ctx->remove_resource(this);
}

void cache_entry_common::SetReportedSize(int64_t size) noexcept {
  const int64_t old = reported_size_.exchange(size);
  if (!registered_.load()) {
    // Not counted yet (the total takes the size at registration) or no longer counted.
    return;
  }
  if (auto* ctx = memory_detail::get_memory_context()) ctx->registered_total().fetch_add(size - old);
}

uint64_t cache_clock_ns() noexcept { return mira::platform::MonotonicNanoseconds(); }

uint32_t cache_touch() noexcept { return memory_detail::next_access_stamp(); }

namespace {
// A depth, not a flag: when a nested scope closes, the count drops from 2 to 1 and waiting stays
// forbidden.
thread_local int t_building = 0;
}  // namespace

bool may_wait_for_build() noexcept { return t_building == 0 && !velloria::HoldsEngineLock(); }

build_scope::build_scope() noexcept { ++t_building; }
build_scope::~build_scope() { --t_building; }

}  // namespace kz4::cache_detail
