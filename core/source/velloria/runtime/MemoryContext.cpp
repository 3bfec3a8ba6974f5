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
  // Never reused: a scored candidate names its registration by slot and serial, so that a slot
  // refilled since the scan is told apart from the one scored.
  uint64_t serial;
};

// A registration as a scan scored it, with the last-use stamp it had then.
struct scored {
  double score;
  uint64_t serial;
  uint32_t slot;
  uint32_t last_use;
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
  // The candidates of the last scan, a heap of `heap_size` (lowest score on top) at the front of
  // `scratch`: later passes go on evicting from it rather than scoring every entry again, until it
  // runs out or as many entries have registered since the scan as it scored.
  std::vector<scored, unchecked_allocator<scored>> scratch;
  size_t heap_size = 0;
  size_t registered_since_scan = 0;
  size_t scanned = 0;
  uint64_t next_serial = 1;
  // The entries a pass evicts, destroyed after the pool lock is released; kept to reuse its storage.
  std::vector<std::shared_ptr<void>, unchecked_allocator<std::shared_ptr<void>>> evicted;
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
      impl_->registry.push_back(registration{resource, size, impl_->next_serial++});
    } catch (...) {
      impl_->slots.erase(resource);
      throw;
    }
    registered_total_.fetch_add(size->load());
    ++impl_->registered_since_scan;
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

// Scores every registration into `scratch` and orders it as a heap.
void scan(std::vector<registration, unchecked_allocator<registration>>& registry,
          std::vector<scored, unchecked_allocator<scored>>& scratch, uint32_t now) {
  scratch.clear();
  for (size_t i = 0; i < registry.size(); ++i) {
    const registration& reg = registry[i];
    const uint32_t used = reg.resource->last_use.load();
    scratch.push_back(scored{purge_score(reg.resource->cost.load(), reg.size->load(), now - used), reg.serial,
                             static_cast<uint32_t>(i), used});
  }
  // A pass usually evicts a few of many entries: a heap gives them lowest score first without
  // ordering the rest.
  std::make_heap(scratch.begin(), scratch.end(), evicted_later);
}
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
  impl& d = *impl_;
  try {
    while (g::small_bytes.load() > target) {
      auto& evicted = d.evicted;
      {
        std::lock_guard<std::mutex> pool_lock(d.pool_mutex);
        const uint64_t small = g::small_bytes.load();
        const uint64_t needed = small > target ? small - target : 0;
        uint64_t sum = 0;
        bool scanned_now = false;
        while (sum < needed) {
          if (d.heap_size == 0 || d.registered_since_scan >= std::max<size_t>(d.scanned, 1)) {
            if (scanned_now) break;  // this pass has seen every entry: nothing more to evict
            scan(d.registry, d.scratch, now);
            d.heap_size = d.scanned = d.scratch.size();
            d.registered_since_scan = 0;
            scanned_now = true;
            if (d.heap_size == 0) break;
          }
          std::pop_heap(d.scratch.begin(), d.scratch.begin() + static_cast<std::ptrdiff_t>(d.heap_size), evicted_later);
          const scored s = d.scratch[--d.heap_size];
          // Skipped: an entry gone or moved since the scan, or one used since (it is scored again
          // by the next scan).
          if (s.slot >= d.registry.size()) continue;
          const registration& reg = d.registry[s.slot];
          if (reg.serial != s.serial || reg.resource->last_use.load() != s.last_use) continue;
          const std::atomic<int64_t>* size = reg.size;
          // Room first: an eviction is never lost to a failed growth of the list.
          if (evicted.size() == evicted.capacity()) evicted.reserve(std::max<size_t>(64, 2 * evicted.capacity()));
          std::shared_ptr<void> owner = reg.resource->EvictIfNotInUse();
          if (!owner) continue;
          sum += static_cast<uint64_t>(std::max<int64_t>(0, size->load()));
          evicted.push_back(std::move(owner));
        }
      }
      // Evicted entries are destroyed outside the pool lock, since their destructors take the pool
      // mutex and their maps' mutexes.
      if (evicted.empty()) break;
      evicted.clear();
    }
  } catch (const std::bad_alloc&) {
    // Out of memory for the bookkeeping itself: stop reclaiming; the allocation decides alone.
    impl_->evicted.clear();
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
