// Memory limits, the resource pool of evictable cache entries and the purge that reclaims them.
#pragma once

#include <atomic>
#include <cstdint>

namespace kz4 {

namespace cache_detail {
class cache_entry_base;
}

namespace memory_detail {

// "No limit" for thresholds, hard limit, ceiling and split size.
inline constexpr uint64_t kNoLimit = UINT64_MAX;

class memory_context {
 public:
  memory_context();
  ~memory_context();
  memory_context(const memory_context&) = delete;
  memory_context& operator=(const memory_context&) = delete;

  // Reclaims until small-bytes usage is at most `target` or nothing more can be evicted.
  void purge(uint64_t target);

  // Registry of evictable resources; each is keyed by identity and read through its size counter.
  void add_resource(cache_detail::cache_entry_base* resource, const std::atomic<int64_t>* size);
  void remove_resource(cache_detail::cache_entry_base* resource) noexcept;
  size_t resource_count() const noexcept;
  // Atomic byte total of the registered resources, kept up to date by their caches.
  std::atomic<int64_t>& registered_total() noexcept { return registered_total_; }

 private:
  struct impl;
  impl* impl_;
  std::atomic<int64_t> registered_total_{0};
};

// The process-wide context, built on first use (no threshold, amount 0, no hard limit); null if it
// could not be built.
memory_context* get_memory_context() noexcept;

// Stores the limits, purges at once when usage already passes them, then sets the split size
// (blocks above it count as large and skip the reclaim check).
void set_memory_limits(uint64_t threshold, uint64_t amount, uint64_t hard_limit, uint64_t split_size);

// Total tracked usage (small + large + the request) past which any request fails, large ones
// included. Default: half the physical memory.
void set_memory_ceiling(uint64_t bytes) noexcept;
uint64_t memory_ceiling() noexcept;
uint64_t default_memory_ceiling() noexcept;

struct limits {
  uint64_t reclaim_threshold;
  uint64_t reclaim_amount;
  uint64_t hard_limit;
  uint64_t last_reclaim_mark;
};
limits get_limits() noexcept;

// The process-wide access clock: every cache access takes the next value as its last-use stamp.
uint32_t next_access_stamp() noexcept;
uint32_t access_clock() noexcept;

// Purge score of a resource: cost / max(1, size) / ln(age); +infinity for a resource used in the
// current or previous tick (age 0 or 1), whatever its cost. Never NaN.
double purge_score(uint32_t cost, int64_t size, uint32_t age) noexcept;

}  // namespace memory_detail

// The resource pool is the registry part of the memory context.
struct memory_resource_traits {};
template <class Traits>
using resource_pool = memory_detail::memory_context;
namespace memory_detail {
inline resource_pool<memory_resource_traits>* get_memory_resource_pool() noexcept { return get_memory_context(); }
}  // namespace memory_detail

// Purge with a target chosen by the caller (the document layer calls it on a memory warning).
void PurgeCachesForMemoryWarning(uint64_t target);

// Reclaim preferences: megabytes as floats, as the application preferences hold them.
// Threshold: integer part * 1 MiB, or no threshold when below 1; amount: integer part * 1 MiB when
// above 0, else 6 MiB.
uint64_t ReclaimThresholdFromPreference(const float* megabytes);  // null: key missing (30 MiB)
uint64_t ReclaimAmountFromPreference(const float* megabytes);     // null: key missing (6 MiB)

}  // namespace kz4
