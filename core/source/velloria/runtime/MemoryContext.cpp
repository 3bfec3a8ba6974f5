#include "velloria/runtime/MemoryContext.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/clock/SystemInfo.h"
#include "velloria/runtime/CacheEntryBase.h"
#include "velloria/runtime/MemoryGlobals.h"
#include "velloria/runtime/TrackedHeap.h"
#include "velloria/runtime/WrapGlobal.h"

namespace kz4::memory_detail {
namespace {

namespace g = globals;
using cache_detail::cache_entry_base;

struct registration {
  cache_entry_base* resource;
  const std::atomic<int64_t>* size;
};

struct scored {
  cache_entry_base* resource;
  const std::atomic<int64_t>* size;
  double score;
};

// The scratch array grows in pages of this many slots.
constexpr size_t kScratchPage = 1024;

}  // namespace

struct memory_context::impl {
  std::mutex pool_mutex;
  std::mutex purge_mutex;
  // Bookkeeping allocates only without the reclaim check, so it can never start a purge.
  // The registered resources lie packed in `registry`, which a purge reads from end to end; `slots`
  // finds a resource's place in it, and a removal moves the last one into the hole.
  std::vector<registration, unchecked_allocator<registration>> registry;
  std::unordered_map<cache_entry_base*, size_t, std::hash<cache_entry_base*>, std::equal_to<>,
                     unchecked_allocator<std::pair<cache_entry_base* const, size_t>>>
      slots;
  std::vector<scored, unchecked_allocator<scored>> scratch;
};

memory_context::memory_context() : impl_(new impl) {
  // A context starts with no threshold, amount 0 and no hard limit until the limits are set.
  g::reclaim_threshold.store(kNoLimit);
  g::reclaim_amount.store(0);
  g::hard_limit.store(kNoLimit);
  g::last_reclaim_mark.store(0);
}

memory_context::~memory_context() { delete impl_; }

void memory_context::add_resource(cache_entry_base* resource, const std::atomic<int64_t>* size) {
  std::lock_guard<std::mutex> lock(impl_->pool_mutex);
  if (impl_->slots.emplace(resource, impl_->registry.size()).second) {
    try {
      impl_->registry.push_back(registration{resource, size});
    } catch (...) {
      impl_->slots.erase(resource);
      throw;
    }
    registered_total_.fetch_add(size->load());
  }
  // Keep room to order every registered resource during a purge without allocating there.
  if (impl_->scratch.capacity() < impl_->registry.size()) {
    const size_t want = (impl_->registry.size() + kScratchPage - 1) / kScratchPage * kScratchPage;
    impl_->scratch.reserve(want);
  }
}

void memory_context::remove_resource(cache_entry_base* resource) noexcept {
  std::lock_guard<std::mutex> lock(impl_->pool_mutex);
  auto it = impl_->slots.find(resource);
  if (it == impl_->slots.end()) return;  // registered with an earlier context that was released
  auto& registry = impl_->registry;
  const size_t slot = it->second;
  registered_total_.fetch_sub(registry[slot].size->load());
  impl_->slots.erase(it);
  if (slot + 1 != registry.size()) {
    registry[slot] = registry.back();
    impl_->slots.find(registry[slot].resource)->second = slot;
  }
  registry.pop_back();
}

size_t memory_context::resource_count() const noexcept {
  std::lock_guard<std::mutex> lock(impl_->pool_mutex);
  return impl_->registry.size();
}

namespace {
// The purge's order: the lowest score is evicted first.
bool evicted_later(const scored& a, const scored& b) noexcept { return a.score > b.score; }
}  // namespace

double purge_score(uint32_t cost, int64_t size, uint32_t age) noexcept {
  if (age <= 1) return std::numeric_limits<double>::infinity();
  return static_cast<double>(cost) / static_cast<double>(std::max<int64_t>(1, size)) /
         std::log(static_cast<double>(age));
}

namespace {
// Set while this thread purges: destructors of evicted values that allocate must not start a
// nested purge (the purge mutex is not recursive).
thread_local bool t_in_purge = false;
}  // namespace

void memory_context::purge(uint64_t target) {
  if (t_in_purge) return;
  std::lock_guard<std::mutex> purge_lock(impl_->purge_mutex);
  t_in_purge = true;
  struct reset {
    ~reset() { t_in_purge = false; }
  } reset_flag;
  const uint32_t now = g::access_clock.load();
  try {
    while (g::small_bytes.load() > target) {
      // Declared before the pool lock: evicted entries are destroyed after it is released, since
      // their destructors take the pool mutex and their maps' mutexes.
      std::vector<std::shared_ptr<void>, unchecked_allocator<std::shared_ptr<void>>> owners;
      {
        std::lock_guard<std::mutex> pool_lock(impl_->pool_mutex);
        auto& scratch = impl_->scratch;
        scratch.clear();
        for (const registration& reg : impl_->registry) {
          const uint32_t age = now - reg.resource->last_use.load();
          scratch.push_back(scored{reg.resource, reg.size, purge_score(reg.resource->cost.load(), reg.size->load(), age)});
        }
        // A pass usually evicts a few of many entries: a heap gives them lowest score first
        // without ordering the rest.
        std::make_heap(scratch.begin(), scratch.end(), evicted_later);
        const uint64_t small = g::small_bytes.load();
        const uint64_t needed = small > target ? small - target : 0;
        owners.reserve(std::min<size_t>(scratch.size(), 64));
        uint64_t sum = 0;
        for (auto end = scratch.end(); end != scratch.begin() && sum < needed; --end) {
          std::pop_heap(scratch.begin(), end, evicted_later);
          const scored& s = *(end - 1);
          std::shared_ptr<void> owner = s.resource->EvictIfNotInUse();
          if (!owner) continue;
          sum += static_cast<uint64_t>(std::max<int64_t>(0, s.size->load()));
          owners.push_back(std::move(owner));
        }
        scratch.clear();
      }
      if (owners.empty()) break;
    }
  } catch (const std::bad_alloc&) {
    // Out of memory for the bookkeeping itself: stop reclaiming; the allocation decides alone.
  }
  g::last_reclaim_mark.store(g::small_bytes.load());
}

memory_context* get_memory_context() noexcept {
  // The wrapper is never destroyed, so blocks freed and caches torn down by static destructors at
  // exit still find (or rebuild) a context.
  static auto* wrapper = new wrap_global<memory_context>([](void* storage) { ::new (storage) memory_context(); });
  return wrapper->get();
}

void set_memory_limits(uint64_t threshold, uint64_t amount, uint64_t hard_limit, uint64_t split_size) {
  memory_context* ctx = get_memory_context();  // built first: building resets the limits
  g::reclaim_threshold.store(threshold);
  g::reclaim_amount.store(amount);
  g::hard_limit.store(hard_limit);
  const uint64_t limit = std::min(threshold, hard_limit);
  if (limit != kNoLimit && g::small_bytes.load() > limit) {
    if (ctx) ctx->purge(amount < threshold ? threshold - amount : 0);
  }
  g::split_size.store(split_size);
}

uint64_t default_memory_ceiling() noexcept {
  const uint64_t phys = mira::platform::PhysicalMemoryBytes();
  return phys ? phys / 2 : kNoLimit;
}

void set_memory_ceiling(uint64_t bytes) noexcept { g::ceiling.store(bytes == 0 ? default_memory_ceiling() : bytes); }

uint64_t memory_ceiling() noexcept {
  uint64_t c = g::ceiling.load(std::memory_order_relaxed);
  if (c == 0) {
    c = default_memory_ceiling();
    uint64_t expected = 0;
    g::ceiling.compare_exchange_strong(expected, c);
    c = g::ceiling.load();
  }
  return c;
}

limits get_limits() noexcept {
  return limits{g::reclaim_threshold.load(), g::reclaim_amount.load(), g::hard_limit.load(),
                g::last_reclaim_mark.load()};
}

uint32_t next_access_stamp() noexcept { return g::access_clock.fetch_add(1) + 1; }
uint32_t access_clock() noexcept { return g::access_clock.load(); }

}  // namespace kz4::memory_detail

namespace kz4 {

void PurgeCachesForMemoryWarning(uint64_t target) {
  if (auto* ctx = memory_detail::get_memory_context()) ctx->purge(target);
  release_kept_blocks();
}

uint64_t ReclaimThresholdFromPreference(const float* megabytes) {
  if (!megabytes) return 30ull * 1048576;
  const float v = *megabytes;
  if (!(v >= 1.0f)) return memory_detail::kNoLimit;  // below 1, negative or NaN: no threshold
  if (v >= 1.0e9f) return memory_detail::kNoLimit;
  return static_cast<uint64_t>(v) * 1048576ull;
}

uint64_t ReclaimAmountFromPreference(const float* megabytes) {
  constexpr uint64_t kDefault = 6ull * 1048576;
  if (!megabytes) return kDefault;
  const float v = *megabytes;
  if (!(v > 0.0f)) return kDefault;
  if (v >= 1.0e9f) return memory_detail::kNoLimit;
  const uint64_t mb = static_cast<uint64_t>(v);
  return mb ? mb * 1048576ull : 0;
}

}  // namespace kz4
